// The temporary file is made in the target's own folder, so that the rename cannot cross file
// systems, and it gets the mode the target has or a new file would get.
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "system.h"

namespace volley {

namespace {

// The folder with its last separator ("" for none), and the name.
std::string folder_of(const std::string& path) {
    const auto slash = os::last_separator(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
    const auto slash = os::last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string OutputFile::failure(int err) const {
    return "cannot write " + path_ + ": " + std::strerror(err);
}

bool OutputFile::open(const std::string& path, std::string& error) {
#ifdef SIGXFSZ
    // Past a file size limit a write fails with EFBIG and is told, instead of the signal ending
    // the program silently with its temporaries left behind.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    discard();
    path_ = path;
    target_ = path;
    if (path == "-") {
        file_ = os::standard_output_copy();
        if (!file_) {
            error = failure(errno);
            return false;
        }
        return true;
    }
    if (path.empty()) {
        error = "cannot write an empty file name";
        return false;
    }
    unsigned mode = os::new_file_mode();
    const os::PathStatus st = os::path_status(path);
    if (st.exists) {
        if (st.directory) {
            error = failure(EISDIR);
            return false;
        }
        if (!st.regular) {  // a device or a pipe: nothing to replace
            file_ = std::fopen(path.c_str(), "wb");
            if (!file_) {
                error = failure(errno);
                return false;
            }
            return true;
        }
        mode = st.mode;
        const std::string real = os::real_path(path);
        if (!real.empty()) target_ = real;  // keep a link, replace its file
    }
    std::string temp = folder_of(target_) + "." + name_of(target_) + ".";
    file_ = os::create_temp_file(temp, mode);
    if (!file_) {
        error = failure(errno);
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
    if (!err && !temp_.empty()) err = os::sync_file(f);
    if (std::fclose(f) != 0 && !err) err = errno;
    if (!err && !temp_.empty()) err = os::replace_file(temp_, target_);
    if (err) {
        if (!temp_.empty()) os::remove_file(temp_);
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
        os::remove_file(temp_);
        temp_.clear();
    }
}

}  // namespace volley
