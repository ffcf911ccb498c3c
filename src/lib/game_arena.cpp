// Blocks that start on a huge page; each block's slots are handed out in order, then from the
// list of those given back. The heap takes over when no block can be mapped.
#include "game_arena.h"

#include <cstdint>
#include <mutex>
#include <new>

// The address sanitizer checks the heap's own blocks: gcc says so with a macro, clang a feature.
#if defined(__SANITIZE_ADDRESS__)
#define VOLLEY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOLLEY_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && !defined(VOLLEY_ADDRESS_SANITIZER) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sys/mman.h>
#define VOLLEY_GAME_ARENA 1
#endif

namespace volley::lib {

#ifdef VOLLEY_GAME_ARENA

namespace {

// 4 huge pages: some thirty-five games a block. Small enough that a process whose address space
// is limited still finds room for one; where none can be mapped, the heap serves.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t block_bytes = 4 * huge_page;
// Before each slot a line that names its block (none: the slot came from the heap), so that no
// slot shares a line with another.
constexpr std::size_t line = 64;

struct Block;

struct alignas(line) SlotHeader {
    Block* block;
};

struct FreeSlot {
    FreeSlot* next;
};

struct alignas(line) Block {
    void* mapped = nullptr;  // what munmap gives back
    std::size_t mapped_bytes = 0;
    Block* prev = nullptr;
    Block* next = nullptr;
    FreeSlot* given_back = nullptr;
    std::size_t fresh = 0;  // slots never handed out start here
    std::size_t used = 0;
};

class Arena {
  public:
    void* take(std::size_t size) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (stride_ == 0) {
                stride_ = sizeof(SlotHeader) + (size + line - 1) / line * line;
                slots_ = (block_bytes - sizeof(Block)) / stride_;
            }
            if (size + sizeof(SlotHeader) <= stride_ && slots_ > 0)
                if (void* slot = take_from_block()) return slot;
        }
        void* heap = ::operator new(sizeof(SlotHeader) + size);
        static_cast<SlotHeader*>(heap)->block = nullptr;
        return static_cast<char*>(heap) + sizeof(SlotHeader);
    }

    void give(void* slot) noexcept {
        auto* header = reinterpret_cast<SlotHeader*>(static_cast<char*>(slot) - sizeof(SlotHeader));
        Block* b = header->block;
        if (!b) {
            ::operator delete(header);
            return;
        }
        const std::lock_guard<std::mutex> hold(lock_);
        if (--b->used == 0) {
            (b->prev ? b->prev->next : first_) = b->next;
            if (b->next) b->next->prev = b->prev;
            munmap(b->mapped, b->mapped_bytes);
            return;
        }
        auto* f = reinterpret_cast<FreeSlot*>(header);
        f->next = b->given_back;
        b->given_back = f;
    }

    // Held across a fork, so that the child's copy is never caught half changed.
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

  private:
    // A slot of a block with room, a new block's if none has; null when no block can be mapped.
    void* take_from_block() {
        Block* b = first_;
        while (b && b->used == slots_) b = b->next;
        if (!b && !(b = new_block())) return nullptr;
        ++b->used;
        SlotHeader* header = nullptr;
        if (FreeSlot* f = b->given_back) {
            b->given_back = f->next;
            header = reinterpret_cast<SlotHeader*>(f);
        } else {
            header = reinterpret_cast<SlotHeader*>(reinterpret_cast<char*>(b) + sizeof(Block) +
                                                   stride_ * b->fresh++);
        }
        header->block = b;
        return reinterpret_cast<char*>(header) + sizeof(SlotHeader);
    }

    Block* new_block() {
        // A huge page more than the block, for a start on a huge page's boundary.
        const std::size_t bytes = block_bytes + huge_page;
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        const std::size_t past = reinterpret_cast<std::uintptr_t>(mapped) % huge_page;
        char* base = static_cast<char*>(mapped) + (past == 0 ? 0 : huge_page - past);
        // Only a hint: without it (or without the kernel's huge pages) the block works as well.
        (void)madvise(base, block_bytes, MADV_HUGEPAGE);
        auto* b = new (base) Block;
        b->mapped = mapped;
        b->mapped_bytes = bytes;
        b->next = first_;
        if (first_) first_->prev = b;
        first_ = b;
        return b;
    }

    std::mutex lock_;
    std::size_t stride_ = 0, slots_ = 0;  // a slot with its header, and how many a block holds
    Block* first_ = nullptr;
};

Arena& arena() {
    // Never destroyed: a game freed after the program's statics go still finds it.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the process's one arena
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
