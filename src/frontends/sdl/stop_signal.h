// The player's wish to end the program (window closed, SIGINT, SIGTERM, SIGHUP, SIGQUIT; on
// Windows the console's Ctrl+C, Ctrl+Break and close): a flag for the loop, and the requests as
// something that its wait watches beside the window's.
#pragma once

#include <cstdint>

namespace volley {

class StopSignal {
  public:
    StopSignal() = default;
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Blocks those signals in this thread and in every thread started after, and opens the
    // descriptor that receives them instead (Windows: hands the console's requests to an event).
    // Call first thing, before any thread starts.
    void catch_signals();

    void request() { requested_ = true; }
    bool requested() const { return requested_; }
    // A descriptor readable while a signal waits (Windows: an event's handle, set while a request
    // waits); -1 before catch_signals.
    std::intptr_t waitable() const { return waitable_; }
    // Takes the signals that wait, each a request; true when there was one.
    bool take_signals();

  private:
    bool requested_ = false;
    std::intptr_t waitable_ = -1;
};

}  // namespace volley
