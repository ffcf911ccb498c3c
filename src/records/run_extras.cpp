// Files are opened before the game and put in place after it, so that a bad path is refused
// before a window opens and every end of the game, a stop included, leaves whole files behind.
#include "run_extras.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "program_info.h"

namespace volley {

// The trace's tone events, taken from the requests on their way to the front end; and the trace
// made visible whenever the game waits for a key, for someone watching it live.
class RunExtras::TraceTap : public HostRelay {
  public:
    TraceTap(Host& inner, TraceWriter& trace) : HostRelay(inner), trace_(trace) {}
    void tone_requested(int hz, float ticks) override {
        trace_.tone_requested(hz, ticks);
        inner().tone_requested(hz, ticks);
    }
    bool wait_for_key(const KeyQueue& keys) override {
        trace_.flush();
        return inner().wait_for_key(keys);
    }
    // A rally reads once a frame and never waits for a key, so only the other reads flush.
    int next_input_byte() override {
        if (!trace_.in_rally()) trace_.flush();
        return inner().next_input_byte();
    }
    bool next_replayed_key(KeyText& key) override {
        if (!trace_.in_rally()) trace_.flush();
        return inner().next_replayed_key(key);
    }

  private:
    TraceWriter& trace_;
};

RunExtras::~RunExtras() {
    // Ends that never reached finish (an exception) leave the targets as they were.
    trace_.reset();
    recording_host_.reset();
}

bool RunExtras::open(const ExtrasOptions& options, std::string& error) {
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

Host& RunExtras::wrap(Host& front_end) {
    Host* host = &front_end;
    if (replay_) {
        replay_host_ = std::make_unique<ReplayHost>(*host, *replay_, options_.paced);
        host = replay_host_.get();
    }
    if (record_file_.is_open()) {
        recording_host_ = std::make_unique<RecordingHost>(*host, record_file_.file());
        host = recording_host_.get();
    }
    if (trace_file_.is_open()) {
        trace_ = std::make_unique<TraceWriter>(trace_file_.file());
        trace_tap_ = std::make_unique<TraceTap>(*host, *trace_);
        host = trace_tap_.get();
    }
    return *host;
}

GameObserver* RunExtras::observer(GameObserver* other) {
    if (!trace_) return other;
    fan_.add(trace_.get());
    fan_.add(other);
    return &fan_;
}

void RunExtras::close_input() {
    if (replay_host_) replay_host_->close_input();
}

bool RunExtras::finish_recording(std::string& error) {
    if (recording_finished_) return true;
    recording_finished_ = true;
    if (!record_file_.is_open()) return true;
    if (!recording_host_) {  // opened, but no game ran: nothing to put in place
        record_file_.discard();
        return true;
    }
    errno = 0;
    if (!recording_host_->finish()) {
        const int err = errno ? errno : EIO;
        record_file_.discard();
        error = "cannot write " + *options_.record_path + ": " + std::strerror(err);
        return false;
    }
    return record_file_.commit(error);
}

bool RunExtras::finish_trace(int status, std::string& error) {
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

bool RunExtras::finish(int status, std::string& error) {
    const bool recorded = finish_recording(error);
    std::string trace_error;
    const bool traced = finish_trace(recorded ? status : exit_usage, trace_error);
    if (recorded && !traced) error = trace_error;
    return recorded && traced;
}

}  // namespace volley
