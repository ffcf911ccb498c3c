// The reads of a run as the replay file keeps them, in memory: runs of one text, each encoded as
// it closes, the end, and the check that the file stays within what a reader accepts. Copyable,
// so that a snapshot of a game carries its record. The Recorder writes one out in blocks; the
// library takes its blocks into memory that its snapshots share.
#pragma once

#include <cstdint>
#include <string>

#include "observer.h"
#include "replay_file.h"

namespace volley {

class ReadLog {
  public:
    ReadLog() = default;
    explicit ReadLog(ReplayLimits limits) : limits_(limits), encoder_(limits) {}

    // The seed's time of day, at that moment: the record's first moment. Once.
    void begin(TimeOfDay time, Time at);
    // A text read at `at`. True at the read after which one more could take the file or its
    // reads past the limits (once): the run is to end at its next read.
    bool read(const KeyText& key, Time at);
    // The same check on its own, for a log that may be full before its first read.
    bool check_room();
    // The run ended at a point other than a read. Once.
    void stopped(StopPoint where, std::uint64_t count);
    // The open run closed and the end written. Once; what is left is then in take().
    void finish();

    // The bytes produced since the last take, for a writer that writes in blocks.
    std::string take() { return encoder_.take(); }
    std::size_t pending() const { return encoder_.pending(); }
    // The rest of the file as it would stand if the run ended now: what was not yet taken, then
    // the end (the whole file from a log never taken from). The log itself goes on.
    std::string bytes() const;

  private:
    void close_run();

    ReplayLimits limits_{};
    ReplayEncoder encoder_;
    bool begun_ = false;
    Time start_ = 0;
    ReplayRun run_{};  // the open run of one text
    std::uint64_t run_count_ = 0;
    ReplayEnd end_ = ReplayEnd::at_read;
    std::uint64_t end_index_ = 0;
    bool stopped_ = false;
    bool full_ = false;
};

}  // namespace volley
