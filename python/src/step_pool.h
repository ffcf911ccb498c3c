// A pool of threads made once and reused for every batched step: each call gives each thread a
// slice of the work, the caller's included, and a thread done with its own takes the rest of
// others' in chunks; the call returns when every item is done, whichever threads did them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace volley_py {

// The most threads a pool takes: far past any core count a process is given, well short of a
// thread limit.
inline constexpr int max_pool_threads = 1024;

// A job over a range of items: the caller's callable, referred to and never copied, so that
// handing one over allocates nothing (a std::function holding a lambda of many references does).
class JobRef {
  public:
    // Taken wherever a job is, from the lambda as it stands.
    template <typename Job>
    // NOLINTNEXTLINE(google-explicit-constructor)
    JobRef(const Job& job)  // cppcheck-suppress noExplicitConstructor
        : object_(&job), call_([](const void* o, std::size_t begin, std::size_t end) {
              (*static_cast<const Job*>(o))(begin, end);
          }) {}
    void operator()(std::size_t begin, std::size_t end) const { call_(object_, begin, end); }

  private:
    const void* object_;
    void (*call_)(const void*, std::size_t, std::size_t);
};

// The CPUs this process may run on (sched_getaffinity), at least 1.
int usable_cpus();

// How many threads a job takes, found by measuring: the time an item takes with each of a few
// counts (1, 2, 4, ... and all), over spans of a few milliseconds of jobs, the fastest kept and the
// others tried again now and then, since the machine's load changes which is fastest. On an
// idle machine all threads win; beside busy processes, a thread put aside mid-chunk holds up the
// whole job, and fewer threads may finish sooner.
class ThreadTuner {
  public:
    explicit ThreadTuner(int threads);
    int threads() const { return counts_[current_]; }
    // A job of `items` took `took` with threads() threads.
    void record(std::size_t items, std::chrono::nanoseconds took);

  private:
    std::vector<int> counts_;
    struct Samples {
        std::array<double, 3> span{};  // nanoseconds an item over each of the last spans, 0: none
        std::size_t next = 0;
    };
    std::vector<Samples> samples_;  // for each count
    std::vector<double> cost_;      // nanoseconds an item for each count, 0 while unknown
    std::size_t current_;
    double span_ns_ = 0;
    std::size_t span_items_ = 0;
    unsigned spans_ = 0;
    std::size_t tried_ = 0;  // the count tried again last
    bool settling_ = false;  // the next job is the first with a new count
};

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
    // for a small job: waking one costs more than a few items), on as many threads as the tuner
    // finds fastest (`tune`: the job is the kind that it times); rethrows the first chunk's
    // exception. One call at a time, n below 2**32. In a process forked since the last call, the
    // pool's threads are made anew.
    void run(std::size_t n, std::size_t grain, JobRef job, bool tune = false);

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
    // Wakes up to `count` sleepers for the job, within the wakes its slices call for.
    void wake_some(int count);

    void run_on_workers(std::size_t n, int slices, JobRef job);
    void start_workers();
    void stop_workers();
    void work(int index);
    void run_slices(int index, std::uint32_t generation);
    bool unclaimed(std::uint32_t generation) const;  // whether a chunk is left to take
    bool run_chunk(Slice& slice, std::uint32_t generation);

    int threads_;
    ThreadTuner tuner_;
    std::uint32_t pid_;  // the process the workers run in
    std::vector<std::thread> workers_;
    // The job: set before its generation is, and read only by a thread that claimed a chunk of it,
    // which the caller waits for.
    const JobRef* job_ = nullptr;
    std::uint32_t total_ = 0;  // the items of the job
    std::atomic<std::size_t> chunk_{1};
    std::atomic<int> slices_{0};  // of the current job, thread i owning slice i
    std::vector<Slice> slice_;
    std::atomic<int> seats_{0};       // workers that may still join the job
    std::atomic<int> wakes_left_{0};  // sleepers that may still be woken for it
    Word generation_;                 // a new job or the stop, for the waiting workers
    Word done_;  // the items of the current job done, which the caller waits for
    std::atomic<bool> stopping_{false};
    std::mutex failure_lock_;
    std::exception_ptr failure_;
};

}  // namespace volley_py
