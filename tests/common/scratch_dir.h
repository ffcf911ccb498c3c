// A fresh folder for one test's files under $TMPDIR (or /tmp), removed with all it holds when
// the test is done with it, so that a failed or interrupted assertion leaves nothing behind.
#pragma once

#include <string>

namespace volley::test {

class ScratchDir {
  public:
    // Throws std::runtime_error when no folder can be made.
    ScratchDir();
    // Never throws: a folder that cannot be removed is named on standard error.
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + '/' + name; }

    // Leaves the folder for a look after a failure; gives its path, for the failure's message.
    const std::string& keep() {
        kept_ = true;
        return dir_;
    }

  private:
    std::string dir_;
    bool kept_ = false;
};

}  // namespace volley::test
