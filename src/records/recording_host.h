// Records a game as it is played: the seed's time of day, every read_key result with the moment
// it was read, and where a stop ended it. Held in memory and written out in blocks; never more
// than a reader accepts: a recording that is full ends the game as the end of input does.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host_relay.h"
#include "replay_file.h"

namespace volley {

class RecordingHost : public HostRelay {
  public:
    // `out` is open for writing and stays the caller's; finish flushes it.
    RecordingHost(Host& inner, std::FILE* out, ReplayLimits limits = {})
        : HostRelay(inner), out_(out), limits_(limits), encoder_(limits) {}
    ~RecordingHost() override { finish(); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    TimeOfDay time_of_day() override;
    void key_read(const KeyText& key) override;
    void tone_requested(int hz, float ticks) override;
    bool stop_before_tone() override;
    bool wait_until(Time t) override;
    bool end_frame() override;
    bool open_graphics() override;
    bool input_ended() override { return full() || inner().input_ended(); }

    // Writes the rest and the end, once; false when the file could not be written.
    bool finish();

  private:
    void begin(TimeOfDay time);
    void close_run();
    void stopped(ReplayEnd how, std::uint64_t index);
    void write_out();
    // One more read could take the file or its reads past the limits.
    bool full() const;

    static constexpr std::size_t block_size = 1 << 16;

    std::FILE* out_;
    ReplayLimits limits_;
    ReplayEncoder encoder_;
    bool begun_ = false;
    Time start_ = 0;
    ReplayRun run_{};  // the open run of one text
    std::uint64_t run_count_ = 0;
    // Counted since the last read: where a stop fell.
    std::uint64_t tones_ = 0, frames_ = 0;
    ReplayEnd end_ = ReplayEnd::at_read;
    std::uint64_t end_index_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace volley
