// The speaker over the virtual timeline, as a 48 kHz mono 16-bit WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "square_synth.h"

namespace volley {

inline constexpr int wav_rate_hz = 48'000;

// The most sound a WAV file holds: its sizes are 32-bit.
inline constexpr std::int64_t wav_largest_samples = (0xFFFF'FFFFll - 36) / 2;

// The samples that [0, end) of the timeline takes, the last tone's end included.
std::int64_t wav_samples(const SquareSynth& synth, Time end);

// Renders [0, end) of the timeline into `out` (the caller flushes and closes it); false, with
// one line after "cannot write `name`", when the sound is longer than a WAV file holds.
bool write_wav(std::FILE* out, const std::string& name, SquareSynth& synth, Time end,
               std::string& error);

}  // namespace volley
