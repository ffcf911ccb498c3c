// The environment's rules over the library's steps.
#include "env_core.h"

#include <cstdio>
#include <cstring>

#include "game_state.h"

namespace volley_py {

namespace {

struct ActionKey {
    std::uint8_t size;
    std::uint8_t byte;
};
// Nothing, up, down, serve. Space in the rally and q/a at the serve are the game's own business.
constexpr ActionKey action_keys[action_count] = {
    {0, 0}, {1, volley::key_up}, {1, volley::key_down}, {1, volley::key_serve}};
// Any key but the one that ends the program there goes on from the pause after a point.
constexpr std::uint8_t pause_key = volley::key_serve;
constexpr std::uint64_t hundredths_a_day = 24ULL * 60 * 60 * 100;

}  // namespace

const char* phase_text(volley_phase phase) {
    const char* name = volley_phase_name(phase);
    return name ? name : "?";
}

const char* outcome_text(volley_outcome outcome) {
    switch (outcome) {
        case VOLLEY_OUTCOME_NONE:
            return "none";
        case VOLLEY_OUTCOME_IN_COURT:
            return "in_court";
        case VOLLEY_OUTCOME_PLAYER_POINT:
            return "player_point";
        case VOLLEY_OUTCOME_COMPUTER_POINT:
            return "computer_point";
    }
    return "?";
}

std::string time_of_seed(std::uint64_t seed) {
    const std::uint64_t t = seed % hundredths_a_day;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", static_cast<unsigned>(t / 360000),
                  static_cast<unsigned>(t / 6000 % 60), static_cast<unsigned>(t / 100 % 60),
                  static_cast<unsigned>(t % 100));
    return text;
}

std::uint64_t next_seed(std::uint64_t seed) {
    // splitmix64's finaliser: neighbouring seeds go far apart.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

EnvCore::EnvCore(EnvOptions options, std::uint64_t first_seed)
    : options_(options), first_seed_(first_seed) {
    if (options_.frame_skip < 1)
        throw Error(VOLLEY_ERROR_ARGUMENT, "frame_skip must be at least 1");
    if (options_.max_steps < 0)
        throw Error(VOLLEY_ERROR_ARGUMENT, "max_steps must not be negative");
}

void EnvCore::check_action(std::int64_t action) {
    if (action < 0 || action >= action_count)
        throw Error(VOLLEY_ERROR_ARGUMENT,
                    "action " + std::to_string(action) +
                        " is not 0 (nothing), 1 (up), 2 (down) or 3 (serve)");
}

void EnvCore::start(std::uint64_t seed) {
    GamePtr game = new_game(time_of_seed(seed));
    game_ = std::move(game);
    seed_ = seed;
    player_points_ = computer_points_ = 0;
}

void EnvCore::reset(std::optional<std::uint64_t> seed) {
    if (seed) {
        start(*seed);
    } else if (!game_) {
        start(first_seed_);
    } else if (at_point_) {
        const std::uint8_t key = pause_key;
        check(volley_step(game_.get(), &key, 1, nullptr), game_.get());
    } else {
        start(next_seed(seed_));
    }
    steps_ = 0;
    at_point_ = false;
    done_ = false;
}

void EnvCore::require_game() const {
    if (!game_) throw Error(VOLLEY_ERROR_ENDED, "the environment has not been reset");
}

EnvStep EnvCore::step(std::int64_t action) {
    check_action(action);
    require_game();
    if (done_) throw Error(VOLLEY_ERROR_ENDED, "the episode is over: reset() starts the next");
    const ActionKey& key = action_keys[action];
    EnvStep out;
    for (int k = 0; k < options_.frame_skip; ++k) {
        volley_step_result result;
        check(volley_step(game_.get(), &key.byte, key.size, &result), game_.get());
        if (result.phase == VOLLEY_PHASE_PLAYER_SCORES) {
            out.reward = 1;
            ++player_points_;
            at_point_ = out.terminated = true;
        } else if (result.phase == VOLLEY_PHASE_COMPUTER_SCORES) {
            out.reward = -1;
            ++computer_points_;
            at_point_ = out.terminated = true;
        } else if (result.ended) {
            out.terminated = true;  // no action ends the program, but a game that has ended is over
        }
        if (out.terminated) break;
    }
    ++steps_;
    if (!out.terminated && options_.max_steps > 0 && steps_ >= options_.max_steps)
        out.truncated = true;
    done_ = out.terminated || out.truncated;
    return out;
}

std::size_t state_size() {
    std::size_t fields = 0;
    volley_frame_fields(&fields);
    return fields + 1;
}

std::size_t EnvCore::obs_size() const {
    return options_.obs == ObsKind::state ? state_size()
                                          : std::size_t{VOLLEY_SCREEN_WIDTH} * VOLLEY_SCREEN_HEIGHT;
}

void EnvCore::write_obs(float* out) const {
    require_game();
    volley_state s;
    volley_get_state(game_.get(), &s);
    std::size_t count = 0;
    const volley_field* fields = volley_frame_fields(&count);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(out + i, reinterpret_cast<const char*>(&s) + fields[i].offset, sizeof *out);
    out[count] = static_cast<float>(volley_phase_of(game_.get()));
}

void EnvCore::write_obs(std::uint8_t* out) const {
    require_game();
    std::memcpy(out, volley_screen(game_.get()), obs_size());
}

void EnvCore::write_obs(void* out) const {
    if (options_.obs == ObsKind::state)
        write_obs(static_cast<float*>(out));
    else
        write_obs(static_cast<std::uint8_t*>(out));
}

volley_phase EnvCore::phase() const {
    require_game();
    return volley_phase_of(game_.get());
}

EnvSnapshot EnvCore::save() const {
    require_game();
    return {save_game(game_.get()), seed_,     steps_, player_points_,
            computer_points_,       at_point_, done_};
}

void EnvCore::restore(const EnvSnapshot& snapshot) {
    if (!snapshot.game) throw Error(VOLLEY_ERROR_ARGUMENT, "an empty snapshot");
    // Into the game it came from it is copied back; into any other the library replays it.
    if (!game_) game_ = new_game(time_of_seed(snapshot.seed));
    check(volley_restore(game_.get(), snapshot.game.get()), game_.get());
    seed_ = snapshot.seed;
    steps_ = snapshot.steps;
    player_points_ = snapshot.player_points;
    computer_points_ = snapshot.computer_points;
    at_point_ = snapshot.at_point;
    done_ = snapshot.done;
}

}  // namespace volley_py
