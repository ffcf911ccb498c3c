// A file the programs write for the player: built in a temporary file beside its target and put
// in place whole by a rename, so that a stopped or failed run leaves the old file as it was.
#pragma once

#include <cstdio>
#include <string>

namespace volley {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // "-" is standard output; a device or a pipe is written as it is. False with one line.
    bool open(const std::string& path, std::string& error);
    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    bool is_open() const { return file_ != nullptr; }

    // Flushes, syncs and renames the whole file into place; false with one line when any of it
    // (or any earlier write) failed, and then the target is left as it was.
    bool commit(std::string& error);
    // Drops what was written; the target is left as it was.
    void discard();

  private:
    std::string failure(int err) const;

    std::string path_;    // as the player named it
    std::string target_;  // what the rename replaces: the path, or where its link points
    std::string temp_;    // empty when writing straight to the target
    std::FILE* file_ = nullptr;
};

}  // namespace volley
