// Waiting spins a little first: batched steps come microseconds apart, and a sleep and wake-up
// through the kernel would cost more than the step itself.
#include "step_pool.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Tells the processor that this is a spin loop, which saves power and eases the load on a sibling
// thread.
#define VOLLEY_PAUSE() _mm_pause()
#else
#define VOLLEY_PAUSE() ((void)0)
#endif

namespace volley_py {

namespace {

// Looks at the value before the thread goes to sleep in the kernel.
constexpr int spins_before_sleep = 4000;

// Waits until `value` differs from `old`.
void wait_change(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    for (int i = 0; i < spins_before_sleep; ++i) {
        if (value.load(std::memory_order_acquire) != old) return;
        VOLLEY_PAUSE();
    }
    while (value.load(std::memory_order_acquire) == old) value.wait(old, std::memory_order_acquire);
}

}  // namespace

// Slice 0 is the caller's, so workers count from 1: threads = 4 starts workers 1, 2 and 3.
StepPool::StepPool(int threads) {
    if (threads < 1) threads = 1;
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
}

StepPool::~StepPool() {
    // Set before the generation changes, so that a woken worker sees it and leaves instead of
    // running a slice.
    stopping_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void StepPool::run_slice(int index) {
    // With fewer items than threads, the extra workers have no slice but still count down in
    // work().
    if (index >= slices_) return;
    // Rounded down at both ends, so slices meet without gaps: 10 items in 4 slices give 0-2, 2-5,
    // 5-7 and 7-10.
    const std::size_t begin =
        n_ * static_cast<std::size_t>(index) / static_cast<std::size_t>(slices_);
    const std::size_t end =
        n_ * static_cast<std::size_t>(index + 1) / static_cast<std::size_t>(slices_);
    try {
        (*job_)(begin, end);
    } catch (...) {
        // Kept for run() to rethrow, since an exception leaving a thread's function would end the
        // process.
        const std::lock_guard<std::mutex> hold(failure_lock_);
        if (!failure_) failure_ = std::current_exception();
    }
}

void StepPool::work(int index) {
    // Equals generation_'s first value, so a worker that starts late still notices the first run.
    std::uint32_t seen = 0;
    for (;;) {
        wait_change(generation_, seen);
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire)) return;
        run_slice(index);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}

void StepPool::run(std::size_t n, const std::function<void(std::size_t, std::size_t)>& job) {
    if (n == 0) return;
    const int slices =
        static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(threads())));
    // One slice needs no worker to be woken.
    if (slices == 1) {
        job(0, n);
        return;
    }
    job_ = &job;
    n_ = n;
    slices_ = slices;
    failure_ = nullptr;
    // Counts every worker, not every slice, so none is still in this run when the next begins.
    pending_.store(static_cast<std::uint32_t>(workers_.size()), std::memory_order_release);
    // Publishes the plain fields above, so they must be written first.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    run_slice(0);
    for (;;) {
        const std::uint32_t left = pending_.load(std::memory_order_acquire);
        if (left == 0) break;
        wait_change(pending_, left);
    }
    job_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace volley_py
