// The tour: a player who keeps rallies going and aims its returns at the walls' corners and at the
// computer's blind rows, so that every kind of moment comes up within a few dozen points.
#include "game_starts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "scripted_play.h"

namespace volley::fuzz {

namespace {

constexpr TimeOfDay tour_time{13, 50, 42, 14};
constexpr std::uint64_t tour_whims_seed = 7;        // of the first 16, the shortest tour
constexpr std::int64_t tour_max_waits = 2'000'000;  // a bound: the tour finds all in 352,000
constexpr std::size_t events_per_kind = 3;

std::size_t index_of(StartKind kind) {
    return static_cast<std::size_t>(kind);
}

// How many waits (a rally frame each, or a tone) before the moment each snapshot is taken: one
// close to it, and one far enough back that an input can change what leads up to it. Two
// bounces within one tone lie at most a tone (113 frames) apart.
struct Leads {
    std::int64_t near, far;
};
Leads leads_of(StartKind kind) {
    switch (kind) {
        case StartKind::player_return:
        case StartKind::computer_return:
        case StartKind::wall_bounce:
            return {16, 96};
        case StartKind::player_then_wall:
        case StartKind::wall_then_player:
        case StartKind::computer_then_wall:
        case StartKind::wall_then_computer:
            return {8, 128};
        case StartKind::player_point:
        case StartKind::computer_point:
            return {8, 64};
        case StartKind::player_pause:
        case StartKind::computer_pause:
            break;
    }
    return {0, 0};  // at the last tone of the sweep: the next read is the pause's
}

enum class Aim : std::uint8_t {
    any,            // either way, at random
    blind_rows,     // as low as it goes at the computer's side, below its paddle's reach
    top_corner,     // as high as it goes at the computer's side, where its paddle waits
    wall_on_return  // as near a wall as it goes when the computer sends it back
};

// Returns most balls, each aimed at one thing picked per approach (or, one point in three, all at
// the computer's blind rows), and lets one in eight go.
class TourPlayer : public KeySource {
  public:
    explicit TourPlayer(const GameParts& parts) : parts_(parts), whims_(tour_whims_seed) {}

    KeySupply next(Time) override { return KeySupply::text(KeyText::character(key())); }

  private:
    std::uint8_t key() {
        const Phase phase = parts_.watch.current_phase;
        if (phase != Phase::rally) {  // a new point, a new plan
            approaching_ = false;
            hunting_ = whims_.one_in(3);
        }
        switch (phase) {
            case Phase::serve:
                return serve_key();
            case Phase::rally:
                serving_ = false;
                return rally_key(parts_.game.state);
            default:
                return 'k';  // any key but code 31 goes on from the pause
        }
    }

    std::uint8_t serve_key() {
        if (serving_) return ' ';
        serving_ = true;
        const int pick = whims_.below(3);
        return pick < 2 ? "aq"[pick] : ' ';
    }

    std::uint8_t rally_key(const GameState& s) {
        if (s.ball_dir_x != dir_left) {
            approaching_ = false;
            return 0;
        }
        if (!approaching_) {
            approaching_ = true;
            returning_ = !whims_.one_in(8);
            aim_ = hunting_ ? Aim::blind_rows : static_cast<Aim>(whims_.below(4));
            coin_ = whims_.one_in(2) ? dir_up : dir_down;
        }
        const float target = robust::row_after(s.ball_x, robust::player_face_x, s.ball_y,
                                               s.ball_dir_y, s.ball_speed_y);
        const float gap = target - s.player_y;
        if (!returning_) {
            if (std::fabs(gap) < 40.0f) return s.player_y > 155.0f ? 'q' : 'a';  // step aside
            return 0;
        }
        if (s.ball_x < 45.0f) return 0;  // stand still so that the paddle is there to hit
        if (gap > 5.0f) return 'a';
        if (gap < -5.0f) return 'q';
        // The return takes the last move's direction: a step the other way and back sets it.
        const float wanted = wanted_direction(target, std::fmin(s.spin + 0.02f, spin_max));
        if (s.last_move != wanted && s.ball_x > 60.0f) return wanted == dir_down ? 'q' : 'a';
        return 0;
    }

    float wanted_direction(float target, float speed) const {
        using robust::computer_face_x;
        using robust::player_face_x;
        using robust::row_after;
        const float up = row_after(player_face_x, computer_face_x, target, dir_up, speed);
        const float down = row_after(player_face_x, computer_face_x, target, dir_down, speed);
        switch (aim_) {
            case Aim::any:
                break;
            case Aim::blind_rows:
                return down > up ? dir_down : dir_up;
            case Aim::top_corner:
                return down < up ? dir_down : dir_up;
            case Aim::wall_on_return: {
                // The computer's return keeps the ball's course: on across the court and back.
                const auto wall_gap = [](float row) {
                    return std::fmin(row - 12.5f, 297.5f - row);
                };
                const float back_up = row_after(
                    player_face_x, computer_face_x * 2.0f - player_face_x, target, dir_up, speed);
                const float back_down = row_after(
                    player_face_x, computer_face_x * 2.0f - player_face_x, target, dir_down, speed);
                return wall_gap(back_down) < wall_gap(back_up) ? dir_down : dir_up;
            }
        }
        return coin_;
    }

    const GameParts& parts_;
    robust::Whims whims_;
    bool serving_ = false;
    bool approaching_ = false;
    bool returning_ = true;
    bool hunting_ = false;  // every return of this point at the computer's blind rows
    Aim aim_ = Aim::any;
    float coin_ = dir_up;
};

struct Wanted {
    std::int64_t wait;
    StartKind kind;
};

// What the game is about to do, seen at a wait: a new tone of the rally, two bounces within one
// tone, the end of a point, the sweep's last tone.
class Spotter {
  public:
    // Adds the snapshots wanted for what shows at this wait; false once every kind has its share.
    bool spot(const GameParts& p, std::int64_t wait, std::vector<Wanted>& wanted) {
        const GameWatch& w = p.watch;
        const Need need = p.platform.need();
        if (w.rally_tones != tones_seen_) {
            tones_seen_ = w.rally_tones;
            if (need.kind == Need::Kind::time)
                close_bounce(w.earlier_tone_hz, w.last_tone_hz, wait, wanted);
            else
                bounce(w.last_tone_hz, wait, wanted);
        }
        if (w.player_points != player_points_) {
            player_points_ = w.player_points;
            event(StartKind::player_point, wait, wanted);
        }
        if (w.computer_points != computer_points_) {
            computer_points_ = w.computer_points;
            event(StartKind::computer_point, wait, wanted);
        }
        const bool scores =
            w.current_phase == Phase::player_scores || w.current_phase == Phase::computer_scores;
        if (scores && need.kind == Need::Kind::time && p.game.state.sweep_frequency == sweep_end_hz)
            event(w.current_phase == Phase::player_scores ? StartKind::player_pause
                                                          : StartKind::computer_pause,
                  wait, wanted);
        return std::any_of(events_.begin(), events_.end(),
                           [](std::size_t n) { return n < events_per_kind; });
    }

  private:
    void bounce(int hz, std::int64_t wait, std::vector<Wanted>& wanted) {
        if (hz == left_bounce_hz) event(StartKind::player_return, wait, wanted);
        if (hz == right_bounce_hz) event(StartKind::computer_return, wait, wanted);
        if (hz == wall_bounce_hz) event(StartKind::wall_bounce, wait, wanted);
    }
    void close_bounce(int first_hz, int second_hz, std::int64_t wait, std::vector<Wanted>& wanted) {
        if (first_hz == left_bounce_hz && second_hz == wall_bounce_hz)
            event(StartKind::player_then_wall, wait, wanted);
        if (first_hz == wall_bounce_hz && second_hz == left_bounce_hz)
            event(StartKind::wall_then_player, wait, wanted);
        if (first_hz == right_bounce_hz && second_hz == wall_bounce_hz)
            event(StartKind::computer_then_wall, wait, wanted);
        if (first_hz == wall_bounce_hz && second_hz == right_bounce_hz)
            event(StartKind::wall_then_computer, wait, wanted);
    }
    void event(StartKind kind, std::int64_t wait, std::vector<Wanted>& wanted) {
        std::size_t& n = events_[index_of(kind)];
        if (n >= events_per_kind) return;
        const Leads leads = leads_of(kind);
        // Not before the tour's first rally: the snapshot would be of another moment.
        if (wait - leads.far < 1) return;
        ++n;
        wanted.push_back({wait - leads.near, kind});
        if (leads.far != leads.near) wanted.push_back({wait - leads.far, kind});
    }

    std::int64_t tones_seen_ = 0;
    std::int64_t player_points_ = 0;
    std::int64_t computer_points_ = 0;
    std::array<std::size_t, start_kinds> events_{};
};

// Plays the tour from its start; `at_wait(wait)` is asked at every wait and ends it with true.
template <class AtWait>
void play_tour(GameBlock& block, AtWait at_wait) {
    block.start(tour_time);
    TourPlayer player(block.parts());
    block.keys().to = &player;
    std::int64_t waits = 0;
    run_on_virtual_clock(block.parts().runner, block.parts().host,
                         [&] { return at_wait(++waits) || waits >= tour_max_waits; });
    block.keys().to = nullptr;
    if (!block.parts().watch.violation.empty()) {
        std::fprintf(stderr, "fuzz_game: the tour broke a rule: %s\n",
                     block.parts().watch.violation.c_str());
        std::abort();
    }
}

}  // namespace

const char* start_kind_name(StartKind kind) {
    switch (kind) {
        case StartKind::player_return:
            return "player_return";
        case StartKind::computer_return:
            return "computer_return";
        case StartKind::wall_bounce:
            return "wall_bounce";
        case StartKind::player_then_wall:
            return "player_then_wall";
        case StartKind::wall_then_player:
            return "wall_then_player";
        case StartKind::computer_then_wall:
            return "computer_then_wall";
        case StartKind::wall_then_computer:
            return "wall_then_computer";
        case StartKind::player_point:
            return "player_point";
        case StartKind::computer_point:
            return "computer_point";
        case StartKind::player_pause:
            return "player_pause";
        case StartKind::computer_pause:
            return "computer_pause";
    }
    return "?";
}

Starts find_starts(GameBlock& block) {
    std::vector<Wanted> wanted;
    Spotter spotter;
    Starts starts;
    play_tour(block, [&](std::int64_t wait) {
        starts.tour_waits = wait;
        return !spotter.spot(block.parts(), wait, wanted);
    });
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const Wanted& a, const Wanted& b) { return a.wait < b.wait; });

    // The same game again, kept at the moments found.
    std::size_t next = 0;
    play_tour(block, [&](std::int64_t wait) {
        for (; next < wanted.size() && wanted[next].wait == wait; ++next) {
            if (block.can_save()) starts.of[index_of(wanted[next].kind)].push_back(block.save());
        }
        return next == wanted.size();
    });
    return starts;
}

}  // namespace volley::fuzz
