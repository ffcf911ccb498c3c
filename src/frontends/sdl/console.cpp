// Standard input and output through the system calls: the loop polls standard input itself,
// so that nothing here waits.
#include "console.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace volley {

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

struct RawTerminal::Saved {
    termios mode{};
};

RawTerminal::RawTerminal()
    : saved_(std::make_unique<Saved>()), raw_(tcgetattr(STDIN_FILENO, &saved_->mode) == 0) {
    if (raw_) {
        termios t = saved_->mode;
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl+C still ends it
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
}

RawTerminal::~RawTerminal() {
    if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->mode);
}

bool take_console_bytes() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

}  // namespace volley
