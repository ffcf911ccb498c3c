// A key text as the keyboard gives it: empty, one character, or code 0 and a scan code.
// Compared whole, byte for byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace volley {

struct KeyText {
    std::uint8_t size = 0;
    std::uint8_t bytes[2] = {0, 0};

    static constexpr KeyText character(std::uint8_t code) { return KeyText{1, {code, 0}}; }
    static constexpr KeyText extended(std::uint8_t scan) { return KeyText{2, {0, scan}}; }

    constexpr bool empty() const { return size == 0; }
    constexpr bool is(char c) const {
        return size == 1 && bytes[0] == static_cast<std::uint8_t>(c);
    }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes), size}; }
    // Unused bytes are always 0, so a plain comparison is a whole-text comparison.
    friend constexpr bool operator==(const KeyText&, const KeyText&) = default;
};

}  // namespace volley
