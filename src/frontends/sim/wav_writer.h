// The speaker over the virtual timeline, as a 48 kHz mono 16-bit WAV file.
#pragma once

#include <string>

#include "square_synth.h"

namespace volley {

inline constexpr int wav_rate_hz = 48'000;

// Renders [0, end) of the timeline; false, with the reason, when the file cannot be written.
bool write_wav(const std::string& path, SquareSynth& synth, Time end, std::string& error);

}  // namespace volley
