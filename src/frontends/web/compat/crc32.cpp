// The replay's CRC-32 where there is no zlib to link: the same sum (zip's polynomial, reflected),
// a byte at a time from a table made once at compile time.
#include "crc32.h"

#include <array>

namespace volley {

namespace {

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        made[n] = c;
    }
    return made;
}

constexpr std::array<std::uint32_t, 256> table = crc_table();

}  // namespace

void Crc32::add(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t c = ~value_;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    value_ = ~c;
}

std::uint32_t crc32_of(const void* data, std::size_t size) {
    Crc32 c;
    c.add(data, size);
    return c.value();
}

}  // namespace volley
