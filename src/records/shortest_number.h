// The trace's numbers: the shortest decimal that reads back as exactly the same double, from
// std::to_chars where the library has it for floating point, else from the page's own printer.
#pragma once

#include <charconv>
#include <string>

#if !defined(__cpp_lib_to_chars)
// Debian's Emscripten: its libc++ has no to_chars for floating point (src/frontends/web/compat).
#include "shortest_double.h"
#endif

namespace volley {

// Appends `value` as std::to_chars(first, last, value) writes it.
inline void write_shortest(std::string& out, double value) {
    char text[32];  // the longest, "-2.2250738585072014e-308", takes 24
#if defined(__cpp_lib_to_chars)
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
#else
    out.append(text, compat::write_shortest_double(text, text + sizeof text, value));
#endif
}

}  // namespace volley
