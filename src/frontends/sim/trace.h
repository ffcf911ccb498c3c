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
    void tone_requested(int hz, float ticks);
    void exit(int status);

    bool failed() const { return std::ferror(out_) != 0; }

  private:
    void number(float v);
    void line_end();

    std::FILE* out_;
    std::string line_;
    std::int64_t frames_ = 0;  // rally frames ended so far
    bool in_rally_ = false;
};

// Shortest decimal that reads back as exactly this value, as a double and as a float.
void append_exact(std::string& out, float v);

}  // namespace volley
