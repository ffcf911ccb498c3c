/*
 * Descriptors are filled before their mode is set, and text is flushed at once, so that a failed
 * write shows here and not at exit.
 */
#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system.h"

namespace volley {

ClosedStreams guard_standard_streams() {
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd) closed[fd] = os::fill_if_closed(fd);  // in order: no hole left
    os::binary_standard_streams();
    return {closed[0], closed[1], closed[2]};
}

bool write_standard_output(const char* text, std::string& error) {
    // Cleared so that an older error is not reported; EIO stands in when the failure sets none.
    errno = 0;
    if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    error = std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO);
    return false;
}

}  // namespace volley
