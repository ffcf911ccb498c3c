// Files are opened before the game and put in place after it, so that a bad path is refused
// before a window opens and every end of the game, a stop included, leaves whole files behind.
#include "run_records.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "program_info.h"

namespace volley {

RunRecords::~RunRecords() {
    // Ends that never reached finish (an exception) leave the targets as they were.
    trace_.reset();
    recorder_.reset();
}

bool RunRecords::open(const RecordsOptions& options, std::string& error) {
    options_ = options;
    std::vector<NamedPath> inputs = options.inputs, outputs;
    if (options.play_path) inputs.insert(inputs.begin(), {options.play_option, *options.play_path});
    if (options.record_path) outputs.push_back({"--record", *options.record_path});
    if (options.trace_path) outputs.push_back({"--trace", *options.trace_path});
    outputs.insert(outputs.end(), options.outputs.begin(), options.outputs.end());
    if (!check_distinct_files(inputs, outputs, error)) return false;
    if (options.play_path) {
        Replay r;
        if (!load_replay(*options.play_path, r, error)) return false;
        replay_ = std::move(r);
    }
    if (options.trace_path) {
        if (!trace_file_.open(*options.trace_path, error)) return false;
        trace_buffer_.resize(1 << 16);
        std::setvbuf(trace_file_.file(), trace_buffer_.data(), _IOFBF, trace_buffer_.size());
    }
    if (options.record_path && !record_file_.open(*options.record_path, error)) {
        trace_file_.discard();
        return false;
    }
    return true;
}

void RunRecords::attach(Platform& platform, KeySource* keys, GameObserver* observer) {
    if (replay_) {
        replay_keys_ = std::make_unique<ReplayKeys>(*replay_, options_.paced);
        keys = replay_keys_.get();  // a replay beats the front end's own keys
    }
    platform.take_keys_from(keys);
    if (trace_file_.is_open()) {
        trace_ = std::make_unique<TraceWriter>(trace_file_.file());
        fan_.add(trace_.get());
    }
    if (record_file_.is_open()) {
        recorder_ =
            std::make_unique<Recorder>(record_file_.file(), [&platform] { platform.end_input(); });
        fan_.add(recorder_.get());
    }
    if (fan_.empty()) {
        platform.observe(observer);
        return;
    }
    fan_.add(observer);
    platform.observe(&fan_);
}

GameObserver* RunRecords::trace_observer() {
    if (!trace_ && trace_file_.is_open())
        trace_ = std::make_unique<TraceWriter>(trace_file_.file());
    return trace_.get();
}

bool RunRecords::finish_recording(std::string& error) {
    if (recording_finished_) return true;
    recording_finished_ = true;
    if (!record_file_.is_open()) return true;
    if (!recorder_) {  // opened, but no game ran: nothing to put in place
        record_file_.discard();
        return true;
    }
    if (!recorder_->finish()) {
        const int err = recorder_->write_error() ? recorder_->write_error() : EIO;
        record_file_.discard();
        error = "cannot write " + *options_.record_path + ": " + std::strerror(err);
        return false;
    }
    return record_file_.commit(error);
}

bool RunRecords::finish_trace(int status, std::string& error) {
    if (trace_finished_) return true;
    trace_finished_ = true;
    if (!trace_file_.is_open()) return true;
    int write_error = 0;
    if (trace_) {
        trace_->exit(status);
        write_error = trace_->write_error();
        trace_.reset();
    }
    if (write_error) {  // the reason of the first failure, not of a later retry
        trace_file_.discard();
        error = "cannot write " + *options_.trace_path + ": " + std::strerror(write_error);
        return false;
    }
    return trace_file_.commit(error);
}

bool RunRecords::finish(int status, std::string& error) {
    const bool recorded = finish_recording(error);
    std::string trace_error;
    const bool traced = finish_trace(recorded ? status : exit_usage, trace_error);
    if (recorded && !traced) error = trace_error;
    return recorded && traced;
}

}  // namespace volley
