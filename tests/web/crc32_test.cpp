// The page's CRC-32 (compat/crc32.cpp, for a bundle without zlib) against zlib's: a replay the
// page checks must sum as the native reader's does, whole or in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "crc32.h"

namespace {

std::uint32_t zlib_crc(const std::string& s) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<z_size_t>(s.size())));
}

TEST(PageCrc32Test, SumsAsZlibDoesWholeAndInPieces) {
    std::string noise(70000, '\0');
    std::uint32_t x = 1;
    for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
    const std::vector<std::string> inputs = {"", "123456789", std::string(1, '\xff'), noise};
    for (const std::string& s : inputs) {
        EXPECT_EQ(volley::crc32_of(s.data(), s.size()), zlib_crc(s)) << s.size() << " bytes";
        volley::Crc32 pieces;
        for (std::size_t at = 0; at < s.size(); at += 4099)
            pieces.add(s.data() + at, std::min<std::size_t>(4099, s.size() - at));
        pieces.add(nullptr, 0);  // an empty piece changes nothing
        EXPECT_EQ(pieces.value(), zlib_crc(s)) << s.size() << " bytes in pieces";
    }
    EXPECT_EQ(volley::crc32_of("123456789", 9), 0xCBF43926u);  // the format's check value
}

}  // namespace
