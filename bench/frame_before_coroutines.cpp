// The rally frame of commit 075acc2, before the game's routines could wait: its platform, its
// framebuffer and its routines as they were, less what a rally frame never reaches. Each function
// that lived in a file of its own is kept out of line, so that the calls are what they were.
#include "frame_before_coroutines.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "game_state.h"
#include "key_queue.h"
#include "key_text.h"
#include "random.h"
#include "timebase.h"
#include "tone_timeline.h"

namespace volley::before_coroutines {

// host.h, and frame_bench's IdleHost over the headless host of then

class Host {
  public:
    // The bool results steer the platform: a false from wait_until or end_frame, or a true from
    // stop_before_tone, makes it end the program.
    virtual ~Host() = default;
    virtual Time now() = 0;
    virtual bool wait_until(Time t) = 0;
    virtual bool end_frame() = 0;
    virtual bool input_redirected() = 0;
    virtual bool input_replayed() { return false; }
    virtual void key_read(const KeyText& /*key*/) {}
    virtual void tone_queued(const Tone& tone) = 0;
    virtual void sound_stopped(Time at) = 0;
    virtual void tone_requested(int /*hz*/, float /*ticks*/) {}
    virtual bool stop_before_tone() { return false; }
    virtual void write_output(std::string_view text) = 0;
};

// A host whose clock is a plain counter. Waiting jumps straight to the requested moment and a
// frame's end adds one millisecond, so no real time passes. Neither call returns false, so this
// host does not end the program.
class IdleHost : public Host {
  public:
    Time now() override { return now_; }
    bool wait_until(Time t) override {
        // A moment already past leaves the clock alone, so time does not run backwards.
        if (t > now_) now_ = t;
        return true;
    }
    bool end_frame() override {
        now_ += time_per_ms;
        return true;
    }
    bool input_redirected() override { return false; }
    void tone_queued(const Tone&) override {}
    void sound_stopped(Time) override {}
    void write_output(std::string_view) override {}

  private:
    Time now_ = 0;
};

// framebuffer.h

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 350;

// Rounds a coordinate to a whole pixel and returns whether it fits a signed 16-bit integer.
// Callers must look at the result before using out, which on the portable path stays unset when
// the value is far out of range or not a number.
inline bool to_pixel(float v, int& out) {
#if defined(__x86_64__)
    const long r = std::lrint(v);
#else
    // The test is negated so that a NaN, for which each comparison is false, is refused as well.
    // It must precede lrint, whose result is unspecified when the value does not fit a long.
    if (!(std::fabs(v) < 65536.0f)) return false;
    const long r = std::lrint(v);
#endif
    out = static_cast<int>(r);
    // One unsigned comparison checks both ends: 32767 becomes 65535 and passes, while -32769
    // becomes -1, which wraps to a huge value and fails.
    return static_cast<unsigned long>(r + 32768) <= 65535u;
}

// One byte a pixel, row after row, with a short memory of recent boxes so that repainting an
// unchanged box costs only a lookup. Any new way of writing pixels must also keep that memory
// true, or later boxes would be skipped wrongly.
class Framebuffer {
  public:
    using Pixels = std::array<std::uint8_t, screen_width * screen_height>;

    void clear() {
        forget_painted();
        pixels_.fill(0);
    }

    // The corners may come in either order and both are included in the box. What lies off the
    // screen is clipped, and a box wholly outside draws nothing.
    void fill_box(int x1, int y1, int x2, int y2, std::uint8_t colour) {
        int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
        int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        if (right < 0 || left >= screen_width || bottom < 0 || top >= screen_height) return;
        if (left < 0) left = 0;
        if (right >= screen_width) right = screen_width - 1;
        if (top < 0) top = 0;
        if (bottom >= screen_height) bottom = screen_height - 1;
        // The lookup comes after clipping, so two boxes that differ only off the screen count as
        // the same one.
        if (already_painted(left, top, right, bottom, colour)) return;
        remember_painted(left, top, right, bottom, colour);
        const int width = right - left + 1;
        std::uint8_t* row = pixels_.data() + top * screen_width + left;
        // Narrow boxes are painted with one eight-byte read and write a row. The width must stay
        // below 8 because the mask's shift would otherwise reach 64 bits, which is undefined, and
        // left + 8 must stay within the row so that the last row does not run past the array.
        if (std::endian::native == std::endian::little && width < 8 && left + 8 <= screen_width) {
            const std::uint64_t mask = (std::uint64_t{1} << (8 * width)) - 1;
            // The multiplication copies the colour into all eight bytes and the mask keeps the
            // box's own. With a width of 5 the mask covers the low 40 bits, which on a
            // little-endian machine are the five leftmost pixels; the other three are written back
            // as they were read.
            const std::uint64_t fill = mask & (0x0101010101010101u * colour);
            for (int y = top; y <= bottom; ++y, row += screen_width) {
                std::uint64_t v;
                std::memcpy(&v, row, sizeof v);
                v = (v & ~mask) | fill;
                std::memcpy(row, &v, sizeof v);
            }
            return;
        }
        for (int y = top; y <= bottom; ++y, row += screen_width) std::memset(row, colour, width);
    }

    // Off the screen the answer is -1, which no stored pixel can equal since they hold 0 to 255.
    int pixel(int x, int y) const {
        if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) return -1;
        return pixels_[y * screen_width + x];
    }

  private:
    // A clipped box whose pixels all still hold its colour. A colour of -1 marks the slot as
    // empty.
    struct Painted {
        int left, top, right, bottom;
        int colour;
    };
    static constexpr int painted_slots = 4;

    // Only an exact match counts; a box lying inside a larger one of the same colour is painted
    // again.
    bool already_painted(int left, int top, int right, int bottom, int colour) const {
        for (const Painted& p : painted_) {
            if (p.colour == colour && p.left == left && p.top == top && p.right == right &&
                p.bottom == bottom)
                return true;
        }
        return false;
    }
    void remember_painted(int left, int top, int right, int bottom, int colour) {
        int free_slot = -1;
        for (int i = 0; i < painted_slots; ++i) {
            Painted& p = painted_[i];
            // A box of another colour that shares even one pixel makes the old record untrue, so
            // it is dropped. An overlap in the same colour changes no pixel of the old box, and
            // its record stays.
            if (p.colour >= 0 && p.colour != colour && p.left <= right && left <= p.right &&
                p.top <= bottom && top <= p.bottom)
                p.colour = -1;
            if (p.colour < 0 && free_slot < 0) free_slot = i;
        }
        // With no slot free the records are replaced in turn. Losing one is harmless: that box is
        // merely painted again next time.
        if (free_slot < 0) free_slot = static_cast<int>(next_evicted_++ % painted_slots);
        painted_[free_slot] = {left, top, right, bottom, colour};
    }
    void forget_painted() {
        for (Painted& p : painted_) p.colour = -1;
    }

    std::array<Painted, painted_slots> painted_{
        {{0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}}};
    unsigned next_evicted_ = 0;
    Pixels pixels_{};
};

// platform.h and platform.cpp

class Platform {
  public:
    explicit Platform(Host& host) : host_(host) {}

    bool ended() const { return ended_; }
    // Calling this again does nothing, so the host hears of the stopped sound once, not at each
    // call.
    void end_program() {
        if (ended_) return;
        stop_sound();
        ended_ = true;
    }
    // Reports an error and ends the program without throwing. Control returns to the caller, whose
    // later drawing, key and tone calls then do nothing, so routines have to check ended()
    // themselves.
    [[gnu::noinline]] void fault(std::string_view message, std::string_view place) {
        std::string line = "\n";
        line += message;
        line += " at ";
        line += place;
        host_.write_output(line);
        stop_sound();
        ended_ = true;
    }

    void fill_box(int x1, int y1, int x2, int y2, int colour) {
        if (ended_) return;
        screen_.fill_box(x1, y1, x2, y2, static_cast<std::uint8_t>(colour));
    }
    [[gnu::noinline]] void fill_box(float x1, float y1, float x2, float y2, int colour) {
        if (ended_) return;
        int a, b, c, d;
        const bool ok_a = to_pixel(x1, a), ok_b = to_pixel(y1, b);
        const bool ok_c = to_pixel(x2, c), ok_d = to_pixel(y2, d);
        // All four corners are converted before the test, and one bad corner is enough to fault
        // with nothing drawn.
        if (!(ok_a & ok_b & ok_c & ok_d)) {
            fault("Overflow", "fill_box");
            return;
        }
        screen_.fill_box(a, b, c, d, static_cast<std::uint8_t>(colour));
    }
    [[gnu::noinline]] int read_pixel(float x, float y) {
        if (ended_) return -1;
        int px, py;
        const bool ok_x = to_pixel(x, px), ok_y = to_pixel(y, py);
        if (!(ok_x & ok_y)) {
            fault("Overflow", "read_pixel");
            return -1;
        }
        return screen_.pixel(px, py);
    }

    [[gnu::noinline]] KeyText read_key() {
        if (ended_) return {};
        learn_input_kind();
        KeyText key;
        // Only keys from the queue are served here; replayed or redirected input ends the program
        // at the first read.
        if (replayed_ || redirected_) {
            end_program();
            return {};
        }
        key = keys_.pop();
        host_.key_read(key);
        return key;
    }

    [[gnu::noinline]] void play_tone(int hz, float ticks) {
        if (ended_) return;
        host_.tone_requested(hz, ticks);
        const bool hz_ok = hz == 0 || (hz >= 37 && hz <= 32767);
        // A NaN fails both comparisons and so ends in the fault below, as a negative length does.
        const bool ticks_ok = ticks >= 0.0f && ticks < 65535.5f;
        if (!hz_ok || !ticks_ok) {
            fault("Illegal function call", "play_tone");
            return;
        }
        if (ticks == 0.0f) {
            stop_sound();
            return;
        }
        const std::int64_t periods = tone_periods(ticks);
        if (periods == 0) return;
        const Time now = host_.now();
        const Time release = tones_.release_time(now);
        // The host may refuse the tone before any waiting. Otherwise the platform waits only if
        // the release time lies ahead, and a wait that returns false ends the program with the
        // tone unqueued.
        if (host_.stop_before_tone() || (release > now && !host_.wait_until(release))) {
            end_program();
            return;
        }
        host_.tone_queued(tones_.queue(release, hz, periods));
    }

    float random_unit() { return random_.random_unit(); }

    void end_frame() {
        if (!ended_ && !host_.end_frame()) end_program();
    }

    Framebuffer& screen() { return screen_; }

  private:
    void stop_sound() {
        tones_.stop();
        host_.sound_stopped(host_.now());
    }
    // The host is asked once and the answers are kept. Replay takes precedence: when it is true,
    // redirection is not asked about.
    void learn_input_kind() {
        if (redirected_known_) return;
        replayed_ = host_.input_replayed();
        redirected_ = !replayed_ && host_.input_redirected();
        redirected_known_ = true;
    }

    // Held by reference, so the host must outlive the platform.
    Host& host_;
    Framebuffer screen_;
    KeyQueue keys_;
    ToneTimeline tones_;
    RandomGenerator random_;
    bool redirected_known_ = false;
    bool redirected_ = false;
    bool replayed_ = false;
    bool ended_ = false;
};

// game.h

enum class Phase : std::uint8_t { rally, player_scores, computer_scores, ended };
enum class BallOutcome : std::uint8_t { in_court, out_right, out_left };

class GameObserver {
  public:
    virtual ~GameObserver() = default;
    virtual void frame_ended(const GameState&, BallOutcome) {}
};

struct Game {
    explicit Game(Platform& p) : platform(p) {}
    GameState state;
    Platform& platform;
    GameObserver* observer = nullptr;
};

// court.cpp

[[gnu::noinline]] void fill_paddle_box(Game& game, float x, float y, int colour) {
    game.platform.fill_box(x - paddle_half_width, y - paddle_half_height, x + paddle_half_width,
                           y + paddle_half_height, colour);
}

[[gnu::noinline]] void fill_ball_box(Game& game, float x, float y, int colour) {
    game.platform.fill_box(x - ball_half_size, y - ball_half_size, x + ball_half_size,
                           y + ball_half_size, colour);
}

// Draws walls, paddles and ball from the state, so the positions must be set first. The picture is
// also the collision map: move_ball finds walls and paddles by reading pixels back.
void set_up_court(Game& game) {
    Platform& p = game.platform;
    const GameState& s = game.state;
    p.fill_box(upper_wall.x1, upper_wall.y1, upper_wall.x2, upper_wall.y2, draw_colour);
    p.fill_box(lower_wall.x1, lower_wall.y1, lower_wall.x2, lower_wall.y2, draw_colour);
    fill_paddle_box(game, s.player_x, s.player_y, draw_colour);
    fill_paddle_box(game, s.computer_x, s.computer_y, draw_colour);
    fill_ball_box(game, s.ball_x, s.ball_y, draw_colour);
}

// computer.cpp

void erase_computer_paddle(Game& game) {
    fill_paddle_box(game, game.state.computer_x, game.state.computer_y, erase_colour);
}

[[gnu::noinline]] void move_computer_paddle(Game& game) {
    GameState& s = game.state;
    // The cast drops the fraction, leaving a whole number from the roll; the paddle moves only
    // when it equals move_roll.
    s.ai_roll = static_cast<float>(static_cast<int>(game.platform.random_unit() * roll_faces));
    if (s.computer_y < s.ball_y && s.ai_roll == move_roll) {
        erase_computer_paddle(game);
        s.computer_y = s.computer_y + paddle_step;
    }
    // This test sees the position the first one may just have changed. If a step carries the
    // paddle past the ball, the same roll takes it back: with a step of 4, a paddle at 160 and a
    // ball at 162, it goes to 164 and returns to 160.
    if (s.computer_y > s.ball_y && s.ai_roll == move_roll) {
        erase_computer_paddle(game);
        s.computer_y = s.computer_y - paddle_step;
    }
    if (s.computer_y < computer_y_min) s.computer_y = computer_y_min;
    if (s.computer_y > computer_y_max) s.computer_y = computer_y_max;
}

// ball.cpp

[[gnu::noinline]] BallOutcome move_ball(Game& game) {
    Platform& p = game.platform;
    GameState& s = game.state;

    fill_ball_box(game, s.ball_x, s.ball_y, erase_colour);

    if (s.ball_dir_x == dir_right) {
        s.ball_x = s.ball_x + ball_step_x;
        if (p.read_pixel(s.ball_x + probe_distance, s.ball_y) == draw_colour) {
            s.ball_dir_x = dir_left;
            p.play_tone(right_bounce_hz, bounce_ticks);
        }
    }
    // A bounce has already turned the direction, so only a ball that missed is out. It returns
    // before the redraw, leaving the ball erased.
    if (s.ball_dir_x == dir_right && s.ball_x > right_out_x) return BallOutcome::out_right;

    // Not an else: a ball that has just bounced on the right also takes its step left in this same
    // frame, ending at the x it started from. A bounce on the left waits until the next frame to
    // move right.
    if (s.ball_dir_x == dir_left) {
        s.ball_x = s.ball_x - ball_step_x;
        if (p.read_pixel(s.ball_x - probe_distance, s.ball_y) == draw_colour) {
            s.ball_dir_x = dir_right;
            // The return off the left side takes its vertical speed from the spin and its
            // direction from the player's last move.
            s.ball_speed_y = s.spin;
            s.ball_dir_y = s.last_move;
            p.play_tone(left_bounce_hz, bounce_ticks);
        }
    }
    if (s.ball_dir_x == dir_left && s.ball_x < left_out_x) return BallOutcome::out_left;

    if (s.ball_dir_y == dir_up) {
        s.ball_y = s.ball_y - s.ball_speed_y;
        if (p.read_pixel(s.ball_x, s.ball_y - probe_distance) == draw_colour) {
            s.ball_dir_y = dir_down;
            p.play_tone(wall_bounce_hz, bounce_ticks);
        }
    }
    // As on the x axis, a ball turned by the upper wall moves down again at once, while one turned
    // by the lower wall goes up from the next frame.
    if (s.ball_dir_y == dir_down) {
        s.ball_y = s.ball_y + s.ball_speed_y;
        if (p.read_pixel(s.ball_x, s.ball_y + probe_distance) == draw_colour) {
            s.ball_dir_y = dir_up;
            p.play_tone(wall_bounce_hz, bounce_ticks);
        }
    }

    fill_ball_box(game, s.ball_x, s.ball_y, draw_colour);
    return BallOutcome::in_court;
}

// rally.cpp

void erase_player_paddle(Game& game) {
    GameState& s = game.state;
    fill_paddle_box(game, s.player_x, s.player_y, erase_colour);
    s.spin = s.spin + spin_step;
    if (s.spin > spin_max) s.spin = spin_max;
}

Phase rally_frame(Game& game) {
    Platform& p = game.platform;
    GameState& s = game.state;

    s.rally_key = p.read_key();
    if (p.ended()) return Phase::ended;

    // Both paddles are redrawn each frame because a move only erases them. The player's, moved
    // below, stays off the screen until the next frame, so this frame's ball probes do not meet
    // it; the computer's moves after the ball and is back before the next probe.
    fill_paddle_box(game, s.player_x, s.player_y, draw_colour);
    fill_paddle_box(game, s.computer_x, s.computer_y, draw_colour);

    if (s.rally_key.is(key_escape)) {
        p.end_program();
        return Phase::ended;
    }
    if (s.rally_key.is('q') || s.rally_key.is('Q')) {
        s.last_move = dir_up;
        erase_player_paddle(game);
        s.player_y = s.player_y - paddle_step;
        if (s.player_y < player_y_min) s.player_y = player_y_min;
    }
    if (s.rally_key.is('a') || s.rally_key.is('A')) {
        s.last_move = dir_down;
        erase_player_paddle(game);
        s.player_y = s.player_y + paddle_step;
        if (s.player_y > player_y_max) s.player_y = player_y_max;
    }

    const BallOutcome outcome = move_ball(game);
    // Checked before the outcome, because a program ended inside move_ball can still return
    // in_court.
    if (p.ended()) return Phase::ended;
    // A point ends the frame here: the computer does not move and the host's end_frame is not
    // called.
    if (outcome != BallOutcome::in_court) {
        if (game.observer) game.observer->frame_ended(s, outcome);
        return outcome == BallOutcome::out_right ? Phase::player_scores : Phase::computer_scores;
    }

    move_computer_paddle(game);

    s.delay_count = frame_delay_count + 1.0f;
    if (game.observer) game.observer->frame_ended(s, outcome);
    p.end_frame();
    if (p.ended()) return Phase::ended;
    return Phase::rally;
}

// The order of the members matters: the platform keeps a reference to the host and the game one to
// the platform, so each must be built after what it refers to and destroyed before it.
struct Rally {
    IdleHost host;
    Platform platform{host};
    Game game{platform};
};

// The deleter is a function pointer made here, where Rally is complete, so callers can destroy a
// rally knowing only its forward declaration.
std::unique_ptr<Rally, void (*)(Rally*)> start_rally() {
    std::unique_ptr<Rally, void (*)(Rally*)> rally(new Rally, [](Rally* r) { delete r; });
    Game& game = rally->game;
    // The screen is cleared before the court is drawn, and the positions are set in between
    // because set_up_court reads them.
    game.platform.screen().clear();
    GameState& s = game.state;
    s.player_x = start_player_x;
    s.player_y = start_player_y;
    s.ball_x = start_ball_x;
    s.ball_y = start_ball_y;
    s.ball_dir_x = dir_right;
    s.computer_x = start_computer_x;
    s.computer_y = start_computer_y;
    set_up_court(game);
    return rally;
}

// Out of line in the benchmark's file of then, as rally_frame was.
[[gnu::noinline]] bool play_frame(Rally& rally) {
    // A point scored and a program ended both give false.
    return rally_frame(rally.game) == Phase::rally;
}

}  // namespace volley::before_coroutines
