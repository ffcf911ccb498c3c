// What a pad's controls give as keys: the PC's typematic for a held direction, one key a push
// for the buttons, and taps that fall between two looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamepad.h"

namespace volley {
namespace {

// The keys of looks every millisecond over [from_ms, to_ms), the controls held as `held` says.
std::string keys_over(PadKeys& pad, int from_ms, int to_ms, unsigned held, unsigned pressed = 0) {
    std::vector<KeyText> keys;
    for (int ms = from_ms; ms < to_ms; ++ms) {
        pad.look(std::int64_t{ms} * 1000, held, ms == from_ms ? pressed : 0, keys);
    }
    std::string out;
    for (const KeyText& k : keys) out += static_cast<char>(k.bytes[0]);
    return out;
}

TEST(PadKeysTest, EachControlGivesItsKey) {
    struct Case {
        unsigned control;
        char key;
    };
    for (const Case c : {Case{pad_up, 'q'}, Case{pad_down, 'a'}, Case{pad_serve, ' '},
                         Case{pad_escape, 27}, Case{pad_quit, 31}}) {
        PadKeys pad;
        EXPECT_EQ(keys_over(pad, 0, 10, c.control, c.control), std::string(1, c.key))
            << "control " << c.control;
    }
}

TEST(PadKeysTest, AHeldDirectionRepeatsAsAHeldKey) {
    PadKeys pad;
    // At once, then at 500 ms, then every 1/10.9 s: 500, 591.7, 683.5, 775.2, 866.9, 958.7 ms.
    EXPECT_EQ(keys_over(pad, 0, 500, pad_down), "a");
    EXPECT_EQ(keys_over(pad, 500, 1000, pad_down), "aaaaaa");
    // Let go and held again: the delay starts over.
    EXPECT_EQ(keys_over(pad, 1000, 1001, 0), "");
    EXPECT_EQ(keys_over(pad, 1001, 1500, pad_up | pad_down), "qa");
}

TEST(PadKeysTest, AButtonHeldGivesOneKeyAPush) {
    PadKeys pad;
    EXPECT_EQ(keys_over(pad, 0, 2000, pad_serve | pad_escape, pad_serve), " ");
    EXPECT_EQ(keys_over(pad, 2000, 2001, pad_serve | pad_escape, pad_serve), " ");
}

TEST(PadKeysTest, ATapBetweenTwoLooksCounts) {
    PadKeys pad;
    EXPECT_EQ(keys_over(pad, 0, 600, 0, pad_down | pad_quit), std::string("a\x1f"));
}

}  // namespace
}  // namespace volley
