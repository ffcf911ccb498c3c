// A pool of threads made once and reused for every batched step: each call gives each thread a
// slice of the work, the caller's included, and a thread done with its own takes the rest of
// others' in chunks; the call returns when every item is done, whichever threads did them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace volley_py {

// The most threads a pool takes: far past any core count a process is given, well short of a
// thread limit.
inline constexpr int max_pool_threads = 1024;

// The CPUs this process may run on (sched_getaffinity), at least 1.
int usable_cpus();

class StepPool {
  public:
    // `threads` counts the caller's thread: threads - 1 are started. A thread that cannot start
    // is an Error, with the ones already started stopped.
    explicit StepPool(int threads);
    ~StepPool();
    StepPool(const StepPool&) = delete;
    StepPool& operator=(const StepPool&) = delete;

    int threads() const { return threads_; }
    // Runs job(begin, end) over chunks of [0, n), each of at least `grain` items (fewer threads
    // for a small job: waking one costs more than a few items); rethrows the first chunk's
    // exception. One call at a time, n below 2**32. In a process forked since the last call, the
    // pool's threads are made anew.
    void run(std::size_t n, std::size_t grain,
             const std::function<void(std::size_t, std::size_t)>& job);

  private:
    // A word that threads wait on, and how many of them sleep on it (none: no wake to send).
    // Each on a cache line of its own, away from the words that the working threads write.
    struct alignas(64) Word {
        std::atomic<std::uint32_t> value{0};
        std::atomic<std::uint32_t> sleepers{0};
    };
    // One thread's share: the same items every call, so that a game stays in one core's cache.
    // `next` holds the job's generation above the next item: a thread that comes late, from a job
    // already over, claims nothing of the next one.
    struct alignas(64) Slice {
        std::atomic<std::uint64_t> next{0};
        std::atomic<std::size_t> end{0};
    };
    // Spins for `spin`, then sleeps, until done(word); whether it slept.
    template <typename Done>
    static bool wait_until(Word& word, std::chrono::nanoseconds spin, Done done);
    static void wake(Word& word, int count);

    void start_workers();
    void stop_workers();
    void work(int index);
    void run_slices(int index, std::uint32_t generation);
    bool unclaimed(std::uint32_t generation) const;  // whether a chunk is left to take
    bool run_chunk(Slice& slice, std::uint32_t generation);

    int threads_;
    std::uint32_t pid_;  // the process the workers run in
    std::vector<std::thread> workers_;
    // The job: set before its generation is, and read only by a thread that claimed a chunk of it,
    // which the caller waits for.
    const std::function<void(std::size_t, std::size_t)>* job_ = nullptr;
    std::uint32_t total_ = 0;  // the items of the job
    std::atomic<std::size_t> chunk_{1};
    std::atomic<int> slices_{0};  // of the current job, thread i owning slice i
    std::vector<Slice> slice_;
    Word generation_;  // a new job or the stop, for the waiting workers
    Word done_;        // the items of the current job done, which the caller waits for
    std::atomic<bool> stopping_{false};
    std::mutex failure_lock_;
    std::exception_ptr failure_;
};

}  // namespace volley_py
