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
void put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
}  // namespace

bool write_wav(const std::string& path, SquareSynth& synth, Time end, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const double end_s = std::max(to_seconds(end), synth.last_end_seconds());
    const auto samples = static_cast<std::int64_t>(std::ceil(end_s * wav_rate_hz));
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples * 2);
    std::vector<unsigned char> head;
    head.insert(head.end(), {'R', 'I', 'F', 'F'});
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
    std::fwrite(head.data(), 1, head.size(), f);

    constexpr int block = 4096;
    std::vector<float> level(block);
    std::vector<unsigned char> bytes(block * 2);
    for (std::int64_t at = 0; at < samples; at += block) {
        const int n = static_cast<int>(std::min<std::int64_t>(block, samples - at));
        synth.render(at, n, level.data());
        for (int i = 0; i < n; ++i) {
            const long v = std::lrint(std::clamp(level[i], -1.0f, 1.0f) * 32767.0f);
            bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        }
        std::fwrite(bytes.data(), 1, static_cast<std::size_t>(n) * 2, f);
    }
    const bool bad = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || bad) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace volley
