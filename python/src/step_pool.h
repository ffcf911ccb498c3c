// A pool of threads made once and reused for every batched step: each call gives each thread a
// slice of the work, the caller's included, and a thread done with its own takes the rest of
// others' in chunks; the call returns when all are done.
#pragma once

#include <atomic>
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
    // exception. One call at a time. In a process forked since the last call, the pool's
    // threads are made anew.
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
    struct alignas(64) Slice {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };
    template <typename Done>
    static void wait_until(Word& word, Done done);
    static void wake(Word& word, int count);

    void start_workers();
    void stop_workers();
    void work(int index);
    void run_slices(int index);
    bool run_chunk(Slice& slice);

    int threads_;
    std::uint32_t pid_;  // the process the workers run in
    std::vector<std::thread> workers_;
    const std::function<void(std::size_t, std::size_t)>* job_ = nullptr;
    std::size_t chunk_ = 1;
    int slices_ = 0;  // of the current job, thread i owning slice i
    std::vector<Slice> slice_;
    Word generation_;                            // a new job or the stop, for the waiting workers
    Word busy_;                                  // workers inside the current job
    alignas(64) std::atomic<bool> open_{false};  // the job may still be joined
    std::atomic<bool> stopping_{false};
    std::mutex failure_lock_;
    std::exception_ptr failure_;
};

}  // namespace volley_py
