// Boxes and pixel reads on the 640x350 screen: rounding of fractional corners, corner order,
// cutting at the edges, -1 off the screen and the Overflow stop beyond 16 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host.h"

namespace volley::test {
namespace {

struct BoxCase {
    const char* name;
    float x1, y1, x2, y2;
    // An empty Extent, written {}, means nothing painted; extent_of returns the same default when
    // no pixel has the colour.
    Extent painted;
    friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class FillBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FillBoxTest, PaintsExactlyTheRoundedAndCutRectangle) {
    const BoxCase& c = GetParam();
    Rig rig;
    rig.platform.fill_box(c.x1, c.y1, c.x2, c.y2, 15);
    const Framebuffer& fb = rig.platform.screen();
    EXPECT_EQ(extent_of(fb, 15), c.painted);
    // Both corners belong to the box, hence the + 1. The empty extent needs its own branch: its
    // defaults 640, 350, -1 and -1 would give 224000. The count is checked besides the extent
    // because a bare outline has the same extent.
    const int area = c.painted.empty()
                         ? 0
                         : (c.painted.x2 - c.painted.x1 + 1) * (c.painted.y2 - c.painted.y1 + 1);
    EXPECT_EQ(count_colour(fb, 15), area) << "the box is solid";
    EXPECT_FALSE(rig.platform.ended());
}

// Halves round to the even pixel: 23.5 and 24.5 both give 24, 27.5 and 28.5 both give 28, so balls
// at 25.5 and 26.5 share a box. Opposite corners may come in either order.
INSTANTIATE_TEST_SUITE_P(
    Boxes, FillBoxTest,
    ::testing::Values(
        BoxCase{"PaddleAtStart", 15, 148, 19, 172, {15, 148, 19, 172}},
        BoxCase{"BallAt25_5", 23.5f, 158, 27.5f, 162, {24, 158, 28, 162}},
        BoxCase{"BallAt26_5", 24.5f, 158, 28.5f, 162, {24, 158, 28, 162}},
        BoxCase{"CornersReversed", 27.5f, 162, 23.5f, 158, {24, 158, 28, 162}},
        BoxCase{"CornersCrossed", 23.5f, 162, 27.5f, 158, {24, 158, 28, 162}},
        BoxCase{"NearestNotTruncated", 10.49f, 20.51f, 12.6f, 22.4f, {10, 21, 13, 22}},
        BoxCase{"MinusHalfGoesToZero", -0.5f, -0.5f, 0.5f, 0.5f, {0, 0, 0, 0}},
        BoxCase{"BallAt640CutAtRightEdge", 638, 158, 642, 162, {638, 158, 639, 162}},
        BoxCase{"BallAt644WhollyRight", 642, 158, 646, 162, {}},
        BoxCase{"WhollyLeft", -6, 10, -1, 20, {}}, BoxCase{"WhollyAbove", 10, -9, 20, -1, {}},
        BoxCase{"WhollyBelow", 10, 350, 20, 355, {}},
        BoxCase{"OverlapsEveryEdge", -5, -5, 700, 400, {0, 0, 639, 349}},
        BoxCase{"CutAtBottomAndLeft", -3, 345, 2, 352, {0, 345, 2, 349}},
        BoxCase{"SinglePixelAtLastCorner", 639.4f, 349.4f, 639, 349, {639, 349, 639, 349}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillBox, WallCornerBeyondTheEdgeStopsAtColumn639) {
    Rig rig;
    rig.platform.fill_pixel_box(10, 3, 660, 8, 15);  // in pixels, as the walls are drawn
    EXPECT_EQ(extent_of(rig.platform.screen(), 15), (Extent{10, 3, 639, 8}));
    // After the cut, 639 - 10 + 1 = 630 columns and 8 - 3 + 1 = 6 rows remain.
    EXPECT_EQ(count_colour(rig.platform.screen(), 15), 630 * 6);
    EXPECT_FALSE(rig.platform.ended());
}

TEST(FillBox, OverwritesWithoutMixingAndLeavesTheCursor) {
    Rig rig;
    Platform& p = rig.platform;
    p.set_text_position(5, 7);
    p.fill_box(100.f, 100.f, 104.f, 104.f, 15);
    // The same box again: a drawing mode that combined colours by exclusive or would turn it
    // black.
    p.fill_box(100.f, 100.f, 104.f, 104.f, 15);
    EXPECT_TRUE(area_is(p.screen(), 100, 100, 104, 104, 15));
    p.fill_box(102.f, 102.f, 110.f, 110.f, 0);
    EXPECT_TRUE(area_is(p.screen(), 102, 102, 110, 110, 0));
    // The black box shares rows and columns 102 to 104 with the white one, 9 of its 25 pixels.
    EXPECT_EQ(count_colour(p.screen(), 15), 25 - 9);
    EXPECT_EQ(p.screen().cursor_row(), 5);
    EXPECT_EQ(p.screen().cursor_column(), 7);
}

TEST(FillBox, BoxWhollyOffScreenLeavesTheEdgeColumnAlone) {
    Rig rig;
    rig.platform.fill_pixel_box(639, 0, 639, 349, 15);
    // Moving the corners 642 and 646 onto the last column, instead of dropping the box, would
    // blacken rows 158 to 162 there.
    rig.platform.fill_box(642.f, 158.f, 646.f, 162.f, 0);
    EXPECT_TRUE(area_is(rig.platform.screen(), 639, 0, 639, 349, 15));
}

// Column 0 and column 638 white, row 349 coloured 7; everything else black.
class ReadPixelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.platform.fill_pixel_box(0, 0, 0, 349, 15);
        rig.platform.fill_pixel_box(638, 0, 638, 349, 15);
        // Column 639 stays black above and on this row, so a read there gives 0, distinct from the
        // -1 one column further.
        rig.platform.fill_pixel_box(1, 349, 637, 349, 7);
    }
    Rig rig;
};

struct ProbeCase {
    float x, y;
    int colour;
};

TEST_F(ReadPixelTest, RoundsHalfToEvenAndGivesMinusOneOffTheScreen) {
    // 638.5 and 637.5 both read the white column 638, 1.5 reads the black column 2, and 349.5
    // becomes row 350, off the screen. The last two round to 32767 and -32768, the ends of the
    // 16-bit range, and give -1 without a stop.
    const ProbeCase cases[] = {{638.5f, 100, 15}, {637.5f, 100, 15}, {639.49f, 100, 0},
                               {639.5f, 100, -1}, {640, 100, -1},    {-0.5f, 100, 15},
                               {-0.51f, 100, -1}, {0.5f, 100, 15},   {1.5f, 100, 0},
                               {200, 349.4f, 7},  {200, 349.6f, -1}, {200, 349.5f, -1},
                               {200, 348.5f, 0},  {200, -0.5f, 0},   {200, -0.6f, -1},
                               {-1, -1, -1},      {32767.4f, 0, -1}, {-32768.5f, 0, -1}};
    for (const ProbeCase& c : cases) {
        EXPECT_EQ(rig.platform.read_pixel(c.x, c.y), c.colour)
            << "at (" << c.x << ", " << c.y << ")";
    }
    EXPECT_FALSE(rig.platform.ended()) << "positions within 16 bits never stop the program";
}

TEST_F(ReadPixelTest, ChangesNothing) {
    const Framebuffer::Pixels before = rig.platform.screen().pixels();
    // Steps of 0.5 are exact in binary, so the reads run from -2 to 641.5 and take in the whole
    // row, its ties and both sides beyond it.
    for (float x = -2; x < 642; x += 0.5f) rig.platform.read_pixel(x, 349);
    EXPECT_EQ(rig.platform.screen().pixels(), before);
}

struct OverflowCase {
    const char* name;
    float x, y;
    friend void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }
};

class ReadPixelOverflowTest : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(ReadPixelOverflowTest, StopsWithTheOverflowReport) {
    Rig rig;
    // The returned colour does not matter here; the test looks at what the stop leaves behind: the
    // status, the report and a display restored once.
    rig.platform.read_pixel(GetParam().x, GetParam().y);
    EXPECT_TRUE(rig.platform.ended());
    EXPECT_EQ(rig.platform.exit_status(), 255);
    const std::string& out = rig.host.output;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), '\n');
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find("\nOverflow"), 0u);
    EXPECT_NE(out.find("volley-test"), std::string::npos) << "the place names the program";
    EXPECT_EQ(rig.host.restore_calls, 1);
}

// 32767.5 is a tie and goes to the even 32768, one too many. 1e20 exceeds even a 32-bit integer,
// and converting it before the range check would be undefined in C++.
INSTANTIATE_TEST_SUITE_P(Positions, ReadPixelOverflowTest,
                         ::testing::Values(OverflowCase{"XRoundsTo32768", 32767.5f, 0},
                                           OverflowCase{"XBelowMinus32768", -32769.f, 0},
                                           OverflowCase{"YFarBelow", 0, 40000.f},
                                           OverflowCase{"YHuge", 0, 1e20f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any one corner out of the 16-bit range stops the program, whichever it is; the range's own
// ends do not, even with every other corner there too.
TEST(FillBoxOverflow, AnyCornerBeyond16BitsStopsTheProgramAndOnlyThen) {
    const struct {
        float value;
        bool overflows;
    } values[] = {
        {32767.4f, false},
        {32767.5f, true},  // rounds to 32768
        {-32768.4f, false},
        {-32768.6f, true},
        {std::numeric_limits<float>::quiet_NaN(), true},
        {std::numeric_limits<float>::infinity(), true},
        {-std::numeric_limits<float>::infinity(), true},
        {1e20f, true},
    };
    for (const auto& v : values) {
        for (int corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(::testing::Message() << "corner " << corner << " at " << v.value);
            // A new rig for each corner, so that a stop in one round is not taken for a stop in
            // the next.
            Rig rig;
            float c[4] = {100.f, 100.f, 104.f, 104.f};
            c[corner] = v.value;
            rig.platform.fill_box(c[0], c[1], c[2], c[3], 15);
            EXPECT_EQ(rig.platform.ended(), v.overflows);
            if (v.overflows) {
                EXPECT_EQ(rig.platform.exit_status(), 255);
                EXPECT_EQ(rig.host.output.find("\nOverflow"), 0u);
                // No white pixel may remain even when the bad corner comes last, so the corners
                // have to be checked before painting starts.
                EXPECT_EQ(count_colour(rig.platform.screen(), 15), 0);
            }
        }
    }
}

}  // namespace
}  // namespace volley::test
