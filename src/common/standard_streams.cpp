// Standard streams guarded at the start, and writes to standard output that tell a failure.
// Shared by volley and volley-sim.
#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system.h"

namespace volley {

namespace {
// Whether the caller closed standard output: its null device then swallows the help unread.
// Set once at the start, before anything is written.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
bool output_was_closed = false;
}  // namespace

ClosedStreams guard_standard_streams() {
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd) closed[fd] = os::fill_if_closed(fd);  // in order: no hole left
    os::binary_standard_streams();
    output_was_closed = closed[1];
    return {closed[0], closed[1], closed[2]};
}

bool write_standard_output(const char* text, std::string& error) {
    if (output_was_closed) {
        error = "cannot write to standard output: it is closed";
        return false;
    }
    errno = 0;
    if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    error = std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO);
    return false;
}

}  // namespace volley
