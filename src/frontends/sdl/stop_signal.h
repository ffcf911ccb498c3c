// The player's wish to end the program (window closed, SIGINT, SIGTERM, SIGHUP, SIGQUIT), told to
// every wait: a flag, a descriptor that poll can watch, and listeners that wake the other waits.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace volley {

class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // A listener added after the first request is not called: waits look at requested() too.
    void on_stop(std::function<void()> listener) {
        std::lock_guard lock(mutex_);
        listeners_.push_back(std::move(listener));
    }

    // From any thread (not a signal handler); the first call wins.
    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    // Readable from the first request on.
    int fd() const { return fd_; }

    // Blocks those signals in this thread and in all threads started after, and starts
    // the thread that turns them into requests. Call first thing in main.
    void catch_signals();

  private:
    std::atomic<bool> requested_{false};
    int fd_ = -1;
    std::mutex mutex_;  // the listeners: signals may come while they are being added
    std::vector<std::function<void()>> listeners_;
};

}  // namespace volley
