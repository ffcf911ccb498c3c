// A pool of threads made once and reused for every batched step: each call hands each thread one
// slice of the work, the caller's thread included, and returns when every slice is done.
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

class StepPool {
  public:
    // `threads` counts the caller's thread: threads - 1 are started.
    explicit StepPool(int threads);
    ~StepPool();
    StepPool(const StepPool&) = delete;
    StepPool& operator=(const StepPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Runs job(begin, end) over slices of [0, n); rethrows the first slice's exception.
    void run(std::size_t n, const std::function<void(std::size_t, std::size_t)>& job);

  private:
    void work(int index);
    void run_slice(int index);

    std::vector<std::thread> workers_;
    const std::function<void(std::size_t, std::size_t)>* job_ = nullptr;
    std::size_t n_ = 0;
    int slices_ = 0;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<bool> stopping_{false};
    std::mutex failure_lock_;
    std::exception_ptr failure_;
};

}  // namespace volley_py
