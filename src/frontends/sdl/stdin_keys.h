// Keys redirected to standard input, as the game's key source: each read takes the next byte,
// the end of input ends the game. Never waits: the loop waits for standard input instead.
#pragma once

#include <cstddef>

#include "key_source.h"
#include "stop_signal.h"

namespace volley {

class StdinKeys : public KeySource {
  public:
    explicit StdinKeys(const StopSignal& stop) : stop_(stop) {}

    KeySupply next(Time now) override;
    // Bytes are at hand: a read that was told to wait need not.
    bool buffered() const { return at_ < size_; }
    // The errno of the read that failed, 0 when none did: the game ended there as at the end
    // of input, but that was no end.
    int error() const { return error_; }

    // Texts given one after another before the game is made to yield once, so that a flood of
    // bytes leaves the loop its events.
    static constexpr int burst = 256;

  private:
    enum class Fill : unsigned char { none, bytes, ended };
    // Takes what standard input has without waiting, into buffer_ (size_ set): the system's own.
    Fill fill();

    const StopSignal& stop_;
    int error_ = 0;
    unsigned char buffer_[4096]{};
    std::size_t size_ = 0, at_ = 0;
    bool ended_ = false;
    int given_ = 0;  // texts since the last yield
};

}  // namespace volley
