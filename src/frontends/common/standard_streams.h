// Standard streams that the caller closed, reopened on /dev/null before anything else is opened.
// Shared by volley and volley-sim.
#pragma once

namespace volley {

struct ClosedStreams {
    bool in = false, out = false, err = false;
};

// A closed standard stream gets /dev/null, so that no file opened later takes its descriptor and
// receives what was meant for the stream. Tells which ones were closed.
ClosedStreams guard_standard_streams();

}  // namespace volley
