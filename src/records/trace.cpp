// Each event is built in one string and written whole.
#include "trace.h"

#include <cerrno>

#include "shortest_number.h"

#include "frame_fields.h"

namespace volley {

void append_exact(std::string& out, float v) {
    // Widening a float to double is exact, so the text is the shortest for that double, not for
    // the float: 0.1f is written 0.10000000149011612.
    write_shortest(out, static_cast<double>(v));
}

std::string state_json(Phase phase, std::uint64_t frames, const GameState& s) {
    std::string out = "{\"phase\":\"";
    out += phase_name(phase);
    out += "\",\"frames\":" + std::to_string(frames);
    for (const FrameField& field : frame_fields) {
        out += ",\"";
        out += field.name;
        out += "\":";
        append_exact(out, s.*field.member);
    }
    out += ",\"rally_key\":[";
    for (int i = 0; i < s.rally_key.size; ++i) {
        if (i) out += ',';
        out += std::to_string(s.rally_key.bytes[i]);
    }
    out += "]}\n";
    return out;
}

TraceWriter::TraceWriter(std::FILE* out) : out_(out) {
    line_.reserve(512);
}

TraceWriter::~TraceWriter() {
    // The file must still be open here, which is why RunRecords resets the writer before it
    // commits or discards the trace file.
    std::fflush(out_);
}

void TraceWriter::line_end() {
    line_ += "}\n";
    // Only the first failure's errno is kept; a later short write does not replace the reason that
    // finish_trace reports.
    if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size() && !write_error_)
        write_error_ = errno;
    line_.clear();
}

void TraceWriter::number(float v) {
    append_exact(line_, v);
}

void TraceWriter::phase_entered(Phase phase) {
    // Set before the filter below, so that a phase that writes no line still ends the rally for
    // key_wanted and tone_requested.
    in_rally_ = phase == Phase::rally;
    if (phase != Phase::serve && phase != Phase::rally && phase != Phase::player_scores &&
        phase != Phase::computer_scores)
        return;
    line_ += "{\"ev\":\"phase\",\"name\":\"";
    line_ += phase_name(phase);
    line_ += '"';
    line_end();
    flush();  // a few a point: someone watching sees each point as it comes
}

void TraceWriter::frame_ended(const GameState& s, BallOutcome outcome) {
    line_ += "{\"ev\":\"frame\",\"n\":";
    // Frames count from 1: the first one is written as n 1 while frames_ still holds 0.
    line_ += std::to_string(frames_ + 1);
    ++frames_;
    line_ += ",\"key\":[";
    for (int i = 0; i < s.rally_key.size; ++i) {
        if (i) line_ += ',';
        line_ += std::to_string(s.rally_key.bytes[i]);
    }
    line_ += ']';
    for (const FrameField& field : frame_fields) {
        line_ += ",\"";
        line_ += field.name;
        line_ += "\":";
        number(s.*field.member);
    }
    line_ += ",\"outcome\":\"";
    line_ += outcome_name(outcome);
    line_ += '"';
    line_end();
}

void TraceWriter::tone_requested(int hz, float ticks) {
    line_ += "{\"ev\":\"tone\",\"hz\":";
    line_ += std::to_string(hz);
    line_ += ",\"ticks\":";
    number(ticks);
    line_ += ",\"frame\":";
    // In a rally the tone is put down to the frame not yet ended: after 4 ended frames it gets 5
    // in a rally and 4 outside one.
    line_ += std::to_string(in_rally_ ? frames_ + 1 : frames_);
    line_end();
}

void TraceWriter::exit(int status) {
    line_ += "{\"ev\":\"exit\",\"status\":";
    line_ += std::to_string(status);
    line_end();
    flush();
}

}  // namespace volley
