// The player's wish to end the program (window closed, SIGINT, SIGTERM, SIGHUP, SIGQUIT): a flag
// for the loop, and the signals as a descriptor that its wait watches beside the window's.
#pragma once

namespace volley {

class StopSignal {
  public:
    StopSignal() = default;
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Blocks those signals in this thread and in every thread started after, and opens the
    // descriptor that receives them instead. Call first thing, before any thread starts.
    void catch_signals();

    void request() { requested_ = true; }
    bool requested() const { return requested_; }
    // Readable while a signal waits; -1 before catch_signals.
    int fd() const { return fd_; }
    // Takes the signals that wait, each a request; true when there was one.
    bool take_signals();

  private:
    bool requested_ = false;
    int fd_ = -1;
};

}  // namespace volley
