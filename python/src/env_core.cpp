// The environment's rules over the library's steps.
#include "env_core.h"

#include <cstdio>
#include <cstring>

#include "game_state.h"

namespace volley_py {

namespace {

struct ActionKey {
    // Size 0 is the key text for no key pressed, so the byte beside it carries nothing.
    std::uint8_t size;
    std::uint8_t byte;
};
// The index of the serve key in action_keys, which press() puts in place of the caller's action
// when it serves by itself.
constexpr int serve_action = 3;
// Nothing, up, down, serve. Space in the rally and q/a at the serve are the game's own business.
constexpr ActionKey action_keys[action_count] = {
    {0, 0}, {1, volley::key_up}, {1, volley::key_down}, {1, volley::key_serve}};
// Any key but the one that ends the program there goes on from the pause after a point.
constexpr std::uint8_t pause_key = volley::key_serve;
// 8,640,000: the number of different times of day that can seed a game.
constexpr std::uint64_t hundredths_a_day = 24ULL * 60 * 60 * 100;

}  // namespace

const char* phase_text(volley_phase phase) {
    const char* name = volley_phase_name(phase);
    return name ? name : "?";
}

// The switch has no default, so a value outside the enum falls through to "?".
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

void check_options(const EnvOptions& o) {
    if (o.frame_skip < 1) throw Error(VOLLEY_ERROR_ARGUMENT, "frame_skip must be at least 1");
    if (o.max_episode_steps < 0)
        throw Error(VOLLEY_ERROR_ARGUMENT, "max_episode_steps must not be negative");
    // Written so that NaN fails too, which the comparisons turned round would let through.
    // NOLINTNEXTLINE(readability-simplify-boolean-expr)
    if (!(o.repeat_action_probability >= 0 && o.repeat_action_probability <= 1))
        throw Error(VOLLEY_ERROR_ARGUMENT, "repeat_action_probability must be within [0, 1]");
    if (o.noop_max < 0 || o.noop_max > noop_max_limit)
        throw Error(VOLLEY_ERROR_ARGUMENT,
                    "noop_max must be within 0 and " + std::to_string(noop_max_limit));
    // -1 stands for None here: press() serves by itself only when the number is 0 or more.
    if (o.auto_serve_reads < -1)
        throw Error(VOLLEY_ERROR_ARGUMENT, "auto_serve must be None or not negative");
    if (o.points_per_episode < 1)
        throw Error(VOLLEY_ERROR_ARGUMENT, "points_per_episode must be at least 1");
}

// The remainder keeps the hours below 24, so the text is always 11 characters and fits the buffer.
// For example 4,530,678 gives 12 hours, 755 % 60 = 35 minutes, 45306 % 60 = 6 seconds and 78
// hundredths: "12:35:06.78".
std::string time_of_day_text(std::uint64_t hundredths) {
    const std::uint64_t t = hundredths % hundredths_a_day;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", static_cast<unsigned>(t / 360000),
                  static_cast<unsigned>(t / 6000 % 60), static_cast<unsigned>(t / 100 % 60),
                  static_cast<unsigned>(t % 100));
    return text;
}

EnvCore::EnvCore(const EnvOptions& options) : options_(options) {
    check_options(options_);
}

void EnvCore::check_action(std::int64_t action) {
    if (action < 0 || action >= action_count)
        throw Error(VOLLEY_ERROR_ARGUMENT,
                    "action " + std::to_string(action) +
                        " is not 0 (nothing), 1 (up), 2 (down) or 3 (serve)");
}

// Leaves the game in play alone: the new generator serves the next draw at once, and the flag
// makes the next reset() start a new game even where it would have gone on after a point.
void EnvCore::seed(std::uint64_t key) {
    progress_.random = EnvRandom(key);
    seeded_ = true;
    progress_.new_game = true;
}

// The time of day comes from the environment's own generator, so the same key leads to the same
// games. Replacing the game also ends the use of snapshots taken from the one before.
void EnvCore::start() {
    std::string time = time_of_day_text(progress_.random.below(hundredths_a_day));
    game_ = new_game(time, Record::none);
    progress_.time_of_day = std::move(time);
    // These count over the whole game, so a reset() that goes on after a point keeps them;
    // episode_points is the count that starts again with each episode.
    progress_.player_points = progress_.computer_points = 0;
}

void EnvCore::go_on_after_point() {
    const std::uint8_t key = pause_key;
    check(volley_step(game_.get(), &key, 1, nullptr), game_.get());
}

// Goes on with the same game only when the last episode ended at its final point, where the game
// still waits in the pause. An episode cut off by max_episode_steps, or a program that ended,
// leaves at_point false and so gets a new game.
void EnvCore::reset() {
    if (!seeded_) throw Error(VOLLEY_ERROR_ENDED, "the environment has not been seeded");
    if (!game_ || progress_.new_game || !progress_.at_point)
        start();
    else
        go_on_after_point();
    progress_.steps = 0;
    progress_.episode_return = 0;
    progress_.episode_points = 0;
    progress_.last_action = 0;
    progress_.serve_reads = 0;
    progress_.at_point = progress_.done = progress_.new_game = false;
    // The draw includes noop_max itself: 30 asks for a number below 31. With 0 nothing is drawn,
    // which leaves the generator's sequence to the other draws.
    const int noops = options_.noop_max > 0
                          ? static_cast<int>(progress_.random.below(options_.noop_max + 1ULL))
                          : 0;
    for (int i = 0; i < noops; ++i) press(0);
}

void EnvCore::require_game() const {
    if (!game_) throw Error(VOLLEY_ERROR_ENDED, "the environment has not been reset");
}

// The action indexes the table unchecked, so callers pass only values that check_action() let
// through, or 0.
volley_step_result EnvCore::press(int action) {
    const ActionKey* key = &action_keys[action];
    if (volley_phase_of(game_.get()) == VOLLEY_PHASE_SERVE) {
        // With auto_serve_reads at 2, two reads of a serve take the caller's action and the third
        // serves; with 0 the first does.
        if (options_.auto_serve_reads >= 0 && progress_.serve_reads >= options_.auto_serve_reads)
            key = &action_keys[serve_action];
        ++progress_.serve_reads;
    } else {
        progress_.serve_reads = 0;
    }
    volley_step_result result;
    check(volley_step(game_.get(), &key->byte, key->size, &result), game_.get());
    return result;
}

EnvStep EnvCore::step(std::int64_t action) {
    check_action(action);
    require_game();
    if (progress_.done)
        throw Error(VOLLEY_ERROR_ENDED, "the episode is over: reset() starts the next");
    EnvStep out;
    const double sticky = options_.repeat_action_probability;
    // Each press makes its own sticky draw, so with a skip of 4 the new action may take hold only
    // at the second or a later press, and the previous one is repeated until then.
    for (int k = 0; k < options_.frame_skip; ++k) {
        // No draw when nothing sticks, so that such an env's generator serves only its games.
        if (sticky <= 0 || progress_.random.unit() >= sticky)
            progress_.last_action = static_cast<int>(action);
        const volley_step_result result = press(progress_.last_action);
        // The phase is where the game now waits, so a scoring phase means that this press ended in
        // a point.
        const bool player = result.phase == VOLLEY_PHASE_PLAYER_SCORES;
        if (player || result.phase == VOLLEY_PHASE_COMPUTER_SCORES) {
            out.reward = player ? 1 : -1;
            ++(player ? progress_.player_points : progress_.computer_points);
            // Below the episode's quota the pause is answered here, so the next step() meets the
            // game past it. At the quota the pause is left waiting for reset().
            if (++progress_.episode_points >= options_.points_per_episode)
                progress_.at_point = out.terminated = true;
            else
                go_on_after_point();
            break;  // a point ends the step, whatever its skip
        }
        if (result.ended) {
            out.terminated = true;  // no action ends the program, but a game that has ended is over
            break;
        }
    }
    // Counts calls, not presses: max_episode_steps is independent of frame_skip.
    ++progress_.steps;
    progress_.episode_return += out.reward;
    // Termination wins when both fall on the same step, and a limit of 0 means none.
    if (!out.terminated && options_.max_episode_steps > 0 &&
        progress_.steps >= options_.max_episode_steps)
        out.truncated = true;
    progress_.done = out.terminated || out.truncated;
    return out;
}

std::size_t state_size() {
    static const std::size_t size = [] {
        // One more than the frame's fields, for the phase that write_obs() puts last.
        std::size_t fields = 0;
        volley_frame_fields(&fields);
        return fields + 1;
    }();
    return size;
}

// Counted in elements, not bytes: floats for the state, or 224,000 one-byte pixels for the screen.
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
    // Copies by the library's own offsets, so the order is the trace's and not that of the struct.
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(out + i, reinterpret_cast<const char*>(&s) + fields[i].offset, sizeof *out);
    out[count] = static_cast<float>(volley_phase_of(game_.get()));
}

void EnvCore::write_obs(std::uint8_t* out) const {
    write_screen(out);
}

// The buffer must suit the chosen kind: obs_size() elements, aligned for float when it is the
// state.
void EnvCore::write_obs(void* out) const {
    if (options_.obs == ObsKind::state)
        write_obs(static_cast<float*>(out));
    else
        write_obs(static_cast<std::uint8_t*>(out));
}

void EnvCore::write_screen(std::uint8_t* out) const {
    require_game();
    // A copy, because the game's screen memory changes with every step and restore.
    std::memcpy(out, volley_screen(game_.get()),
                std::size_t{VOLLEY_SCREEN_WIDTH} * VOLLEY_SCREEN_HEIGHT);
}

volley_phase EnvCore::phase() const {
    require_game();
    return volley_phase_of(game_.get());
}

EnvSnapshot EnvCore::save() const {
    require_game();
    EnvSnapshot s;
    s.game = save_game(game_.get());
    // Kept only to be compared in takes(), not to reach the game through.
    s.source = game_.get();
    // Includes the generator, so play after a restore repeats the same draws.
    s.progress = progress_;
    return s;
}

bool EnvCore::takes(const EnvSnapshot& s) const {
    // An env's game keeps no record of reads to replay, so a snapshot goes back into the game it
    // came from alone: not another env's, nor a game this env started since.
    return s.game && game_ && s.source == game_.get();
}

void EnvCore::restore(const EnvSnapshot& s) {
    if (!s.game) throw Error(VOLLEY_ERROR_ARGUMENT, "an empty snapshot");
    if (!takes(s) || volley_restore(game_.get(), s.game.get()) != VOLLEY_OK)
        throw Error(VOLLEY_ERROR_SNAPSHOT,
                    "an environment's snapshot restores only into the environment it came from, "
                    "while that plays the same game");
    // Reached only once the game is restored, so a refusal leaves the progress as it was. It also
    // undoes a seed() given since the save, along with its pending new game.
    progress_ = s.progress;
    seeded_ = true;
}

}  // namespace volley_py
