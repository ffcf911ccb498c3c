// Only memory here: whoever holds the log decides when its bytes reach a file.
#include "read_log.h"

namespace volley {

void ReadLog::begin(TimeOfDay time, Time at) {
    if (begun_) return;
    begun_ = true;
    start_ = at;
    encoder_.begin(time);
}

void ReadLog::close_run() {
    if (run_count_ == 0) return;
    run_.count = run_count_;
    encoder_.add(run_);
    run_count_ = 0;
}

bool ReadLog::read(const KeyText& key, Time at) {
    if (!begun_) begin({}, at);
    const std::int64_t us = time_to_us(at - start_);
    if (run_count_ > 0 && !(run_.key == key)) close_run();
    if (run_count_ == 0) run_ = ReplayRun{key, 0, us, us};
    run_.last_us = us;
    ++run_count_;
    return check_room();
}

// The worst a read can add: the open run closed, the read a record of its own, the end.
bool ReadLog::check_room() {
    if (full_) return false;
    const std::uint64_t so_far = begun_ ? encoder_.length() : ReplayEncoder::header_bytes;
    const std::uint64_t worst = so_far + ReplayEncoder::largest_run + ReplayEncoder::largest_read +
                                ReplayEncoder::largest_end;
    full_ = worst > limits_.bytes || encoder_.reads() + run_count_ >= limits_.reads;
    return full_;
}

void ReadLog::stopped(StopPoint where, std::uint64_t count) {
    if (stopped_) return;
    stopped_ = true;
    switch (where) {
        case StopPoint::tone:
            end_ = ReplayEnd::at_tone;
            end_index_ = count;
            break;
        case StopPoint::frame_end:
            end_ = ReplayEnd::at_frame_end;
            end_index_ = count;
            break;
        case StopPoint::display:
            end_ = ReplayEnd::no_display;
            end_index_ = 0;
            break;
    }
}

void ReadLog::finish() {
    if (!begun_) begin({}, 0);
    close_run();
    encoder_.end(end_, end_index_);
}

std::string ReadLog::bytes() const {
    ReadLog copy = *this;
    copy.finish();
    return copy.take();
}

}  // namespace volley
