// The console through its handles: standard input's bytes come from the reading thread, which
// the loop waits on, so that nothing here waits.
#include <windows.h>

#include "console.h"
#include "stdin_thread.h"

namespace volley {

namespace {
HANDLE standard(DWORD which) {
    return GetStdHandle(which);
}
bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}
}  // namespace

struct RawTerminal::Saved {
    DWORD mode = 0;
};

bool input_is_redirected() {
    // A pipe or a file; the console and the null device (both character devices) are not.
    const DWORD type = GetFileType(standard(STD_INPUT_HANDLE));
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

bool console_is_interactive() {
    return is_console(standard(STD_INPUT_HANDLE)) && is_console(standard(STD_OUTPUT_HANDLE));
}

void write_to_stdout(std::string_view text) {
    HANDLE out = standard(STD_OUTPUT_HANDLE);
    while (!text.empty()) {
        DWORD n = 0;
        if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0)
            return;
        text.remove_prefix(n);
    }
}

RawTerminal::RawTerminal() : saved_(std::make_unique<Saved>()) {
    HANDLE in = standard(STD_INPUT_HANDLE);
    raw_ = GetConsoleMode(in, &saved_->mode);
    if (raw_) {
        // Ctrl+C stays a request to stop (processed input).
        SetConsoleMode(in,
                       saved_->mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
        FlushConsoleInputBuffer(in);
    }
}

RawTerminal::~RawTerminal() {
    if (raw_) SetConsoleMode(standard(STD_INPUT_HANDLE), saved_->mode);
}

bool take_console_bytes() {
    unsigned char bytes[16];
    bool ended = false;
    int error = 0;
    return stdin_thread::take(bytes, sizeof bytes, ended, error) > 0;
}

}  // namespace volley
