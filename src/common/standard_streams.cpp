// The lowest free descriptor is the closed one, so opening /dev/null fills exactly that hole.
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace volley {

ClosedStreams guard_standard_streams() {
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed[fd] = true;
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {  // a lower hole was left: cannot happen when filled in order
            dup2(got, fd);
            close(got);
        }
    }
    return {closed[0], closed[1], closed[2]};
}

bool write_standard_output(const char* text, std::string& error) {
    errno = 0;
    if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    error = std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO);
    return false;
}

}  // namespace volley
