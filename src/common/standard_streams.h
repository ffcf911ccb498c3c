// Standard streams that the caller closed, reopened on /dev/null before anything else is opened.
// Shared by volley and volley-sim.
#pragma once

#include <string>

namespace volley {

struct ClosedStreams {
    bool in = false, out = false, err = false;
};

// A closed standard stream gets the null device, so that no file opened later takes its
// descriptor and receives what was meant for the stream; standard input and output pass bytes
// as they are. Tells which ones were closed.
ClosedStreams guard_standard_streams();

// Writes `text` (may be empty) to standard output and flushes it: false, with one line after the
// program's name in `error`, when it could not be written. A failed write is an error, and so is
// a standard output that guard_standard_streams found closed: the text would reach no one.
bool write_standard_output(const char* text, std::string& error);

}  // namespace volley
