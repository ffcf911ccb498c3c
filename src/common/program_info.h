// What volley and volley-sim say of themselves alike: their version and the status of a command
// line they cannot take.
#pragma once

#ifndef VOLLEY_VERSION
#define VOLLEY_VERSION "0"  // set by the build from the project's version
#endif

namespace volley {

inline constexpr const char* program_version = VOLLEY_VERSION;
inline constexpr int exit_usage = 2;  // bad options, unreadable or malformed files

}  // namespace volley
