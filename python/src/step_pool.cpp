// A thread that the kernel puts aside delays only the chunk it holds: the rest of its slice is
// taken by the others. Waiting spins a little first (steps come microseconds apart), then sleeps on
// a futex, so that a pool between steps leaves the processors to the learner.
#include "step_pool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <system_error>

#include "call_lock.h"
#include "handles.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VOLLEY_PAUSE() _mm_pause()
#else
#define VOLLEY_PAUSE() ((void)0)
#endif

namespace volley_py {

namespace {

constexpr auto spin_before_sleep = std::chrono::microseconds(50);
// Chunks a slice is cut into: enough that the quick threads take over a slow one's share.
constexpr std::size_t chunks_per_slice = 8;

// The handles of threads that a fork left behind: never joined nor destroyed, since either would
// wait for, or end the program over, a thread that is not there.
void abandon(std::vector<std::thread>& workers) {
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): kept for good
    static auto* const kept = new std::vector<std::vector<std::thread>>;
    kept->push_back(std::move(workers));
    workers.clear();
}

}  // namespace

template <typename Done>
void StepPool::wait_until(Word& word, Done done) {
    const auto spin_end = std::chrono::steady_clock::now() + spin_before_sleep;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done(word.value.load(std::memory_order_acquire))) return;
            VOLLEY_PAUSE();
        }
        if (std::chrono::steady_clock::now() >= spin_end) break;
    }
    for (;;) {
        // Counted as asleep before the last look, so that a change after it is sure to wake.
        word.sleepers.fetch_add(1, std::memory_order_seq_cst);
        const std::uint32_t seen = word.value.load(std::memory_order_seq_cst);
        if (!done(seen)) sleep_while(word.value, seen);
        word.sleepers.fetch_sub(1, std::memory_order_relaxed);
        if (done(seen)) return;
    }
}

void StepPool::wake(Word& word, int count) {
    if (word.sleepers.load(std::memory_order_seq_cst) != 0) wake_sleepers(word.value, count);
}

int usable_cpus() {
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return std::max(1, count);
        if (errno != EINVAL) break;  // EINVAL: more CPUs than the set holds
    }
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

StepPool::StepPool(int threads)
    : threads_(std::clamp(threads, 1, max_pool_threads)),
      pid_(process_id()),
      slice_(static_cast<std::size_t>(threads_)) {
    start_workers();
}

StepPool::~StepPool() {
    // In a forked child the workers do not exist: joining them would wait for ever.
    if (process_id() == pid_)
        stop_workers();
    else
        abandon(workers_);
}

void StepPool::start_workers() {
    workers_.reserve(static_cast<std::size_t>(threads_ - 1));
    try {
        for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error& e) {
        const std::size_t started = workers_.size();
        stop_workers();
        throw ThreadError("could not start thread " + std::to_string(started + 1) + " of " +
                          std::to_string(threads_ - 1) + " for the environments (" + e.what() +
                          "): ask for fewer threads");
    }
}

void StepPool::stop_workers() {
    stopping_.store(true, std::memory_order_seq_cst);
    generation_.value.fetch_add(1, std::memory_order_seq_cst);
    wake(generation_, INT_MAX);
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    stopping_.store(false);
}

bool StepPool::run_chunk(Slice& slice) {
    const std::size_t begin = slice.next.fetch_add(chunk_, std::memory_order_relaxed);
    if (begin >= slice.end) return false;
    try {
        (*job_)(begin, std::min(slice.end, begin + chunk_));
    } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock_);
        if (!failure_) failure_ = std::current_exception();
    }
    return true;
}

void StepPool::run_slices(int index) {
    if (index >= slices_) return;
    for (int k = 0; k < slices_; ++k) {
        Slice& slice = slice_[static_cast<std::size_t>((index + k) % slices_)];
        while (run_chunk(slice)) {
        }
    }
}

void StepPool::work(int index) {
    std::uint32_t seen = 0;
    for (;;) {
        wait_until(generation_, [&](std::uint32_t g) { return g != seen; });
        seen = generation_.value.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_seq_cst)) return;
        // Busy first, then the look at open_: the caller closes first, then waits for no one busy.
        busy_.value.fetch_add(1, std::memory_order_seq_cst);
        if (open_.load(std::memory_order_seq_cst)) run_slices(index);
        if (busy_.value.fetch_sub(1, std::memory_order_seq_cst) == 1) wake(busy_, 1);
    }
}

void StepPool::run(std::size_t n, std::size_t grain,
                   const std::function<void(std::size_t, std::size_t)>& job) {
    if (n == 0) return;
    if (process_id() != pid_) {
        // A forked child: the old workers are not here, and their pool's words are not to be
        // trusted. Their handles are abandoned, never joined.
        abandon(workers_);
        for (Word* word : {&generation_, &busy_}) {
            word->value.store(0);
            word->sleepers.store(0);
        }
        open_.store(false);
        stopping_.store(false);
        pid_ = process_id();
        start_workers();
    }
    const std::size_t most = std::max<std::size_t>(1, n / std::max<std::size_t>(1, grain));
    const int slices = static_cast<int>(std::min(most, static_cast<std::size_t>(threads_)));
    if (workers_.empty() || slices == 1) {
        job(0, n);
        return;
    }
    const auto count = static_cast<std::size_t>(slices);
    for (std::size_t i = 0; i < count; ++i) {
        slice_[i].next.store(n * i / count, std::memory_order_relaxed);
        slice_[i].end = n * (i + 1) / count;
    }
    chunk_ = std::max<std::size_t>(1, n / count / chunks_per_slice);
    slices_ = slices;
    job_ = &job;
    failure_ = nullptr;
    open_.store(true, std::memory_order_seq_cst);
    generation_.value.fetch_add(1, std::memory_order_seq_cst);
    // Only the sleepers that own a slice are woken.
    wake(generation_, slices - 1);
    run_slices(0);
    open_.store(false, std::memory_order_seq_cst);
    wait_until(busy_, [](std::uint32_t b) { return b == 0; });
    job_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace volley_py
