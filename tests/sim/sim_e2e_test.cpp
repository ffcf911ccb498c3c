// End-to-end runs of volley-sim on key files: points for each side, a return with spin, the
// sweep in the trace and in the sound, and every way the program can end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim_run.h"

#ifndef VOLLEY_KEYS_DIR
#error "VOLLEY_KEYS_DIR must name the folder of key files"
#endif

using namespace volley::test;

namespace {

const std::string esc = "\x1b";
const std::string code31 = "\x1f";

std::string dots(int n) {
    return std::string(n, '.');
}

// A serve upward that the player leaves alone: the computer wins the point. The keys end with the
// frame in which the ball goes out, so the next byte is the one read at the winner pause.
std::string computer_point_keys() {
    static const std::string keys = [] {
        const SimResult probe = run_sim("a " + dots(8000));
        int frames = 0;
        for (const Event& f : probe.of("frame"))
            if (f.at("outcome") == "out_left") frames = static_cast<int>(f.num("n"));
        return "a " + dots(frames);
    }();
    return keys;
}

std::string player_point_keys() {
    return read_file(VOLLEY_KEYS_DIR "/player_point.keys");
}

// Tone events that follow the first phase event of the given name.
std::vector<Event> tones_after(const SimResult& r, const std::string& phase) {
    std::vector<Event> out;
    bool seen = false;
    for (const Event& e : r.events) {
        if (e.ev() == "phase" && e.at("name") == phase) seen = true;
        if (seen && e.ev() == "phase" && e.at("name") == "serve") break;
        if (seen && e.ev() == "tone") out.push_back(e);
    }
    return out;
}

void expect_sweep(const std::vector<Event>& tones) {
    ASSERT_EQ(tones.size(), 701u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].num("hz"), 300.0 + i) << "tone " << i;
        EXPECT_EQ(tones[i].f32("ticks"), 0.1f);
    }
}

}  // namespace

TEST(SimEndToEnd, ComputerWinsWhenTheBallPassesThePlayer) {
    const SimResult r = run_sim(computer_point_keys() + esc + code31);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> want = {"serve", "rally", "computer_scores", "serve"};
    EXPECT_EQ(r.phases(), want);
    const auto frames = r.of("frame");
    ASSERT_FALSE(frames.empty());
    const Event& last = frames.back();
    EXPECT_EQ(last.at("outcome"), "out_left");
    EXPECT_LT(last.f32("ball_x"), 10.0f);
    EXPECT_EQ(last.f32("ball_dir_x"), 2.0f);
    // Every earlier frame was in play, numbered from 1 without gaps.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        EXPECT_EQ(frames[i].at("outcome"), "in_court");
        EXPECT_EQ(frames[i].num("n"), static_cast<double>(i + 1));
    }
    expect_sweep(tones_after(r, "computer_scores"));
    EXPECT_EQ(r.of("exit").back().num("status"), 0.0);
}

TEST(SimEndToEnd, PlayerWinsAfterAReturnThatTakesSpin) {
    // Escape at the winner pause continues; the next serve then goes right from x 24.
    const SimResult r = run_sim(player_point_keys() + esc + " " + dots(3));
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> want = {"serve", "rally", "player_scores", "serve", "rally"};
    EXPECT_EQ(r.phases(), want);
    const auto frames = r.of("frame");
    int returns_with_spin = 0;
    std::size_t out_at = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const Event &before = frames[i - 1], &f = frames[i];
        if (before.f32("ball_dir_x") == 2.0f && f.f32("ball_dir_x") == 1.0f && f.f32("spin") > 0) {
            // The player's return hands the paddle's spin and last direction to the ball.
            EXPECT_EQ(f.f32("ball_speed_y"), f.f32("spin"));
            EXPECT_EQ(f.f32("ball_dir_y"), f.f32("last_move"));
            ++returns_with_spin;
        }
        if (f.at("outcome") == "out_right") out_at = i;
    }
    EXPECT_GE(returns_with_spin, 1);
    ASSERT_GT(out_at, 0u);
    EXPECT_GT(frames[out_at].f32("ball_x"), 640.0f);
    expect_sweep(tones_after(r, "player_scores"));
    // The ball starts in front of the scorer's paddle and keeps the vertical motion it left with.
    const Event& served = frames[out_at + 1];
    EXPECT_EQ(served.f32("ball_x"), 24.0f + 0.2f);
    EXPECT_NEAR(served.f32("ball_y"), frames[out_at].f32("player_y"),
                served.f32("ball_speed_y") + 1e-3f);
}

TEST(SimEndToEnd, CodeThirtyOneAtThePauseEndsTheProgram) {
    const SimResult r = run_sim(computer_point_keys() + code31 + " " + dots(10));
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> want = {"serve", "rally", "computer_scores"};
    EXPECT_EQ(r.phases(), want);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back().ev(), "exit");
}

TEST(SimEndToEnd, EveryWayTheProgramEnds) {
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::string> phases;
        std::size_t frames;
    };
    const std::vector<Case> cases = {
        {"Escape at the serve, after a direction key", "q\x1b", {"serve"}, 0},
        {"code 31 at the serve is ignored", "\x1f\x1b", {"serve"}, 0},
        {"Escape in a rally ends in its own frame", " ..q\x1b.....", {"serve", "rally"}, 3},
        {"end of input at the serve", "aq", {"serve"}, 0},
        {"end of input in a rally", " ..........", {"serve", "rally"}, 10},
        {"no input at all", "", {"serve"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimResult r = run_sim(c.keys);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.phases(), c.phases);
        EXPECT_EQ(r.of("frame").size(), c.frames);
        EXPECT_TRUE(r.of("tone").empty());
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back().ev(), "exit");
        EXPECT_EQ(r.events.back().num("status"), 0.0);
        EXPECT_TRUE(r.out.empty()) << r.out;  // nothing printed at an ordinary end
    }
}

namespace {

struct Segment {
    std::size_t begin, end;  // samples
};

// Runs of sound separated by at least `gap` silent samples.
std::vector<Segment> segments(const std::vector<std::int16_t>& s, std::size_t gap) {
    std::vector<Segment> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) ++i;
        if (i >= s.size()) break;
        std::size_t j = i, quiet = 0, last = i;
        while (j < s.size() && quiet < gap) {
            if (s[j] != 0) {
                quiet = 0;
                last = j;
            } else {
                ++quiet;
            }
            ++j;
        }
        out.push_back({i, last + 1});
        i = last + 1;
    }
    return out;
}

// Frequency from the sign changes of a square wave over [begin, end), each placed between its
// two samples, so that the count's rounding does not show.
double frequency(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end, int rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if ((s[i - 1] < 0) == (s[i] < 0)) continue;
        const double t = double(i - 1) + double(s[i - 1]) / (double(s[i - 1]) - double(s[i]));
        if (first < 0) first = t;
        last = t;
        ++crossings;
    }
    return (crossings - 1) / 2.0 / ((last - first) / rate);
}

}  // namespace

TEST(SimEndToEnd, TheSoundHoldsTheBounceAndTheSweep) {
    const ScratchDir dir;
    // Escape continues at the pause, and a few rally frames let the sweep's last tones sound out
    // before the end of input stops the speaker.
    const SimResult r =
        run_sim(computer_point_keys() + esc + " " + dots(30), {"--wav", "@sound.wav"}, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    int rate = 0;
    const auto s = read_wav_mono16(dir.path("sound.wav"), rate);
    ASSERT_EQ(rate, 48000);
    const double period_s = 2048.0 / 1193182.0;

    const auto segs = segments(s, 48);  // 1 ms of silence parts two sounds
    ASSERT_GE(segs.size(), 2u);
    // The computer's return: 400 Hz for 66 tone periods.
    const Segment bounce = segs.front();
    EXPECT_NEAR((bounce.end - bounce.begin) / double(rate), 66 * period_s, 2.0 / rate);
    EXPECT_NEAR(frequency(s, bounce.begin, bounce.end, rate), 400.0, 400 * 0.005);

    // The sweep: 701 tones of 3 periods back to back, 300 Hz rising to 1000 Hz.
    const Segment sweep = segs.back();
    const double length_s = double(sweep.end - sweep.begin) / double(rate);
    EXPECT_NEAR(length_s, 2103 * period_s, 2.0 / rate);  // about 3.61 s
    EXPECT_NEAR(length_s, 3.61, 0.01);
    const auto tenth = static_cast<std::size_t>(0.1 * rate);
    // Averages over the first and last 0.1 s: 20 tones of 1 Hz steps each.
    EXPECT_NEAR(frequency(s, sweep.begin, sweep.begin + tenth, rate), 309.5, 4.0);
    EXPECT_NEAR(frequency(s, sweep.end - tenth, sweep.end, rate), 990.5, 6.0);
}

// A rally whose frame 5963 meets the player's paddle at its corner: the return's tone and the
// wall's in one frame (keys from make_double_hit_keys). No point is played.
TEST(SimEndToEnd, AFrameWithTwoHitsPlaysThemBackToBackAndHoldsTheGame) {
    const ScratchDir dir;
    const SimResult r = run_sim(read_file(VOLLEY_KEYS_DIR "/double_hit.keys"),
                                {"--wav", "@sound.wav"}, &dir, "13:50:42.14");
    ASSERT_EQ(r.status, 0) << r.err;
    int rate = 0;
    const auto s = read_wav_mono16(dir.path("sound.wav"), rate);
    const std::vector<Event> tones = r.of("tone");
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[1].at("frame"), "5963");
    EXPECT_EQ(tones[2].at("frame"), "5963");
    EXPECT_EQ(tones[1].num("hz"), 270);
    EXPECT_EQ(tones[2].num("hz"), 300);
    const double period_s = 2048.0 / 1193182.0;

    // Play time: a millisecond a frame, and the frame's hold while the first tone sounds, until
    // it has one period left.
    const SimResult summary =
        run_sim_args({"--time", "13:50:42.14", "--keys", VOLLEY_KEYS_DIR "/double_hit.keys"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const std::string& line = summary.out;
    const std::size_t frames_end = line.find(" rally frames"), play_end = line.find(" s of play");
    ASSERT_TRUE(frames_end != std::string::npos && play_end != std::string::npos) << line;
    const long frames = std::stol(line.substr(line.rfind(' ', frames_end - 1) + 1));
    const double play_s = std::stod(line.substr(line.rfind(' ', play_end - 1) + 1));
    EXPECT_NEAR(play_s - frames / 1000.0, 65 * period_s, 0.0006) << line;  // 111.6 ms

    // The sound: the computer's return alone, then the two hits as one run of 132 periods,
    // 270 Hz then 300 Hz, begun at the frame that asked for them (5962 ms of frames before it).
    const auto segs = segments(s, 48);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_NEAR(segs[0].begin / double(rate), 2.967, 1.0 / rate) << "at once, not at a tick";
    EXPECT_NEAR((segs[0].end - segs[0].begin) / double(rate), 66 * period_s, 2.0 / rate);
    const Segment both = segs[1];
    EXPECT_NEAR(both.begin / double(rate), 5.962, 1.0 / rate);
    EXPECT_NEAR((both.end - both.begin) / double(rate), 132 * period_s, 2.0 / rate);
    const auto half = static_cast<std::size_t>(66 * period_s * rate);
    EXPECT_NEAR(frequency(s, both.begin, both.begin + half - 2, rate), 270.0, 270 * 0.005);
    EXPECT_NEAR(frequency(s, both.begin + half + 2, both.end, rate), 300.0, 300 * 0.005);
}

TEST(SimEndToEnd, BadCommandLinesAreRefusedWithOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},         {"--time", "25:00:00"},
        {"--time", "12:00"}, {"--keys", "/nonexistent/keys"},
        {"--keys", "/tmp"},  {"--max-frames", "-3"},
        {"--trace"},         {"--screenshot", "/nonexistent/dir/shot.png"},
        {"--help=yes"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        const SimResult r = run_sim_args(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("volley-sim: ", 0), 0u) << r.err;
    }
    const SimResult help = run_sim_args({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--keys"), std::string::npos);
}
