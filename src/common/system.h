// What the programs ask of the operating system beside standard C++: files put in place, file
// identities, descriptors and stop requests. One implementation for POSIX (system_posix.cpp) and
// one for Windows (system_windows.cpp); everything else is written once over these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace volley::os {

// Where the folder part of a path ends: its last separator, npos when it has none.
std::size_t last_separator(const std::string& path);

struct PathStatus {
    bool exists = false;
    bool directory = false;
    bool regular = false;  // false for a device or a pipe: written as it is
    unsigned mode = 0;     // the permission bits, where the system has them
};
PathStatus path_status(const std::string& path);

// The file a path names once every link is followed; empty when it cannot be found.
std::string real_path(const std::string& path);

// A stream of its own on standard output's file, binary; null with errno set.
std::FILE* standard_output_copy();

// The permission bits a new file gets.
unsigned new_file_mode();

// A new file whose name is `stem` plus a few characters, opened for binary writing with `mode`;
// `stem` becomes its name. Null with errno set.
std::FILE* create_temp_file(std::string& stem, unsigned mode);

// The file's data on disk: 0, or the error number.
int sync_file(std::FILE* file);

// `from` takes the place of `to`, replacing it in one step: 0, or the error number.
int replace_file(const std::string& from, const std::string& to);

void remove_file(const std::string& path);

// A new folder, for its owner alone where the system has owners: 0, or the error number (EEXIST
// when something of that name is there).
int make_folder(const std::string& path);

// Which file a path or a standard stream is: two with equal identities are one file.
struct FileIdentity {
    bool comparable = false;  // false for terminals and the null device: anyone's to share
    bool by_id = false;       // an existing file, known by its volume and number
    std::uint64_t volume = 0, number = 0;
    std::string place;  // a file not there yet: its folder's real path and its name
};
FileIdentity identify_path(const std::string& path);
FileIdentity identify_standard_stream(bool output);

// A descriptor open for reading bytes as they are, kept from programs started later; -1 with
// errno set.
int open_for_reading(const std::string& path);

// Whether standard descriptor `fd` (0..2) was closed by whoever started the program; a closed
// one is opened on the null device, so that no file opened later takes its place.
bool fill_if_closed(int fd);

// Standard input and output pass bytes as they are (no line-end translation, no end at 0x1A).
void binary_standard_streams();

// Ctrl+C and the other requests to stop call `handler` (with a number that is not 0) and do not
// end the program; a reader that goes away fails a write instead of ending it.
void catch_stop_requests(void (*handler)(int));

}  // namespace volley::os
