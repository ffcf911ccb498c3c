// CRC-32 by a table of 256 entries, built once at start.
// A byte at a time is ample for files of a few kilobytes.
#include "crc32.h"

#include <array>

namespace volley {

namespace {
std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
const std::array<std::uint32_t, 256> table = make_table();
}  // namespace

void Crc32::add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = state_;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    state_ = c;
}

std::uint32_t crc32_of(const void* data, std::size_t size) {
    Crc32 c;
    c.add(data, size);
    return c.value();
}

}  // namespace volley
