// A plain RIFF header and little-endian samples, written in blocks.
#include "wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace volley {

namespace {
// Low byte first, and bits above the sixteenth are dropped: 48000 (0xBB80) goes in as 0x80, 0xBB.
void put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
}  // namespace

std::int64_t wav_samples(const SquareSynth& synth, Time end) {
    // A tone still sounding at `end` lengthens the file, and a part of a sample counts as a whole
    // one: 1.00001 s is 48000.48 samples, so 48001.
    const double end_s = std::max(to_seconds(end), synth.last_end_seconds());
    return static_cast<std::int64_t>(std::ceil(end_s * wav_rate_hz));
}

bool write_wav(std::FILE* out, const std::string& name, SquareSynth& synth, Time end,
               std::string& error) {
    const std::int64_t samples = wav_samples(synth, end);
    if (samples > wav_largest_samples) {
        // Never a header that lies about the length: nothing at all instead.
        char hours[32];
        std::snprintf(hours, sizeof hours, "%.1f",
                      static_cast<double>(samples) / wav_rate_hz / 3600);
        error = "cannot write " + name + ": " + hours +
                " hours of sound are more than a WAV file holds (12.4 hours)";
        return false;
    }
    // The limit checked above keeps the 32-bit sums from wrapping: 2147483629 samples make
    // 4294967258 bytes, and adding 36 still fits.
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples * 2);
    std::vector<unsigned char> head;
    head.insert(head.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk's header come before the samples.
    put32(head, 36 + data_bytes);
    head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(head, 16);
    put16(head, 1);  // PCM
    put16(head, 1);  // mono
    put32(head, wav_rate_hz);
    put32(head, wav_rate_hz * 2);
    put16(head, 2);
    put16(head, 16);
    head.insert(head.end(), {'d', 'a', 't', 'a'});
    put32(head, data_bytes);
    // The first failure's reason: the stream's error flag alone no longer tells it at the end.
    const auto put = [&](const unsigned char* data, std::size_t size) {
        // Cleared so that an older error is not reported; a short write that sets no errno reads
        // as EIO.
        errno = 0;
        if (std::fwrite(data, 1, size, out) == size) return true;
        error = "cannot write " + name + ": " + std::strerror(errno ? errno : EIO);
        return false;
    };
    if (!put(head.data(), head.size())) return false;

    constexpr int block = 4096;
    std::vector<float> level(block);
    std::vector<unsigned char> bytes(block * 2);
    for (std::int64_t at = 0; at < samples; at += block) {
        // The last block may be short: 10000 samples go as 4096, 4096 and 1808.
        const int n = static_cast<int>(std::min<std::int64_t>(block, samples - at));
        synth.render(at, n, level.data());
        for (int i = 0; i < n; ++i) {
            // Clamped before scaling, so a loud level flattens instead of wrapping round; -1
            // becomes -32767, stored as 0x01, 0x80.
            const long v = std::lrint(std::clamp(level[i], -1.0f, 1.0f) * 32767.0f);
            bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        }
        if (!put(bytes.data(), static_cast<std::size_t>(n) * 2)) return false;
    }
    // The stream has taken every byte, but buffered ones can still fail at the caller's flush.
    return true;
}

}  // namespace volley
