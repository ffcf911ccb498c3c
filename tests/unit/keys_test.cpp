// The keyboard: the 15-key buffer, read_key on the console (never waiting) and on redirected
// input (one byte a call, the end of input an ordinary end of the program).
#include <gtest/gtest.h>

#include "fake_host.h"

namespace volley::test {
namespace {

TEST(KeyQueue, KeepsFifteenKeysOldestFirstAndDropsTheRest) {
    KeyQueue q;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(q.push(KeyText::character('a' + i))) << i;
    // The sixteenth push reports failure and costs no older key: the pops that follow still give
    // 'a' to 'o' and then the empty text.
    EXPECT_FALSE(q.push(key('z')));
    EXPECT_EQ(q.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(q.pop(), KeyText::character('a' + i)) << i;
    EXPECT_TRUE(q.pop().empty());
    EXPECT_FALSE(q.has_key());
}

TEST(KeyQueue, OrderHoldsAcrossManyRoundsOfTheRing) {
    KeyQueue q;
    int next_in = 0, next_out = 0;
    // Each round pushes 1 + round % 13 keys and pops down to round % 3, so the queue's start keeps
    // shifting. Round 12 is the tightest: 13 keys go on top of the 2 left by round 11 and fill all
    // 15 places.
    for (int round = 0; round < 200; ++round) {
        // At most 2 keys are left over from the round before, so 13 more always fit.
        for (int i = 0; i < 1 + round % 13; ++i)
            ASSERT_TRUE(q.push(KeyText::extended(next_in++ % 256)));
        while (q.size() > static_cast<unsigned>(round % 3)) {
            ASSERT_EQ(q.pop(), KeyText::extended(next_out++ % 256));
        }
    }
}

TEST(ReadKey, ConsoleGivesTheEmptyTextWhenNoKeyWaitsAndNeverWaits) {
    Rig rig;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig.read_key().empty());
    EXPECT_FALSE(rig.platform.ended());
}

TEST(ReadKey, ConsoleGivesOneKeyPerCallInTheOrderPressed) {
    Rig rig;
    // The third key is two zero bytes, so it also shows that a zero byte is not mistaken for the
    // absence of a key.
    const KeyText typed[] = {key('q'), up_arrow, KeyText::extended(0), key(27), key('Q')};
    for (const KeyText& k : typed) rig.platform.keyboard().push(k);
    for (const KeyText& k : typed) EXPECT_EQ(rig.read_key(), k);
    EXPECT_TRUE(rig.read_key().empty());
}

TEST(KeyText, TextsCompareWholeAndCaseSensitive) {
    EXPECT_NE(key('q'), key('Q'));
    EXPECT_NE(KeyText::extended(16), KeyText::character(16)) << "Alt+Q is 0,16, not code 16";
    EXPECT_NE(KeyText::extended(0), KeyText::character(0)) << "Ctrl+Break is two zero bytes";
    // The length 2 must be given, because a view made from the bare literal would stop at its
    // leading zero byte and be empty.
    EXPECT_EQ(up_arrow.view(), std::string_view("\0H", 2));
    // The text ends in 'H' but has two bytes, and a single code matches a whole text, not its last
    // byte.
    EXPECT_FALSE(up_arrow.is('H'));
    EXPECT_TRUE(key(27).is(27));
}

TEST(ReadKey, RedirectedInputGivesOneByteAsOneCharacterPerCall) {
    Rig rig;
    // Bytes 0 and 72 are together the text of the up arrow, but here they must arrive as two
    // separate characters.
    rig.redirect({'q', 0, 72, 255, 27});
    rig.platform.keyboard().push(key('x'));  // the console's queue is not read then
    EXPECT_EQ(rig.read_key(), key('q'));
    EXPECT_EQ(rig.read_key(), KeyText::character(0)) << "byte 0 is one character";
    EXPECT_EQ(rig.read_key(), KeyText::character(72));
    EXPECT_EQ(rig.read_key(), KeyText::character(255));
    EXPECT_EQ(rig.read_key(), key(27));
    EXPECT_FALSE(rig.platform.ended());
}

TEST(ReadKey, EndOfRedirectedInputEndsTheProgramWithStatusZero) {
    Rig rig;
    rig.redirect({'a'});
    // The clock is set to an odd value so that the stop recorded at the end of the input can be
    // seen to carry the host's current time.
    rig.host.clock = 12345;
    EXPECT_EQ(rig.read_key(), key('a'));
    EXPECT_TRUE(rig.read_key().empty());
    EXPECT_TRUE(rig.platform.ended());
    EXPECT_EQ(rig.platform.exit_status(), 0);
    EXPECT_EQ(rig.host.restore_calls, 1);
    ASSERT_EQ(rig.host.stops.size(), 1u);
    EXPECT_EQ(rig.host.stops[0], 12345);
    EXPECT_TRUE(rig.host.output.empty());
}

}  // namespace
}  // namespace volley::test
