// Standard input and output through the system calls, so that a stop can break any wait:
// every blocking read polls the stop's descriptor beside standard input.
#include "console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace volley {

namespace {

// 1: the fd is readable, 0: stopped, -1: failure.
int wait_readable(int fd, int stop_fd, int timeout_ms = -1) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (fds[1].revents) return 0;
        return 1;  // POLLHUP and POLLERR too: the read tells
    }
}

}  // namespace

bool input_is_redirected() {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return false;
    // A directory too: its read fails, and that is told rather than silently ignored.
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

bool console_is_interactive() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

void write_to_stdout(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

int InputBytes::next() {
    if (at_ < size_) return buffer_[at_++];
    if (ended_) return -1;
    for (;;) {
        if (wait_readable(STDIN_FILENO, stop_fd_) != 1) return -1;  // stopped: not the end
        const ssize_t n = read(STDIN_FILENO, buffer_, sizeof buffer_);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (n < 0) error_ = errno;  // not the end of the input: the program must say so
            ended_ = true;
            return -1;
        }
        size_ = static_cast<std::size_t>(n);
        at_ = 1;
        return buffer_[0];
    }
}

void press_any_key_on_terminal(int stop_fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the report's short pause
    termios saved{};
    const bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        termios t = saved;
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl+C still ends it
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    // A hang-up, the end of input or a failed read ends the wait as a key does.
    if (wait_readable(STDIN_FILENO, stop_fd) == 1) {
        unsigned char key[16];
        if (read(STDIN_FILENO, key, sizeof key) > 0) {
            // A key that sends several bytes (an arrow) is one key: take the rest of it too,
            // but not a flood of bytes that never stops.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until &&
                   wait_readable(STDIN_FILENO, stop_fd, 20) == 1 &&
                   read(STDIN_FILENO, key, sizeof key) > 0) {
            }
        }
    }
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace volley
