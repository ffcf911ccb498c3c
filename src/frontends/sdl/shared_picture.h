// The framebuffer as the game thread hands it to the window: the game holds the lock while
// it runs and lets go only inside its waits, so the window shows only pictures between steps.
#pragma once

#include <pthread.h>

#include <atomic>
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
};

}  // namespace volley
