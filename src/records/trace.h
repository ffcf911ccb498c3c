// The JSON Lines trace: phases, rally frames, tone requests and the exit, one object a line.
// Numbers are written so that any reader gets back exactly the single-precision value held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "game.h"

namespace volley {

class TraceWriter : public GameObserver {
  public:
    // Takes an open file; flushes but does not close it.
    explicit TraceWriter(std::FILE* out);
    ~TraceWriter() override;
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void phase_entered(Phase phase) override;
    void frame_ended(const GameState& state, BallOutcome outcome) override;
    void tone_requested(int hz, float ticks) override;
    // A rally reads once a frame and never waits for a key, so only the other reads flush: for
    // someone watching it live.
    void key_wanted() override {
        if (!in_rally_) flush();
    }
    void exit(int status);

    // What was written reaches the file now, for a reader watching it live.
    void flush() {
        if (std::fflush(out_) != 0 && !write_error_) write_error_ = errno;
    }
    bool failed() const { return std::ferror(out_) != 0; }
    // Why the first write that failed did (errno), 0 when none has.
    int write_error() const { return write_error_; }

  private:
    void number(float v);
    void line_end();

    std::FILE* out_;
    std::string line_;
    std::int64_t frames_ = 0;  // rally frames ended so far
    bool in_rally_ = false;
    int write_error_ = 0;
};

// Shortest decimal that reads back as exactly this value, as a double and as a float.
void append_exact(std::string& out, float v);

// The game as it stands, one JSON object on one line: its phase, the rally frames closed so far,
// the rally frame's fields as the trace writes them, and the rally's key.
std::string state_json(Phase phase, std::uint64_t frames, const GameState& state);

}  // namespace volley
