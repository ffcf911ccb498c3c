// Signals are read from a signalfd by the loop, so that no work runs in a signal handler and no
// thread of ours waits for them.
#include "stop_signal.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace volley {

StopSignal::~StopSignal() {
    if (waitable_ >= 0) close(static_cast<int>(waitable_));
}

void StopSignal::catch_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closed: end as the window's close does, files whole
    sigaddset(&set, SIGQUIT);
    // Blocked for good: a later signal waits in the descriptor and never ends the program
    // abruptly.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waitable_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (waitable_ < 0)
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // better their default than none
    signal(SIGPIPE, SIG_IGN);  // a closed standard output fails a write, not the program
}

bool StopSignal::take_signals() {
    if (waitable_ < 0) return false;
    bool any = false;
    signalfd_siginfo info{};
    while (read(static_cast<int>(waitable_), &info, sizeof info) ==
           static_cast<ssize_t>(sizeof info))
        any = true;
    if (any) request();
    return any;
}

}  // namespace volley
