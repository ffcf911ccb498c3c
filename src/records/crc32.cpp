// CRC-32 by eight tables of 256 entries, built once at start: eight bytes a step, so that a
// replay of hundreds of megabytes is checked in a fraction of a second.
#include "crc32.h"

#include <array>

namespace volley {

namespace {
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = t[0][t[k - 1][i] & 0xFFu] ^ (t[k - 1][i] >> 8);
    return t;
}
const Tables tables = make_tables();

std::uint32_t step(std::uint32_t c, unsigned char b) {
    return tables[0][(c ^ b) & 0xFFu] ^ (c >> 8);
}
}  // namespace

void Crc32::add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = state_;
    // Bytes are assembled by hand, so that neither alignment nor byte order matters.
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t lo = c ^ (p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                      std::uint32_t{p[3]} << 24);
        c = tables[7][lo & 0xFFu] ^ tables[6][lo >> 8 & 0xFFu] ^ tables[5][lo >> 16 & 0xFFu] ^
            tables[4][lo >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^
            tables[0][p[7]];
    }
    for (; size > 0; --size) c = step(c, *p++);
    state_ = c;
}

std::uint32_t crc32_of(const void* data, std::size_t size) {
    Crc32 c;
    c.add(data, size);
    return c.value();
}

}  // namespace volley
