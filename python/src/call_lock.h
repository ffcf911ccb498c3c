// The lock that lets one thread at a time into a game or an environment, and the futex words it
// and the step pool sleep on. A lock held when the process forked is refused in the child.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "handles.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

namespace volley_py {

// Sleeps while `value` still holds `old`; a wake or a change ends it (it may also end early).
inline void sleep_while(std::atomic<std::uint32_t>& value, std::uint32_t old) {
#if defined(__linux__)
    // The atomic is a plain 32-bit word, as the futex wants.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value), FUTEX_WAIT_PRIVATE, old, nullptr,
            nullptr, 0);
#else
    value.wait(old, std::memory_order_seq_cst);
#endif
}

inline void wake_sleepers(std::atomic<std::uint32_t>& value, int count) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
#else
    if (count == 1)
        value.notify_one();
    else
        value.notify_all();
#endif
}

// This process's id, kept up to date by a fork handler: getpid() is a system call, and the
// locks ask at every call.
inline std::uint32_t process_id() {
    static std::atomic<std::uint32_t> pid{[] {
        pthread_atfork(nullptr, nullptr, [] {
            pid.store(static_cast<std::uint32_t>(getpid()), std::memory_order_relaxed);
        });
        return static_cast<std::uint32_t>(getpid());
    }()};
    return pid.load(std::memory_order_relaxed);
}

// A mutex whose word holds the id of the process whose thread holds it: in a forked child, a
// lock that a thread of the parent held stays held for ever, and is refused at once instead.
class CallLock {
  public:
    void lock() {
        const std::uint32_t me = process_id();
        for (;;) {
            std::uint32_t holder = 0;
            if (holder_.compare_exchange_strong(holder, me, std::memory_order_acquire)) return;
            if (holder != me) refuse_forked();
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (holder_.load(std::memory_order_seq_cst) == me) sleep_while(holder_, me);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // Takes the lock if no thread holds it; never waits.
    bool try_lock() {
        const std::uint32_t me = process_id();
        std::uint32_t holder = 0;
        if (holder_.compare_exchange_strong(holder, me, std::memory_order_acquire)) return true;
        if (holder != me) refuse_forked();
        return false;
    }
    void unlock() {
        holder_.store(0, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0) wake_sleepers(holder_, 1);
    }

  private:
    [[noreturn]] static void refuse_forked() {
        throw ThreadError(
            "this object was in use by another thread when the process forked, and its state was "
            "left half changed: make a new one in the child");
    }

    std::atomic<std::uint32_t> holder_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace volley_py
