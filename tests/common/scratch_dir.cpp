// Scratch folders: mkdtemp to make one no other run can share, remove_all to take it away.
#include "scratch_dir.h"

#include <stdlib.h>  // mkdtemp, which <cstdlib> need not declare

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace volley::test {

namespace {

std::string scratch_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string parent = tmpdir && *tmpdir ? tmpdir : "/tmp";
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    return parent;
}

}  // namespace

ScratchDir::ScratchDir() {
    const std::string parent = scratch_parent();
    const std::string pattern = parent + "/volley-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch folder in " + parent + ": " +
                                 std::strerror(errno));
    dir_ = name.data();
}

ScratchDir::~ScratchDir() {
    if (kept_) return;
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    if (error)
        std::fprintf(stderr, "scratch folder %s not removed: %s\n", dir_.c_str(),
                     error.message().c_str());
}

}  // namespace volley::test
