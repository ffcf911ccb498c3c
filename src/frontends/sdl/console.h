// The launching console: whether keys come redirected from standard input, reading its bytes,
// and the fault report's "press any key" on a terminal. Waits give way when the program ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace volley {

// Standard input is a pipe, a regular file or a directory (a terminal or /dev/null is not).
bool input_is_redirected();
// Standard input and standard output are both terminals.
bool console_is_interactive();
void write_to_stdout(std::string_view text);

// Bytes of standard input, one at a time, in large reads.
class InputBytes {
  public:
    // `stop_fd` becomes readable when the program is to end.
    explicit InputBytes(int stop_fd) : stop_fd_(stop_fd) {}
    // The next byte; -1 at the end of input, on an error, or when stopped.
    int next();
    // A byte is at hand: next() will not wait.
    bool buffered() const { return at_ < size_; }
    // The errno of the read that failed, 0 when none did.
    int error() const { return error_; }

  private:
    int stop_fd_;
    int error_ = 0;
    unsigned char buffer_[4096]{};
    std::size_t size_ = 0, at_ = 0;
    bool ended_ = false;
};

// After a short pause: discards pending keys and reads one key in raw mode.
void press_any_key_on_terminal(int stop_fd);

}  // namespace volley
