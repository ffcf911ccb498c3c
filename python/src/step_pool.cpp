// A thread that the kernel puts aside delays only the chunk it holds: the rest of its slice is
// taken by the others, and the caller waits for items, not threads, so that one that wakes late
// (or never, in time) holds up nothing. Waiting spins a little first (steps come microseconds
// apart), then sleeps on a futex, so that a pool between steps leaves the processors to the
// learner.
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
// Tells the processor that this is a spin loop, which saves power and eases the load on a sibling
// thread.
#define VOLLEY_PAUSE() _mm_pause()
#else
#define VOLLEY_PAUSE() ((void)0)
#endif

namespace volley_py {

namespace {

constexpr std::chrono::nanoseconds spin_before_sleep = std::chrono::microseconds(50);
// The span of jobs that the tuner times each count of threads over: long enough to take in the
// kernel's putting threads aside, short enough to follow a load that changes.
constexpr double tuning_span_ns = 8e6;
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
bool StepPool::wait_until(Word& word, std::chrono::nanoseconds spin, Done done) {
    const auto spin_end = std::chrono::steady_clock::now() + spin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done(word.value.load(std::memory_order_acquire))) return false;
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
        if (done(word.value.load(std::memory_order_acquire))) return true;
    }
}

void StepPool::wake(Word& word, int count) {
    if (word.sleepers.load(std::memory_order_seq_cst) != 0) wake_sleepers(word.value, count);
}

void StepPool::wake_some(int count) {
    const int left = wakes_left_.fetch_sub(count, std::memory_order_relaxed);
    if (left > 0) wake(generation_, std::min(count, left));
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

ThreadTuner::ThreadTuner(int threads) {
    for (int c = 1; c < threads; c *= 2) counts_.push_back(c);
    counts_.push_back(threads);
    cost_.assign(counts_.size(), 0);
    samples_.assign(counts_.size(), Samples{});
    current_ = counts_.size() - 1;  // all of them first, as on an idle machine
}

void ThreadTuner::record(std::size_t items, std::chrono::nanoseconds took) {
    if (settling_) {
        // The first job with a new count moves the games to the caches of other threads, which
        // the ones after it do not pay.
        settling_ = false;
        return;
    }
    span_ns_ += static_cast<double>(took.count());
    span_items_ += items;
    if (span_ns_ < tuning_span_ns) return;
    // A count's cost is the least of its last few spans: beside busy processes a span is slowed
    // by threads put aside, never sped up, so that one unlucky span does not rule a count out
    // until it is tried again; the window is short enough to follow a load that grows.
    Samples& kept = samples_[current_];
    kept.span[kept.next] = span_ns_ / static_cast<double>(span_items_);
    kept.next = (kept.next + 1) % kept.span.size();
    cost_[current_] = 0;
    for (const double c : kept.span)
        if (c != 0 && (cost_[current_] == 0 || c < cost_[current_])) cost_[current_] = c;
    span_ns_ = 0;
    span_items_ = 0;
    ++spans_;
    std::size_t best = current_;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        if (cost_[i] != 0 && cost_[i] < cost_[best]) best = i;
    // Every count is timed once, then each again in turn every few spans: the fastest need not be
    // next to the one that was (one thread, with no hand-off at all, may beat two far more than
    // two beat four).
    const std::size_t was = current_;
    const auto unknown = std::find(cost_.begin(), cost_.end(), 0.0);
    if (unknown != cost_.end()) {
        current_ = static_cast<std::size_t>(unknown - cost_.begin());
    } else if (spans_ % 16 == 0) {
        tried_ = (tried_ + 1) % counts_.size();
        current_ = tried_;
    } else {
        current_ = best;
    }
    settling_ = current_ != was;
}

StepPool::StepPool(int threads)
    : threads_(std::clamp(threads, 1, max_pool_threads)),
      tuner_(threads_),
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

bool StepPool::run_chunk(Slice& slice, std::uint32_t generation) {
    std::uint64_t next = slice.next.load(std::memory_order_acquire);
    std::size_t begin = 0, end = 0;
    for (;;) {
        if (next >> 32 != generation) return false;  // a job over, or not yet begun
        begin = static_cast<std::uint32_t>(next);
        const std::size_t last = slice.end.load(std::memory_order_relaxed);
        if (begin >= last) return false;
        const std::size_t chunk = chunk_.load(std::memory_order_relaxed);
        end = std::min(last, begin + chunk);
        if (slice.next.compare_exchange_weak(next, next + (end - begin), std::memory_order_acquire))
            break;
    }
    const std::uint32_t total = total_;  // read while the job is surely this one
    try {
        (*job_)(begin, end);
    } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock_);
        if (!failure_) failure_ = std::current_exception();
    }
    const auto count = static_cast<std::uint32_t>(end - begin);
    // The last items done wake the caller, if it sleeps.
    if (done_.value.fetch_add(count, std::memory_order_acq_rel) + count == total) wake(done_, 1);
    return true;
}

void StepPool::run_slices(int index, std::uint32_t generation) {
    const int slices = slices_.load(std::memory_order_relaxed);
    if (slices <= 0) return;
    // Its own slice first, then the others' leftovers.
    for (int k = 0; k < slices; ++k) {
        Slice& slice = slice_[static_cast<std::size_t>((index + k) % slices)];
        while (run_chunk(slice, generation)) {
        }
    }
}

bool StepPool::unclaimed(std::uint32_t generation) const {
    const int slices = slices_.load(std::memory_order_relaxed);
    for (int i = 0; i < slices; ++i) {
        const Slice& slice = slice_[static_cast<std::size_t>(i)];
        const std::uint64_t next = slice.next.load(std::memory_order_relaxed);
        if (next >> 32 == generation &&
            static_cast<std::uint32_t>(next) < slice.end.load(std::memory_order_relaxed))
            return true;
    }
    return false;
}

void StepPool::work(int index) {
    std::uint32_t seen = 0;
    for (;;) {
        const bool slept =
            wait_until(generation_, spin_before_sleep, [&](std::uint32_t g) { return g != seen; });
        seen = generation_.value.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_seq_cst)) return;
        // As many threads as the job has slices take part, whichever come first.
        if (seats_.fetch_sub(1, std::memory_order_relaxed) <= 0) continue;
        // The wakes spread as a tree: each thread woken wakes two more while work is left, so
        // the caller's one call does not wake every thread in turn.
        if (slept && unclaimed(seen)) wake_some(2);
        run_slices(index, seen);
    }
}

void StepPool::run(std::size_t n, std::size_t grain, JobRef job, bool tune) {
    if (n == 0) return;
    if (process_id() != pid_) {
        // A forked child: the old workers are not here, and their pool's words are not to be
        // trusted. Their handles are abandoned, never joined.
        abandon(workers_);
        for (Word* word : {&generation_, &done_}) {
            word->value.store(0);
            word->sleepers.store(0);
        }
        for (Slice& slice : slice_) slice.next.store(0);
        stopping_.store(false);
        pid_ = process_id();
        start_workers();
    }
    const std::size_t most = std::max<std::size_t>(1, n / std::max<std::size_t>(1, grain));
    const int slices = static_cast<int>(
        std::min(most, static_cast<std::size_t>(tune ? tuner_.threads() : threads_)));
    // Only a job the tuner learns from reads the clock: one too small to share runs here with
    // none read.
    const bool timed = tune && most > 1 && !workers_.empty();
    const auto start =
        timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (workers_.empty() || slices == 1)
        job(0, n);
    else
        run_on_workers(n, slices, job);
    if (timed) tuner_.record(n, std::chrono::steady_clock::now() - start);
}

void StepPool::run_on_workers(std::size_t n, int slices, JobRef job) {
    // Every claim of the last job is over (its items all done), so nothing reads these now.
    const std::uint32_t generation = generation_.value.load(std::memory_order_relaxed) + 1;
    const auto count = static_cast<std::size_t>(slices);
    job_ = &job;
    failure_ = nullptr;
    total_ = static_cast<std::uint32_t>(n);
    done_.value.store(0, std::memory_order_relaxed);
    chunk_.store(std::max<std::size_t>(1, n / count / chunks_per_slice), std::memory_order_relaxed);
    slices_.store(slices, std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        slice_[i].end.store(n * (i + 1) / count, std::memory_order_relaxed);
        slice_[i].next.store(std::uint64_t{generation} << 32 | (n * i / count),
                             std::memory_order_release);
    }
    seats_.store(slices - 1, std::memory_order_relaxed);
    wakes_left_.store(slices - 1, std::memory_order_relaxed);
    generation_.value.store(generation, std::memory_order_seq_cst);
    // Those awake take their slices at once; two sleepers are woken, and they wake the others.
    wake_some(2);
    run_slices(0, generation);
    // Only items that another thread holds are left: wait for them, not for threads that came
    // too late to take any.
    wait_until(done_, spin_before_sleep, [this](std::uint32_t d) { return d == total_; });
    job_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace volley_py
