// The keyboard buffer: 15 keys, oldest first, further keys dropped as on the PC.
// One thread pushes (the front end), one pops (the game); no locks on the game's path.
#pragma once

#include <atomic>
#include <cstdint>

#include "key_text.h"

namespace volley {

class KeyQueue {
  public:
    static constexpr unsigned capacity = 15;

    // False when the queue is full and the key was dropped.
    bool push(KeyText key) {
        const unsigned tail = tail_.load(std::memory_order_relaxed);
        const unsigned head = head_.load(std::memory_order_acquire);
        if (tail - head >= capacity) return false;
        slots_[tail % slot_count] = key;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The oldest key, or the empty text when none waits.
    KeyText pop() {
        const unsigned head = head_.load(std::memory_order_relaxed);
        if (tail_.load(std::memory_order_acquire) == head) return {};
        const KeyText key = slots_[head % slot_count];
        head_.store(head + 1, std::memory_order_release);
        return key;
    }

    bool has_key() const {
        return tail_.load(std::memory_order_acquire) != head_.load(std::memory_order_acquire);
    }
    unsigned size() const {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }

    // Only from the popping side: the fault report's "discard every key waiting".
    void discard_all() {
        head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
    }

  private:
    static constexpr unsigned slot_count = 16;  // a power of two, so the counters may wrap
    KeyText slots_[slot_count]{};
    std::atomic<unsigned> head_{0};
    std::atomic<unsigned> tail_{0};
};

}  // namespace volley
