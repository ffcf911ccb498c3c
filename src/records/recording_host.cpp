// The game's thread only appends to memory here; a block reaches the file every 64 KiB, and
// the rest at the end, whichever way the game ended.
#include "recording_host.h"

namespace volley {

void RecordingHost::begin(TimeOfDay time) {
    if (begun_) return;
    begun_ = true;
    start_ = inner().now();
    encoder_.begin(time);
}

TimeOfDay RecordingHost::time_of_day() {
    const TimeOfDay t = inner().time_of_day();
    begin(t);
    return t;
}

void RecordingHost::close_run() {
    if (run_count_ == 0) return;
    run_.count = run_count_;
    encoder_.add(run_);
    run_count_ = 0;
    if (encoder_.pending() >= block_size) write_out();
}

void RecordingHost::key_read(const KeyText& key) {
    if (!begun_) begin({});
    const std::int64_t us = time_to_us(inner().now() - start_);
    if (run_count_ > 0 && !(run_.key == key)) close_run();
    if (run_count_ == 0) run_ = ReplayRun{key, 0, us, us};
    run_.last_us = us;
    ++run_count_;
    tones_ = frames_ = 0;
    inner().key_read(key);
}

void RecordingHost::stopped(ReplayEnd how, std::uint64_t index) {
    if (stopped_) return;
    stopped_ = true;
    end_ = how;
    end_index_ = index;
}

void RecordingHost::tone_requested(int hz, float ticks) {
    ++tones_;
    inner().tone_requested(hz, ticks);
}

bool RecordingHost::stop_before_tone() {
    const bool stop = inner().stop_before_tone();
    if (stop) stopped(ReplayEnd::at_tone, tones_);
    return stop;
}

bool RecordingHost::wait_until(Time t) {
    const bool ok = inner().wait_until(t);
    if (!ok) stopped(ReplayEnd::at_tone, tones_);  // the game waits only on a tone request
    return ok;
}

bool RecordingHost::end_frame() {
    ++frames_;
    const bool ok = inner().end_frame();
    if (!ok) stopped(ReplayEnd::at_frame_end, frames_);
    return ok;
}

bool RecordingHost::open_graphics() {
    const bool ok = inner().open_graphics();
    if (!ok) stopped(ReplayEnd::no_display, 0);
    return ok;
}

bool RecordingHost::full() const {
    // The worst a read can add: the open run closed, the read a record of its own, the end.
    const std::uint64_t so_far = begun_ ? encoder_.length() : ReplayEncoder::header_bytes;
    const std::uint64_t worst = so_far + ReplayEncoder::largest_run + ReplayEncoder::largest_read +
                                ReplayEncoder::largest_end;
    return worst > limits_.bytes || encoder_.reads() + run_count_ >= limits_.reads;
}

void RecordingHost::write_out() {
    const std::string block = encoder_.take();
    if (!failed_ && std::fwrite(block.data(), 1, block.size(), out_) != block.size())
        failed_ = true;
}

bool RecordingHost::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (!begun_) begin({});
    close_run();
    encoder_.end(end_, end_index_);
    write_out();
    if (std::fflush(out_) != 0) failed_ = true;
    return !failed_;
}

}  // namespace volley
