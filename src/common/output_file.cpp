// The temporary file is made in the target's own folder, so that the rename cannot cross file
// systems, and it gets the mode the target has or a new file would get.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace volley {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string OutputFile::failure(int err) const {
    return "cannot write " + path_ + ": " + std::strerror(err);
}

bool OutputFile::open(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    target_ = path;
    if (path == "-") {
        const int fd = dup(STDOUT_FILENO);
        file_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!file_) {
            error = failure(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        return true;
    }
    if (path.empty()) {
        error = "cannot write an empty file name";
        return false;
    }
    mode_t mode = new_file_mode();
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = failure(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {  // a device or a pipe: nothing to replace
            file_ = std::fopen(path.c_str(), "wb");
            if (!file_) {
                error = failure(errno);
                return false;
            }
            return true;
        }
        mode = st.st_mode & 07777;
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) target_ = resolved;  // keep a link, replace its file
    }
    std::string temp = folder_of(target_) + "/." + name_of(target_) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = failure(errno);
        return false;
    }
    (void)fchmod(fd, mode);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        error = failure(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    temp_ = temp;
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (!file_) {
        error = "cannot write " + path_;
        return false;
    }
    std::FILE* f = file_;
    file_ = nullptr;
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    if (!err && std::ferror(f)) err = EIO;
    // The data on disk before the name points at it: a crash leaves the old file or the new one.
    if (!err && !temp_.empty() && fsync(fileno(f)) != 0) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    if (!err && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err) {
        if (!temp_.empty()) unlink(temp_.c_str());
        temp_.clear();
        error = failure(err);
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace volley
