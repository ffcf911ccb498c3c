// The launching console: whether keys come redirected from standard input, the fault report's
// output, and the terminal as the report's "press any key" reads it.
#pragma once

#include <memory>
#include <string_view>

namespace volley {

// Standard input is a pipe, a regular file or a directory (a terminal or /dev/null is not).
bool input_is_redirected();
// Standard input and standard output are both terminals.
bool console_is_interactive();
void write_to_stdout(std::string_view text);

// Standard input's terminal, while it lives, as the report reads its key: no line editing and
// no echo (Ctrl+C still a signal), whatever was typed before discarded.
class RawTerminal {
  public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

  private:
    struct Saved;  // the system's own record of the terminal's mode
    std::unique_ptr<Saved> saved_;
    bool raw_ = false;
};

// Takes what standard input holds, without waiting when poll said it is readable; false at its
// end, on a hang-up or an error.
bool take_console_bytes();

}  // namespace volley
