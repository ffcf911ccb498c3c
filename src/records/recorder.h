// Records a game as it is played: the seed's time of day, every read_key result with the moment
// it was read, and where a stop ended it. Held in memory and written out in blocks; never more
// than a reader accepts: a recording that is full ends the game as the end of input does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "observer.h"
#include "replay_file.h"

namespace volley {

class Recorder : public GameObserver {
  public:
    // `out` is open for writing and stays the caller's; finish flushes it. `end_input` is
    // called once the next read could take the file past the limits.
    Recorder(std::FILE* out, std::function<void()> end_input, ReplayLimits limits = {})
        : out_(out), end_input_(std::move(end_input)), limits_(limits), encoder_(limits) {
        check_room();
    }
    ~Recorder() override { finish(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void seeded(TimeOfDay time, Time at) override;
    void key_read(const KeyText& key, Time at) override;
    void stopped(StopPoint where, std::uint64_t count) override;

    // Writes the rest and the end, once; false when the file could not be written.
    bool finish();

  private:
    void begin(TimeOfDay time, Time at);
    void close_run();
    void write_out();
    // Ends the input when one more read could take the file or its reads past the limits.
    void check_room();

    static constexpr std::size_t block_size = 1 << 16;

    std::FILE* out_;
    std::function<void()> end_input_;
    ReplayLimits limits_;
    ReplayEncoder encoder_;
    bool begun_ = false;
    Time start_ = 0;
    ReplayRun run_{};  // the open run of one text
    std::uint64_t run_count_ = 0;
    ReplayEnd end_ = ReplayEnd::at_read;
    std::uint64_t end_index_ = 0;
    bool stopped_ = false;
    bool full_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace volley
