// The game only appends to memory here; a block reaches the file every 64 KiB, and the rest at
// the end, whichever way the game ended.
#include "recorder.h"

#include <cerrno>

namespace volley {

void Recorder::seeded(TimeOfDay time, Time at) {
    log_.begin(time, at);
    if (log_.check_room()) end_input_now();
}

void Recorder::key_read(const KeyText& key, Time at) {
    if (log_.read(key, at)) end_input_now();
    if (log_.pending() >= block_size) write_out();
}

void Recorder::stopped(StopPoint where, std::uint64_t count) {
    log_.stopped(where, count);
}

void Recorder::write_out() {
    const std::string block = log_.take();
    if (!failed_ && std::fwrite(block.data(), 1, block.size(), out_) != block.size()) {
        failed_ = true;
        write_error_ = errno;
    }
}

bool Recorder::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    log_.finish();
    write_out();
    if (std::fflush(out_) != 0 && !failed_) {
        failed_ = true;
        write_error_ = errno;
    }
    return !failed_;
}

}  // namespace volley
