// Records a game as it is played: the seed's time of day, every read_key result with the moment
// it was read, and where a stop ended it. Held in memory and written out in blocks; never more
// than a reader accepts: a recording that is full ends the game as the end of input does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "observer.h"
#include "read_log.h"
#include "replay_file.h"

namespace volley {

class Recorder : public GameObserver {
  public:
    // `out` is open for writing and stays the caller's; finish flushes it. `end_input` is
    // called once the next read could take the file past the limits.
    Recorder(std::FILE* out, std::function<void()> end_input, ReplayLimits limits = {})
        : out_(out), end_input_(std::move(end_input)), log_(limits) {
        if (log_.check_room()) end_input_now();
    }
    ~Recorder() override { finish(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void seeded(TimeOfDay time, Time at) override;
    void key_read(const KeyText& key, Time at) override;
    void stopped(StopPoint where, std::uint64_t count) override;

    // Writes the rest and the end, once; false when the file could not be written.
    bool finish();
    // Why the first write failed (an errno), 0 while none has: later calls on a failed stream
    // no longer tell.
    int write_error() const { return write_error_; }

  private:
    void end_input_now() {
        if (end_input_) end_input_();
    }
    // What the log has produced, to the file.
    void write_out();

    // The file is written a block at a time, once the log holds this much.
    static constexpr std::size_t block_size = 1 << 16;

    std::FILE* out_;
    std::function<void()> end_input_;
    ReadLog log_;
    bool failed_ = false;
    int write_error_ = 0;
    bool finished_ = false;
};

}  // namespace volley
