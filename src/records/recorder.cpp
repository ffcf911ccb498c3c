// The game only appends to memory here; a block reaches the file every 64 KiB, and the rest at
// the end, whichever way the game ended.
#include "recorder.h"

namespace volley {

void Recorder::begin(TimeOfDay time, Time at) {
    if (begun_) return;
    begun_ = true;
    start_ = at;
    encoder_.begin(time);
    check_room();
}

void Recorder::seeded(TimeOfDay time, Time at) {
    begin(time, at);
}

void Recorder::close_run() {
    if (run_count_ == 0) return;
    run_.count = run_count_;
    encoder_.add(run_);
    run_count_ = 0;
    if (encoder_.pending() >= block_size) write_out();
}

void Recorder::key_read(const KeyText& key, Time at) {
    if (!begun_) begin({}, at);
    const std::int64_t us = time_to_us(at - start_);
    if (run_count_ > 0 && !(run_.key == key)) close_run();
    if (run_count_ == 0) run_ = ReplayRun{key, 0, us, us};
    run_.last_us = us;
    ++run_count_;
    check_room();
}

void Recorder::stopped(StopPoint where, std::uint64_t count) {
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

void Recorder::check_room() {
    if (full_) return;
    // The worst a read can add: the open run closed, the read a record of its own, the end.
    const std::uint64_t so_far = begun_ ? encoder_.length() : ReplayEncoder::header_bytes;
    const std::uint64_t worst = so_far + ReplayEncoder::largest_run + ReplayEncoder::largest_read +
                                ReplayEncoder::largest_end;
    if (worst > limits_.bytes || encoder_.reads() + run_count_ >= limits_.reads) {
        full_ = true;
        if (end_input_) end_input_();
    }
}

void Recorder::write_out() {
    const std::string block = encoder_.take();
    if (!failed_ && std::fwrite(block.data(), 1, block.size(), out_) != block.size())
        failed_ = true;
}

bool Recorder::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (!begun_) begin({}, 0);
    close_run();
    encoder_.end(end_, end_index_);
    write_out();
    if (std::fflush(out_) != 0) failed_ = true;
    return !failed_;
}

}  // namespace volley
