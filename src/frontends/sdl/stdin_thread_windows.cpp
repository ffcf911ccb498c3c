// Reads block in their own thread, which may still be in one when the program ends: it is never
// joined, and what it shares with the loop lives as long as the program.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "stdin_thread.h"

namespace volley::stdin_thread {

namespace {

// Far ahead of the game is no use: the reader waits once this much is unread.
constexpr std::size_t ahead_max = 64 * 1024;

struct Shared {
    std::mutex lock;
    std::condition_variable taken;
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    bool ended = false;
    int error = 0;
    HANDLE ready = nullptr;
};

Shared& shared() {
    static auto* s = new Shared;  // never destroyed: the reader may outlive main
    return *s;
}

void read_all(Shared& s) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    unsigned char buffer[4096];
    for (;;) {
        DWORD n = 0;
        const bool ok = ReadFile(in, buffer, sizeof buffer, &n, nullptr);
        const DWORD code = ok ? 0 : GetLastError();
        std::unique_lock held(s.lock);
        if (n > 0) {
            s.bytes.insert(s.bytes.end(), buffer, buffer + n);
        } else if (!ok && code == ERROR_OPERATION_ABORTED) {
            continue;  // a console's stop cancelled it: read on
        } else {
            // A closed pipe is its end as a file's end is; anything else a failure.
            s.ended = true;
            if (!ok && code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) s.error = EIO;
        }
        SetEvent(s.ready);
        if (s.ended) return;
        s.taken.wait(held, [&] { return s.bytes.size() - s.at < ahead_max; });
    }
}

}  // namespace

void* ready_event() {
    static HANDLE event = [] {
        Shared& s = shared();
        s.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread(read_all, std::ref(s)).detach();
        return s.ready;
    }();
    return event;
}

std::size_t take(unsigned char* to, std::size_t size, bool& ended, int& error) {
    ready_event();
    Shared& s = shared();
    std::lock_guard held(s.lock);
    const std::size_t n = std::min(size, s.bytes.size() - s.at);
    std::copy_n(s.bytes.begin() + static_cast<std::ptrdiff_t>(s.at), n, to);
    s.at += n;
    if (s.at == s.bytes.size()) {
        s.bytes.clear();
        s.at = 0;
        if (!s.ended) ResetEvent(s.ready);
    }
    ended = n == 0 && s.ended;
    error = ended ? s.error : 0;
    s.taken.notify_one();
    return n;
}

}  // namespace volley::stdin_thread
