// The game's routines that may wait are coroutines returning Task: a caller awaits one as it
// would call a function, and a wait deep inside yields the whole chain to the game's driver.
// Their frames live on the game's own stack of frames, not the heap. A routine that ends after it
// waited never resumes its caller itself: it hands the caller to the platform, whose resume (the
// driver's step) goes on with it, so the stack stays as deep as the driver's and no frame is
// freed under its own code. The rally's routines, which run every frame, are plain calls instead
// (resumable.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "coroutine.h"
#include "platform.h"

namespace volley {

struct Game;

// Frames come and go in nested order, as calls do; a frame freed out of order is only reused
// once those above it are gone, and a stack that is full hands out heap memory instead.
class FrameStack {
  public:
    FrameStack() = default;
    ~FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    void* allocate(std::size_t size) {
        const std::size_t need = header_size + round_up(size);
        if (need > capacity - top_) {
            ++heap_frames_;
            return on_heap(size, this);
        }
        auto* block = reinterpret_cast<Header*>(bytes_ + top_);
        block->owner = this;
        block->below = last_;
        block->freed = false;
        last_ = static_cast<std::uint32_t>(top_);
        top_ += need;
        return reinterpret_cast<std::byte*>(block) + header_size;
    }

    static void release(void* frame) noexcept {
        auto* block = reinterpret_cast<Header*>(static_cast<std::byte*>(frame) - header_size);
        FrameStack* owner = block->owner;
        if (block->below == on_heap_mark) {
            --owner->heap_frames_;
            off_heap(block);
            return;
        }
        block->freed = true;
        while (owner->top_ > 0) {
            auto* top = reinterpret_cast<Header*>(owner->bytes_ + owner->last_);
            if (!top->freed) break;
            owner->top_ = owner->last_;
            owner->last_ = top->below;
        }
    }

    // Frames living on the heap now. With none, every waiting frame is inside this object, so a
    // copy of its bytes (in the same place) is a copy of the waiting game.
    std::size_t heap_frames() const { return heap_frames_; }

  private:
    struct Header {
        FrameStack* owner;
        std::uint32_t below;  // where the block beneath begins
        bool freed;
    };
    static constexpr std::size_t align = alignof(std::max_align_t);
    static constexpr std::size_t header_size = (sizeof(Header) + align - 1) / align * align;
    static constexpr std::size_t round_up(std::size_t n) { return (n + align - 1) / align * align; }
    static constexpr std::size_t capacity = 8192;

    // Out of line: a compiler that sees a frame on the stack beside this delete warns of it.
    static constexpr std::uint32_t on_heap_mark = 0xFFFFFFFFu;  // never an offset in the stack
    [[gnu::noinline]] static void* on_heap(std::size_t size, FrameStack* owner) {
        auto* block = static_cast<Header*>(::operator new(header_size + size));
        block->owner = owner;
        block->below = on_heap_mark;
        return reinterpret_cast<std::byte*>(block) + header_size;
    }
    [[gnu::noinline]] static void off_heap(Header* block) noexcept { ::operator delete(block); }

    alignas(std::max_align_t) std::byte bytes_[capacity];
    std::size_t top_ = 0;
    std::uint32_t last_ = 0;
    std::size_t heap_frames_ = 0;
};

template <class T>
class [[nodiscard]] Task {
  public:
    struct promise_type {
        // Every routine's first parameter is the game: its stack holds the frame, and its
        // platform's resume goes on with the routine's caller. The others are not the frame's.
        explicit promise_type(Game& game, ...);

        T value{};
        Platform* platform = nullptr;
        co::coroutine_handle<> caller;  // one that waits on it
        std::exception_ptr error{};

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        // Runs at once, as a call does: most calls end without waiting, and then their caller
        // goes straight on without ever suspending.
        co::suspend_never initial_suspend() noexcept { return {}; }
        // A caller that waits on it goes on once this routine has given control back to the
        // driver's resume, which takes the caller next: no caller runs, nor frees this frame,
        // inside the routine that ended. Not a transfer of control by tail call either:
        // WebAssembly engines need not have those.
        struct Return {
            bool await_ready() noexcept { return false; }
            void await_suspend(co::coroutine_handle<promise_type> me) noexcept {
                const promise_type& p = me.promise();
                if (p.caller) p.platform->hand_on(p.caller);
            }
            void await_resume() noexcept {}
        };
        Return final_suspend() noexcept { return {}; }
        void return_value(T v) { value = v; }
        // Carried up the chain to the driver, as a call would throw it.
        void unhandled_exception() noexcept { error = std::current_exception(); }

        // Not a template, which GCC 12 would pair with no delete and warn of at every routine;
        // hence the C-style rest of the arguments.
        static void* operator new(std::size_t size, Game& game, ...);
        // NOLINTNEXTLINE(misc-new-delete-overloads): every frame comes from the new above
        static void operator delete(void* frame) noexcept { FrameStack::release(frame); }
    };
    using Handle = co::coroutine_handle<promise_type>;

    Task() = default;  // none yet
    Task(Task&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = other.handle_;
            other.handle_ = {};
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Awaited by another routine: a routine that waits takes its caller along.
    bool await_ready() const noexcept { return handle_.done(); }
    void await_suspend(co::coroutine_handle<> caller) noexcept {
        handle_.promise().caller = caller;
    }
    T await_resume() { return result(); }

    // Driven from outside: it has run until its first wait or its end already.
    explicit operator bool() const { return static_cast<bool>(handle_); }
    bool done() const { return handle_.done(); }
    T result() const {
        if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
        return handle_.promise().value;
    }

  private:
    explicit Task(Handle h) : handle_(h) {}
    Handle handle_{};
};

}  // namespace volley
