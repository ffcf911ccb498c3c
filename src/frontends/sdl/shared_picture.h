// The framebuffer as the game thread hands it to the window: the game holds the lock while
// it runs and lets go only inside its waits, so the window shows only pictures between steps.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "framebuffer.h"

namespace volley {

// A mutex with priority inheritance: the game thread may run at a real-time priority, and the
// window's thread, preempted while it copies the picture, must not hold it up for long.
class InheritingMutex {
  public:
    InheritingMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&mutex_); }
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

  private:
    pthread_mutex_t mutex_;
};

struct SharedPicture {
    InheritingMutex mutex;
    const Framebuffer* screen = nullptr;
    // Raised each time the game lets go: a picture that may differ from the last one.
    std::atomic<std::uint64_t> version{0};
    // Rally frames finished, for telling which frame a picture shows.
    std::atomic<std::int64_t> frames_done{0};

    // The window's side. A game that runs without waiting would take the lock straight back
    // after letting go, so the window says since when it waits, and counts what it got.
    void lock_for_window() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        wanted_since.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() | 1);
        mutex.lock();
        wanted_since.store(0);
        taken.fetch_add(1);
        taken.notify_all();
    }
    void unlock_for_window() { mutex.unlock(); }

    // The game's side, holding the lock: if the window has waited since before `before_ns`,
    // lets go until the window has it, and takes it back. True when it handed it over.
    bool hand_over_if_waiting(std::int64_t before_ns) {
        const std::int64_t since = wanted_since.load();
        if (since == 0 || since > before_ns) return false;
        const std::uint32_t seen = taken.load();  // cannot change while this thread holds it
        version.fetch_add(1);
        mutex.unlock();
        taken.wait(seen);  // asleep: the window's thread runs, even on this core
        mutex.lock();
        return true;
    }

    // Steady-clock nanoseconds (odd, so never 0) since when the window waits; 0 when it does not.
    std::atomic<std::int64_t> wanted_since{0};
    std::atomic<std::uint32_t> taken{0};
};

}  // namespace volley
