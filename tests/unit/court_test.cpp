// set_up_court: both walls cut at the right edge, both paddles and the ball, painted over the
// screen as it is; and the paddle box's exact extent.
#include <gtest/gtest.h>

#include "fake_host.h"

namespace volley::test {
namespace {

// Paints the court into the Rig's virtual screen and reads the pixels back by rectangle, by single
// pixel and by count of a colour. The state starts all zero, so the start values must be set
// before set_up_court, which draws the paddles and ball from it. Boxes are centred on their
// positions: a paddle at (17, 160) covers columns 15..19 and rows 148..172. Later tests paint over
// older images and round the ball's corners.
TEST(Court, FirstPictureIsTheWallsBothPaddlesAndTheBall) {
    Rig rig;
    rig.start_values();
    EXPECT_EQ(set_up_court(rig.game), Phase::serve);
    const Framebuffer& fb = rig.platform.screen();
    EXPECT_TRUE(area_is(fb, 10, 3, 639, 8, 15));
    EXPECT_TRUE(area_is(fb, 10, 302, 639, 307, 15));
    EXPECT_TRUE(area_is(fb, 15, 148, 19, 172, 15));
    EXPECT_TRUE(area_is(fb, 623, 148, 627, 172, 15));
    EXPECT_TRUE(area_is(fb, 23, 158, 27, 162, 15));
    EXPECT_TRUE(area_is(fb, 0, 0, 9, 349, 0)) << "the walls leave columns 0..9 open";
    EXPECT_TRUE(area_is(fb, 10, 9, 14, 301, 0)) << "the play area is rows 9..301";
    // 7560 + 250 + 25 = 7835 white pixels; one astray outside the areas tested above would show
    // only in this total.
    EXPECT_EQ(count_colour(fb, 15), 2 * 630 * 6 + 2 * 5 * 25 + 5 * 5);
    EXPECT_EQ(rig.pixel(19, 160), 15);
    EXPECT_EQ(rig.pixel(20, 160), 0);
    EXPECT_FALSE(rig.platform.ended());
}

TEST(Court, PaintsOverTheScreenWithoutClearingIt) {
    Rig rig;
    rig.start_values();
    set_up_court(rig.game);
    // A later court: the ball at the player's paddle, a stray pixel, the winner row's cells.
    rig.s.ball_x = 24;
    rig.s.player_y = 100;
    rig.platform.fill_pixel_box(300, 200, 300, 200, 15);
    rig.platform.fill_pixel_box(16, 322, 127, 335, 7);
    // Must be a copy, because fb refers to the live screen.
    const Framebuffer::Pixels before = rig.platform.screen().pixels();
    set_up_court(rig.game);
    const Framebuffer& fb = rig.platform.screen();
    EXPECT_EQ(rig.pixel(300, 200), 15);
    EXPECT_TRUE(area_is(fb, 16, 322, 127, 335, 7));
    EXPECT_TRUE(area_is(fb, 15, 148, 19, 172, 15)) << "the old paddle image is not erased";
    EXPECT_TRUE(area_is(fb, 15, 88, 19, 112, 15));
    EXPECT_TRUE(area_is(fb, 22, 158, 26, 162, 15));
    // The ball now covers columns 22..26. Of these only 22 was black, and old column 27 stays
    // white, so 5 pixels change for it.
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != fb.pixels()[i];
    EXPECT_EQ(changed, 25 * 5 + 5) << "only the new paddle and the ball's new column change";
}

TEST(Court, PaddleRedrawnChangesNothingAndErasingBlackensWhereTheBallOverlapped) {
    Rig rig;
    rig.start_values();
    fill_paddle_box(rig.game, 17, 160, 15);
    fill_ball_box(rig.game, 20, 160, 15);  // columns 18..22, over the paddle's right edge
    const Framebuffer::Pixels before = rig.platform.screen().pixels();
    fill_paddle_box(rig.game, 17, 160, 15);
    EXPECT_EQ(rig.platform.screen().pixels(), before);
    // Ball columns 18 and 19 lie inside the paddle's box, so 10 of its 25 pixels turn black and 15
    // remain.
    fill_paddle_box(rig.game, 17, 160, 0);
    const Framebuffer& fb = rig.platform.screen();
    EXPECT_TRUE(area_is(fb, 15, 148, 19, 172, 0));
    EXPECT_TRUE(area_is(fb, 20, 158, 22, 162, 15));
    EXPECT_EQ(count_colour(fb, 15), 15);
}

TEST(Court, BallBoxRoundsItsCornersHalfToEven) {
    const struct {
        float x;
        int first_column;
    } cases[] = {{25.5f, 24}, {26.5f, 24}, {25.4f, 23}, {25.6f, 24}, {24.5f, 22}};
    // For 25.5 the corners 23.5 and 27.5 become 24 and 28; for 26.5 the corners 24.5 and 28.5
    // become the same pair. A new Rig for each case keeps the extents apart.
    for (const auto& c : cases) {
        Rig rig;
        fill_ball_box(rig.game, c.x, 100, 15);
        EXPECT_EQ(extent_of(rig.platform.screen(), 15),
                  (Extent{c.first_column, 98, c.first_column + 4, 102}))
            << c.x;
    }
}

}  // namespace
}  // namespace volley::test
