// Files are opened before the game and closed after it, so that a bad path is refused before a
// window opens and every end of the game, a stop included, leaves whole files behind.
#include "run_extras.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace volley {

// The trace's tone events, taken from the requests on their way to the front end.
class RunExtras::TraceTap : public HostRelay {
  public:
    TraceTap(Host& inner, TraceWriter& trace) : HostRelay(inner), trace_(trace) {}
    void tone_requested(int hz, float ticks) override {
        trace_.tone_requested(hz, ticks);
        inner().tone_requested(hz, ticks);
    }

  private:
    TraceWriter& trace_;
};

RunExtras::~RunExtras() {
    if (!finished_ && (trace_file_ || record_file_)) {
        std::string ignored;
        finish(0, ignored);
    }
}

bool RunExtras::open(const ExtrasOptions& options, std::string& error) {
    options_ = options;
    if (options.play_path) {
        Replay r;
        if (!load_replay(*options.play_path, r, error)) return false;
        replay_ = std::move(r);
    }
    if (options.trace_path) {
        const std::string& path = *options.trace_path;
        trace_file_ = path == "-" ? fdopen(dup(STDOUT_FILENO), "w") : std::fopen(path.c_str(), "w");
        if (!trace_file_) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        trace_buffer_.resize(1 << 16);
        std::setvbuf(trace_file_, trace_buffer_.data(), _IOFBF, trace_buffer_.size());
    }
    if (options.record_path) {
        record_file_ = std::fopen(options.record_path->c_str(), "wb");
        if (!record_file_) {
            error = "cannot write " + *options.record_path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

Host& RunExtras::wrap(Host& front_end) {
    Host* host = &front_end;
    if (replay_) {
        replay_host_ = std::make_unique<ReplayHost>(*host, *replay_, options_.paced);
        host = replay_host_.get();
    }
    if (record_file_) {
        recording_host_ = std::make_unique<RecordingHost>(*host, record_file_);
        record_file_ = nullptr;  // the recorder closes it
        host = recording_host_.get();
    }
    if (trace_file_) {
        trace_ = std::make_unique<TraceWriter>(trace_file_);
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

bool RunExtras::finish(int status, std::string& error) {
    if (finished_) return true;
    finished_ = true;
    bool ok = true;
    if (trace_) {
        trace_->exit(status);
        trace_.reset();  // flushes
    }
    if (trace_file_) {
        const bool failed = std::ferror(trace_file_) != 0;
        if (std::fclose(trace_file_) != 0 || failed) {
            error = "cannot write " + *options_.trace_path;
            ok = false;
        }
        trace_file_ = nullptr;
    }
    if (recording_host_ && !recording_host_->finish() && ok) {
        error = "cannot write " + *options_.record_path;
        ok = false;
    }
    if (record_file_) {  // opened but never used by a game
        std::fclose(record_file_);
        record_file_ = nullptr;
    }
    return ok;
}

}  // namespace volley
