// The stop's flag and descriptor; signals are taken by sigwait on a thread of their own, so
// that no work runs in a signal handler.
#include "stop_signal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

namespace volley {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) close(fd_);
}

void StopSignal::request() {
    if (requested_.exchange(true, std::memory_order_acq_rel)) return;
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) listener();
}

void StopSignal::catch_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closed: end as the window's close does, files whole
    sigaddset(&set, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([this, set] {
        int sig = 0;
        // Every later signal is taken too, so that none ends the program abruptly.
        while (sigwait(&set, &sig) == 0) request();
    }).detach();
}

}  // namespace volley
