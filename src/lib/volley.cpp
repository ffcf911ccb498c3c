// The C edge of the library: every call checks its arguments, catches whatever the C++ inside
// throws and turns it into a status and a line, so that no exception ever reaches a C caller.
#include "volley/volley.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "frame_fields.h"
#include "game_arena.h"
#include "output_file.h"
#include "stepped_game.h"
#include "time_of_day.h"

using volley::GameState;
using volley::KeyText;
using volley::lib::SteppedGame;

struct volley_game {
    volley_game(volley::TimeOfDay start, bool keep_record) : game(start, keep_record) {}
    static void* operator new(std::size_t size) { return volley::lib::take_game_slot(size); }
    static void operator delete(void* game) noexcept { volley::lib::give_game_slot(game); }
    SteppedGame game;
    std::string message;
};

// A slot's start, or the heap's, is aligned enough for it.
static_assert(alignof(volley_game) <= alignof(std::max_align_t));

// Owned by the caller and separate from the game's handle: restoring only reads it, so one
// snapshot can be restored many times.
struct volley_snapshot {
    std::unique_ptr<volley::lib::Snapshot> snapshot;
};

namespace {

// Returns the status it was given, so a caller can set the line and leave in one statement. A null
// g just passes the status through.
volley_status fail(volley_game* g, volley_status status, const char* line) {
    if (g) {
        try {
            g->message = line;
        } catch (...) {  // no room for the line: the status still tells
            g->message.clear();
        }
    }
    return status;
}

// The one place exceptions end: inside a catch block, as its caller is.
volley_status caught(volley_game* g) {
    try {
        // Rethrows the exception being handled, to sort it by type; with none in flight this would
        // end the process.
        throw;
    } catch (const std::bad_alloc&) {
        // Must come before std::exception, its base class, or running out of memory would be
        // reported as a bad argument.
        return fail(g, VOLLEY_ERROR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return fail(g, VOLLEY_ERROR_ARGUMENT, e.what());
    } catch (...) {
        return fail(g, VOLLEY_ERROR_ARGUMENT, "an unknown failure inside the game");
    }
}

volley_status no_record(volley_game* g) {
    return fail(g, VOLLEY_ERROR_SNAPSHOT,
                "the game keeps no record of reads (made with VOLLEY_NO_RECORD): no replay");
}

volley_status ok(volley_game* g) {
    g->message.clear();
    return VOLLEY_OK;
}

// Every member of volley_state, in order.
// clang-format off
#define VOLLEY_STATE_MEMBERS(X)                                                             \
    X(player_x) X(player_y) X(ball_x) X(ball_y) X(ball_dir_x) X(computer_x) X(computer_y)   \
    X(serve_key) X(ball_speed_y) X(ball_dir_y) X(rally_key) X(last_move) X(spin) X(ai_roll) \
    X(delay_count) X(sweep_frequency) X(pause_key)
// clang-format on

// volley_state is GameState member for member, each at the same place: a state is copied whole,
// and a frame field lies in either where the game keeps it.
static_assert(sizeof(volley_state) == sizeof(GameState));
static_assert(sizeof(volley_state) == VOLLEY_STATE_SIZE_2);
#define VOLLEY_SAME_PLACE(member) \
    static_assert(offsetof(volley_state, member) == offsetof(GameState, member), #member);
VOLLEY_STATE_MEMBERS(VOLLEY_SAME_PLACE)
#undef VOLLEY_SAME_PLACE
static_assert(sizeof(volley_key) == sizeof(KeyText) &&
              offsetof(volley_key, bytes) == offsetof(KeyText, bytes));

// The state's bytes with the padding zeroed: member by member into zeros, since the game's own
// padding holds whatever its stores left there.
using StateBytes = std::array<unsigned char, sizeof(volley_state)>;
StateBytes state_bytes(const volley_game* g) {
    StateBytes out{};
    if (!g) return out;
    const GameState& s = g->game.state();
#define VOLLEY_COPY_MEMBER(member) \
    std::memcpy(out.data() + offsetof(volley_state, member), &s.member, sizeof s.member);
    VOLLEY_STATE_MEMBERS(VOLLEY_COPY_MEMBER)
#undef VOLLEY_COPY_MEMBER
    return out;
}

// Options grow at the end; no padding at their end, so that the size tells the fields there.
constexpr std::size_t options_size_2 = offsetof(volley_options, flags) + sizeof(std::uint64_t);
static_assert(sizeof(volley_options) == options_size_2);
constexpr std::uint64_t known_flags = VOLLEY_NO_RECORD;
constexpr std::size_t options_size_limit = 4096;

// The library numbers the game's phases as the game does; the names are the game's own.
static_assert(std::size(volley::phase_names) == VOLLEY_PHASE_ENDED + 1);

using FieldTable = std::array<volley_field, std::size(volley::frame_fields)>;

FieldTable field_table() {
    FieldTable out{};
    const GameState s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const volley::FrameField& f = volley::frame_fields[i];
        const auto offset =
            reinterpret_cast<const char*>(&(s.*f.member)) - reinterpret_cast<const char*>(&s);
        out[i] = {f.name, static_cast<std::size_t>(offset), f.low, f.high};
    }
    return out;
}

// Texts that some key, or redirected input, gives: none, any one byte, or 0 and a scan code.
bool key_text_of(const std::uint8_t* key, std::size_t size, KeyText& out) {
    // With size 0 the key pointer is not looked at, so it may be null.
    if (size == 0) {
        out = {};
        return true;
    }
    // For example, {65} is a character, {0, 72} an extended key, and {65, 72} is refused. A single
    // 0 byte is a character too.
    if (!key || size > 2 || (size == 2 && key[0] != 0)) return false;
    out = size == 1 ? KeyText::character(key[0]) : KeyText::extended(key[1]);
    return true;
}

}  // namespace

extern "C" {

int volley_api_version(void) {
    return VOLLEY_API_VERSION;
}

const char* volley_status_text(volley_status status) {
    switch (status) {
        case VOLLEY_OK:
            return "ok";
        case VOLLEY_ERROR_ARGUMENT:
            return "a bad argument";
        case VOLLEY_ERROR_ENDED:
            return "the game is over";
        case VOLLEY_ERROR_SNAPSHOT:
            return "a snapshot this game cannot take";
        case VOLLEY_ERROR_MEMORY:
            return "out of memory";
        case VOLLEY_ERROR_IO:
            return "a file could not be written";
    }
    return "an unknown status";
}

const char* volley_phase_name(volley_phase phase) {
    const auto number = static_cast<std::size_t>(phase);  // a negative one wraps past the end
    return number < std::size(volley::phase_names) ? volley::phase_names[number] : nullptr;
}

const volley_field* volley_frame_fields(size_t* count) {
    static const FieldTable fields = field_table();
    if (count) *count = fields.size();
    return fields.data();
}

volley_status volley_new(const char* time_of_day, volley_game** out) {
    volley_options options{};
    options.size = sizeof options;
    options.time_of_day = time_of_day;
    return volley_new_with(&options, out);
}

volley_status volley_new_with(const volley_options* options, volley_game** out) {
    if (!out) return VOLLEY_ERROR_ARGUMENT;
    *out = nullptr;
    // A size past any struct the header could grow to is an unset one, never bytes to read.
    if (!options || options->size < options_size_2 || options->size > options_size_limit)
        return VOLLEY_ERROR_ARGUMENT;
    // A newer program's fields that it left at zero ask nothing of this library.
    const auto* bytes = reinterpret_cast<const unsigned char*>(options);
    if (std::any_of(bytes + sizeof(volley_options), bytes + options->size,
                    [](unsigned char b) { return b != 0; }))
        return VOLLEY_ERROR_ARGUMENT;
    if ((options->flags & ~known_flags) != 0) return VOLLEY_ERROR_ARGUMENT;
    volley::TimeOfDay start;
    const char* time_of_day = options->time_of_day;
    if (!time_of_day || !volley::parse_time_of_day(time_of_day, start))
        return VOLLEY_ERROR_ARGUMENT;
    try {
        *out = new volley_game(start, (options->flags & VOLLEY_NO_RECORD) == 0);
        return VOLLEY_OK;
    } catch (const std::bad_alloc&) {
        return VOLLEY_ERROR_MEMORY;
    } catch (...) {
        return VOLLEY_ERROR_ARGUMENT;
    }
}

void volley_free(volley_game* game) {
    delete game;
}

volley_status volley_step(volley_game* game, const uint8_t* key, size_t size,
                          volley_step_result* result) {
    if (!game) return VOLLEY_ERROR_ARGUMENT;
    KeyText text;
    if (!key_text_of(key, size, text))
        return fail(game, VOLLEY_ERROR_ARGUMENT,
                    "not a key text: none, one byte, or 0 and a scan code");
    // Asked before ended(), so that a broken game gives its own line; both cases share one status.
    if (game->game.broken())
        return fail(game, VOLLEY_ERROR_ENDED, "the game stopped at an earlier failure");
    if (game->game.ended()) return fail(game, VOLLEY_ERROR_ENDED, "the game is over");
    try {
        // The result is filled only when the step succeeds. If the step throws, the result is
        // untouched and the game stays broken until a restore succeeds.
        game->game.step(text, result);
        return ok(game);
    } catch (...) {
        return caught(game);
    }
}

volley_phase volley_phase_of(const volley_game* game) {
    return game ? game->game.phase() : VOLLEY_PHASE_ENDED;
}

int volley_ended(const volley_game* game) {
    // A null or broken game counts as ended, so a caller looping until the end does not loop
    // forever on a game that refuses every step.
    return !game || game->game.broken() || game->game.ended() ? 1 : 0;
}

int volley_exit_status(const volley_game* game) {
    // A broken game must be answered here: asking it for its exit status could rethrow the stored
    // failure into the C caller. A game still running gives 0, so ask volley_ended as well.
    if (!game || game->game.broken()) return volley::exit_fault;
    return game->game.exit_status();
}

int64_t volley_time(const volley_game* game) {
    return game ? game->game.time() : 0;
}

uint64_t volley_frames(const volley_game* game) {
    return game ? game->game.frames() : 0;
}

uint64_t volley_reads(const volley_game* game) {
    return game ? game->game.reads() : 0;
}

void volley_get_state(const volley_game* game, volley_state* out) {
    if (!out) return;
    const StateBytes bytes = state_bytes(game);
    std::memcpy(out, bytes.data(), VOLLEY_STATE_SIZE_2);
}

volley_status volley_get_state_sized(const volley_game* game, volley_state* out, size_t size) {
    if (!game) return VOLLEY_ERROR_ARGUMENT;
    auto* g = const_cast<volley_game*>(game);  // only its message changes
    if (!out) return fail(g, VOLLEY_ERROR_ARGUMENT, "no place for the state");
    if (size < VOLLEY_STATE_SIZE_2)
        return fail(g, VOLLEY_ERROR_ARGUMENT, "a state smaller than any volley_state");
    const StateBytes bytes = state_bytes(game);
    auto* to = reinterpret_cast<unsigned char*>(out);
    std::memcpy(to, bytes.data(), bytes.size());
    std::memset(to + bytes.size(), 0, size - bytes.size());  // fields this library lacks
    return ok(g);
}

const uint8_t* volley_screen(const volley_game* game) {
    // These are the game's live pixels, not a copy: the next step may draw over them.
    return game ? game->game.screen() : nullptr;
}

const volley_tone* volley_tones(const volley_game* game, size_t* count) {
    if (!game) {
        if (count) *count = 0;
        return nullptr;
    }
    // Holds the tones since the start, not just the last step's. With 10 tones here and a step
    // result of 3, that step's are at indexes 7 to 9. A later step or restore may move or shorten
    // the array, so fetch the pointer again after either. With a count of 0 the pointer may be
    // null.
    const auto& tones = game->game.tones();
    if (count) *count = tones.size();
    return tones.data();
}

volley_status volley_save(const volley_game* game, volley_snapshot** out) {
    auto* g = const_cast<volley_game*>(game);  // only its message changes
    if (!out)
        return g ? fail(g, VOLLEY_ERROR_ARGUMENT, "no place for the snapshot")
                 : VOLLEY_ERROR_ARGUMENT;
    *out = nullptr;
    if (!g) return VOLLEY_ERROR_ARGUMENT;
    try {
        // An empty text means a snapshot can be taken; otherwise it is the line for the caller.
        const std::string why = g->game.why_no_snapshot();
        if (!why.empty()) return fail(g, VOLLEY_ERROR_SNAPSHOT, why.c_str());
        // Held by a unique_ptr until the save has succeeded, so a throw frees it and *out stays
        // null.
        auto s = std::make_unique<volley_snapshot>();
        s->snapshot = g->game.save();
        *out = s.release();
        return ok(g);
    } catch (...) {
        return caught(g);
    }
}

volley_status volley_restore(volley_game* game, const volley_snapshot* snapshot) {
    if (!game) return VOLLEY_ERROR_ARGUMENT;
    if (!snapshot) return fail(game, VOLLEY_ERROR_ARGUMENT, "no snapshot");
    if (!game->game.can_restore(*snapshot->snapshot))
        return fail(game, VOLLEY_ERROR_SNAPSHOT,
                    "the snapshot's game kept no record of reads: it restores into that game "
                    "alone");
    try {
        game->game.restore(*snapshot->snapshot);
        return ok(game);
    } catch (...) {
        return caught(game);  // the game as it was, or, with a replay cut short, broken
    }
}

void volley_snapshot_free(volley_snapshot* snapshot) {
    delete snapshot;
}

size_t volley_snapshot_bytes(const volley_snapshot* snapshot) {
    return snapshot ? sizeof(volley_snapshot) + snapshot->snapshot->own_bytes() : 0;
}

volley_status volley_replay_bytes(const volley_game* game, uint8_t* bytes, size_t capacity,
                                  size_t* size) {
    auto* g = const_cast<volley_game*>(game);
    if (!g) return VOLLEY_ERROR_ARGUMENT;
    if (!size) return fail(g, VOLLEY_ERROR_ARGUMENT, "no place for the replay's size");
    if (!g->game.keeps_record()) return no_record(g);
    try {
        const std::string replay = g->game.replay_bytes();
        *size = replay.size();
        if (capacity < replay.size() || (!bytes && !replay.empty()))
            return fail(g, VOLLEY_ERROR_ARGUMENT, "the replay does not fit in the space given");
        std::copy(replay.begin(), replay.end(), bytes);
        return ok(g);
    } catch (...) {
        return caught(g);
    }
}

volley_status volley_save_replay(const volley_game* game, const char* path) {
    auto* g = const_cast<volley_game*>(game);
    if (!g) return VOLLEY_ERROR_ARGUMENT;
    if (!path || !*path) return fail(g, VOLLEY_ERROR_ARGUMENT, "no file named for the replay");
    // The library never writes to standard output: "-" there means the stream.
    if (std::strcmp(path, "-") == 0)
        return fail(g, VOLLEY_ERROR_ARGUMENT, "cannot write -: name a file for the replay");
    if (!g->game.keeps_record()) return no_record(g);
    try {
        const std::string replay = g->game.replay_bytes();
        volley::OutputFile file;
        std::string error;
        if (!file.open(path, error)) return fail(g, VOLLEY_ERROR_IO, error.c_str());
        // A short write marks the stream, and commit then refuses it: the target stays as it was.
        (void)std::fwrite(replay.data(), 1, replay.size(), file.file());
        if (!file.commit(error)) return fail(g, VOLLEY_ERROR_IO, error.c_str());
        return ok(g);
    } catch (...) {
        return caught(g);
    }
}

const char* volley_message(const volley_game* game) {
    // The pointer holds until the next call that sets or clears the line. An empty line does not
    // prove success, as fail may have had no room for it: go by the status.
    return game ? game->message.c_str() : "";
}

}  // extern "C"
