// The lowest free descriptor is the closed one, so opening /dev/null fills exactly that hole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "system.h"

namespace volley::os {

std::size_t last_separator(const std::string& path) {
    return path.rfind('/');
}

PathStatus path_status(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
            static_cast<unsigned>(st.st_mode & 07777)};
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::FILE* standard_output_copy() {
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

unsigned new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::FILE* create_temp_file(std::string& stem, unsigned mode) {
    std::string name = stem + "XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    (void)fchmod(fd, static_cast<mode_t>(mode));
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        close(fd);
        unlink(name.c_str());
        errno = err;
        return nullptr;
    }
    stem = name;
    return f;
}

int sync_file(std::FILE* file) {
    return fsync(fileno(file)) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_file(const std::string& path) {
    unlink(path.c_str());
}

int make_folder(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

namespace {

FileIdentity from_stat(const struct stat& st) {
    FileIdentity id;
    if (S_ISCHR(st.st_mode)) return id;  // a terminal or /dev/null: shared freely
    id.comparable = true;
    id.by_id = true;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

}  // namespace

// A file that does not exist yet is known by its folder's real path and its name, so that "x"
// and "./x" are seen to be one.
FileIdentity identify_path(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return from_stat(st);
    FileIdentity id;
    id.comparable = true;
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string real = real_path(folder);
    id.place = real.empty() ? path : real + "/" + name;
    return id;
}

FileIdentity identify_standard_stream(bool output) {
    struct stat st {};
    if (fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) != 0) return {};
    return from_stat(st);
}

int open_for_reading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool fill_if_closed(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {  // a lower hole was left: cannot happen when filled in order
        dup2(got, fd);
        close(got);
    }
    return true;
}

void binary_standard_streams() {}  // bytes are bytes here

// Without SA_RESTART a blocked read of keys returns at the signal.
void catch_stop_requests(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace volley::os
