// The end of a point: the winner text under the scorer, the 701-tone sweep, the wait for a
// key (only code 31 ends the program), the blanking and the ball placed at the scorer's paddle.
#include <gtest/gtest.h>

#include <bit>

#include "fake_host.h"
#include "font.h"

namespace volley::test {
namespace {

bool text_shown(const Framebuffer::Pixels& px, int row, int column, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* rows = glyph(static_cast<std::uint8_t>(text[i]));
        const int x0 = 8 * (column - 1 + static_cast<int>(i)), y0 = 14 * (row - 1);
        for (int r = 0; r < 14; ++r)
            for (int c = 0; c < 8; ++c)
                if (px[(y0 + r) * 640 + x0 + c] != ((rows[r] & (0x80 >> c)) ? 15 : 0)) return false;
    }
    return true;
}

struct Side {
    const char* name;
    Task<Phase> (*routine)(Game&);
    int column;
    float ball_x;       // where the ball is put
    int ball_column;    // the first column of its box
    bool placed_first;  // the ball is placed before the wait
    friend void PrintTo(const Side& c, std::ostream* os) { *os << c.name; }
};

// The court as the last frame left it: walls, paddles at 100 (player) and 200 (computer), no
// ball; a rally that had vertical motion and spin; the clock in the middle of a tone period.
struct PointRig : Rig {
    PointRig() {
        start_values();
        s.player_y = 100;
        s.computer_y = 200;
        s.ball_x = 500;
        s.ball_y = 150;
        set_up_court(game);
        fill_ball_box(game, s.ball_x, s.ball_y, 0);
        s.ball_dir_x = 2;
        s.ball_dir_y = 2;
        s.ball_speed_y = 0.12f;
        s.spin = 0.12f;
        s.last_move = 2;
        host.clock = period_start(1000) + 12345;
        on_wait_for_key = [this](KeyQueue& q) {
            ++waits;
            at_wait = platform.screen().pixels();
            tones_at_wait = host.queued.size();
            ball_x_at_wait = s.ball_x;
            clock_at_wait = host.clock;
            if (pause_keys.empty()) return false;
            q.push(pause_keys.front());
            pause_keys.pop_front();
            return true;
        };
    }
    std::deque<KeyText> pause_keys{key('x')};
    int waits = 0;
    Framebuffer::Pixels at_wait{};
    std::size_t tones_at_wait = 0;
    float ball_x_at_wait = 0;
    Time clock_at_wait = 0;
};

class PointTest : public ::testing::TestWithParam<Side> {};

TEST_P(PointTest, AnnouncesSweepsWaitsBlanksAndPlacesTheBall) {
    const Side& side = GetParam();
    PointRig r;
    const Framebuffer::Pixels court = r.platform.screen().pixels();
    const float y = side.column == 3 ? 100.0f : 200.0f;

    EXPECT_EQ(r.run(side.routine(r.game)), Phase::court);

    // At the wait: the text is up, the sweep is queued, the last two tones still to sound.
    EXPECT_EQ(r.waits, 1);
    EXPECT_EQ(r.tones_at_wait, 701u);
    EXPECT_EQ(r.ball_x_at_wait, side.placed_first ? side.ball_x : 500.0f);
    EXPECT_TRUE(text_shown(r.at_wait, 24, side.column, "*** WINNER ***"));
    int changed = 0;
    for (std::size_t i = 0; i < court.size(); ++i) changed += court[i] != r.at_wait[i];
    int text_pixels = 0;
    for (const char ch : std::string_view("*** WINNER ***"))
        for (int row = 0; row < 14; ++row)
            text_pixels += std::popcount(glyph(static_cast<std::uint8_t>(ch))[row]);
    EXPECT_EQ(changed, text_pixels) << "only the text is drawn before the wait";

    // The sweep: 300..1000 Hz, 3 periods each, back to back from the first request.
    ASSERT_EQ(r.host.queued.size(), 701u);
    for (int i = 0; i < 701; ++i) {
        const Tone& t = r.host.queued[i];
        ASSERT_EQ(t.hz, 300 + i);
        ASSERT_EQ(t.periods, 3);
        ASSERT_EQ(t.start, period_start(1000 + 3 * i) + 12345);
        ASSERT_EQ(r.seen.requested[i], (std::pair<int, float>{300 + i, 0.1f}));
    }
    EXPECT_EQ(r.s.sweep_frequency, 1001.0f);
    EXPECT_EQ(r.clock_at_wait, r.host.queued.back().end() - 7 * time_per_period)
        << "the wait begins about 12 ms before the sweep falls silent";

    // After: the text cells black, the ball drawn at the scorer's paddle, nothing else changed.
    EXPECT_EQ(r.s.ball_x, side.ball_x);
    EXPECT_EQ(r.s.ball_y, y);
    EXPECT_EQ(r.s.pause_key, key('x'));
    Framebuffer::Pixels expected = court;
    for (int yy = static_cast<int>(y) - 2; yy <= static_cast<int>(y) + 2; ++yy)
        for (int xx = side.ball_column; xx < side.ball_column + 5; ++xx)
            expected[yy * 640 + xx] = 15;
    EXPECT_EQ(r.platform.screen().pixels(), expected);

    // What a point leaves alone.
    EXPECT_EQ(r.s.ball_dir_x, 2);
    EXPECT_EQ(r.s.ball_dir_y, 2);
    EXPECT_EQ(r.s.ball_speed_y, 0.12f);
    EXPECT_EQ(r.s.spin, 0.12f);
    EXPECT_EQ(r.s.last_move, 2);
    EXPECT_EQ(r.s.player_y, 100);
    EXPECT_EQ(r.s.computer_y, 200);
    EXPECT_FALSE(r.platform.ended());
}

INSTANTIATE_TEST_SUITE_P(Scorers, PointTest,
                         ::testing::Values(Side{"Player", player_scores, 3, 24, 22, true},
                                           Side{"Computer", computer_scores, 64, 618, 616, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PointWait, EveryKeyButCode31Continues) {
    const KeyText keys[] = {escape_key,           key(' '), key('q'), up_arrow,
                            KeyText::extended(0), key(30)};
    for (const KeyText& k : keys) {
        PointRig r;
        r.pause_keys = {k};
        EXPECT_EQ(r.run(player_scores(r.game)), Phase::court);
        EXPECT_FALSE(r.platform.ended());
        EXPECT_EQ(r.s.pause_key, k);
    }
}

TEST(PointWait, Code31EndsTheProgramWithTheTextStillShown) {
    PointRig r;
    r.pause_keys = {code31_key};
    EXPECT_EQ(r.run(computer_scores(r.game)), Phase::ended);
    EXPECT_TRUE(r.platform.ended());
    EXPECT_EQ(r.platform.exit_status(), 0);
    EXPECT_EQ(r.host.restore_calls, 1);
    EXPECT_EQ(r.host.stops.size(), 1u) << "the end of the sweep is cut";
    EXPECT_EQ(r.platform.screen().pixels(), r.at_wait) << "no blanking and no ball";
    EXPECT_TRUE(r.host.output.empty());
}

TEST(PointWait, KeyTypedDuringTheSweepIsReadWhenTheSweepIsOver) {
    const struct {
        KeyText typed;
        Phase next;
    } cases[] = {{key('k'), Phase::court}, {code31_key, Phase::ended}};
    for (const auto& c : cases) {
        PointRig r;
        r.platform.keyboard().push(c.typed);
        r.platform.keyboard().push(key('z'));
        EXPECT_EQ(r.run(player_scores(r.game)), c.next);
        EXPECT_EQ(r.waits, 0) << "a key was already waiting";
        EXPECT_EQ(r.host.queued.size(), 701u) << "the whole sweep plays first";
        EXPECT_EQ(r.s.pause_key, c.typed);
        EXPECT_EQ(r.platform.keyboard().pop(), key('z')) << "later keys are left for the serve";
    }
}

TEST(PointWait, PointAfterPointShowsTheSameTextAgain) {
    PointRig r;
    r.pause_keys = {key('x'), key('x')};
    r.run(player_scores(r.game));
    const Framebuffer::Pixels first = r.at_wait;
    r.run(player_scores(r.game));
    const int row_start = 23 * 14 * 640, row_end = 24 * 14 * 640;
    for (int i = row_start; i < row_end; ++i) ASSERT_EQ(r.at_wait[i], first[i]) << i;
    EXPECT_TRUE(area_is(r.platform.screen(), 0, 322, 639, 335, 0));
    EXPECT_EQ(r.host.queued.size(), 1402u);
    EXPECT_EQ(r.s.sweep_frequency, 1001.0f);
}

TEST(PointWait, RedirectedInputEndingAtThePauseEndsTheProgram) {
    PointRig r;
    r.redirect({});
    EXPECT_EQ(r.run(player_scores(r.game)), Phase::ended);
    EXPECT_EQ(r.platform.exit_status(), 0);
    EXPECT_EQ(r.host.queued.size(), 701u);
}

}  // namespace
}  // namespace volley::test
