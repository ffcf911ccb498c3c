// Blocks aligned to their size, so that a slot finds its block's header by masking its address;
// each block's slots are handed out in order, then from the list of those given back.
#include "game_arena.h"

#include <cstdint>
#include <mutex>
#include <new>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sys/mman.h>
#define VOLLEY_GAME_ARENA 1
#endif

namespace volley::lib {

#ifdef VOLLEY_GAME_ARENA

namespace {

// 16 huge pages: some seventy games a block, few blocks for a thousand.
constexpr std::size_t block_bytes = std::size_t{32} << 20;
constexpr std::size_t slot_align = 64;  // a cache line: no slot shares one with another

struct FreeSlot {
    FreeSlot* next;
};

struct alignas(slot_align) Block {
    Block* prev = nullptr;
    Block* next = nullptr;
    FreeSlot* given_back = nullptr;
    std::size_t fresh = 0;  // slots never handed out start here
    std::size_t used = 0;
};

class Arena {
  public:
    void* take(std::size_t size) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (slot_ == 0) {
            slot_ = (size + slot_align - 1) / slot_align * slot_align;
            slots_ = (block_bytes - sizeof(Block)) / slot_;
        }
        if (size > slot_ || slots_ == 0) throw std::bad_alloc();
        Block* b = first_;
        while (b && b->used == slots_) b = b->next;
        if (!b) b = new_block();
        ++b->used;
        if (FreeSlot* f = b->given_back) {
            b->given_back = f->next;
            return f;
        }
        return reinterpret_cast<char*>(b) + sizeof(Block) + slot_ * b->fresh++;
    }

    void give(void* slot) noexcept {
        const std::lock_guard<std::mutex> hold(lock_);
        auto* b = reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(slot) &
                                           ~(std::uintptr_t{block_bytes} - 1));
        if (--b->used == 0) {
            (b->prev ? b->prev->next : first_) = b->next;
            if (b->next) b->next->prev = b->prev;
            munmap(b, block_bytes);
            return;
        }
        auto* f = static_cast<FreeSlot*>(slot);
        f->next = b->given_back;
        b->given_back = f;
    }

    // Held across a fork, so that the child's copy is never caught half changed.
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

  private:
    Block* new_block() {
        // Twice the size mapped, and all but one aligned block of it unmapped again.
        void* mapped = mmap(nullptr, 2 * block_bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t base = (start + block_bytes - 1) & ~(std::uintptr_t{block_bytes} - 1);
        if (base > start) munmap(mapped, base - start);
        if (base + block_bytes < start + 2 * block_bytes)
            munmap(reinterpret_cast<void*>(base + block_bytes),
                   start + 2 * block_bytes - base - block_bytes);
        void* block = reinterpret_cast<void*>(base);
        // Only a hint: without it (or without the kernel's huge pages) the block works as well.
        (void)madvise(block, block_bytes, MADV_HUGEPAGE);
        auto* b = new (block) Block;
        b->next = first_;
        if (first_) first_->prev = b;
        first_ = b;
        return b;
    }

    std::mutex lock_;
    std::size_t slot_ = 0, slots_ = 0;
    Block* first_ = nullptr;
};

Arena& arena() {
    // Never destroyed: a game freed after the program's statics go still finds it.
    static Arena* const kept = [] {
        auto* a = new Arena;
        pthread_atfork([] { arena().lock(); }, [] { arena().unlock(); }, [] { arena().unlock(); });
        return a;
    }();
    return *kept;
}

}  // namespace

void* take_game_slot(std::size_t size) {
    return arena().take(size);
}

void give_game_slot(void* slot) noexcept {
    if (slot) arena().give(slot);
}

#else

// Elsewhere, and under the address sanitizer (which checks the heap's own blocks), the heap.
void* take_game_slot(std::size_t size) {
    return ::operator new(size);
}

void give_game_slot(void* slot) noexcept {
    ::operator delete(slot);
}

#endif

}  // namespace volley::lib
