// The C edge of the library: every call checks its arguments, catches whatever the C++ inside
// throws and turns it into a status and a line, so that no exception ever reaches a C caller.
#include "volley/volley.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "frame_fields.h"
#include "output_file.h"
#include "stepped_game.h"
#include "time_of_day.h"

using volley::GameState;
using volley::KeyText;
using volley::lib::SteppedGame;

struct volley_game {
    explicit volley_game(volley::TimeOfDay start) : game(start) {}
    SteppedGame game;
    std::string message;
};

struct volley_snapshot {
    std::unique_ptr<volley::lib::Snapshot> snapshot;
};

namespace {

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
        throw;
    } catch (const std::bad_alloc&) {
        return fail(g, VOLLEY_ERROR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return fail(g, VOLLEY_ERROR_ARGUMENT, e.what());
    } catch (...) {
        return fail(g, VOLLEY_ERROR_ARGUMENT, "an unknown failure inside the game");
    }
}

volley_status ok(volley_game* g) {
    g->message.clear();
    return VOLLEY_OK;
}

// volley_state is GameState member for member, each at the same place: a state is copied whole,
// and a frame field lies in either where the game keeps it.
static_assert(sizeof(volley_state) == sizeof(GameState));
#define VOLLEY_SAME_PLACE(member) \
    static_assert(offsetof(volley_state, member) == offsetof(GameState, member), #member)
VOLLEY_SAME_PLACE(player_x);
VOLLEY_SAME_PLACE(player_y);
VOLLEY_SAME_PLACE(ball_x);
VOLLEY_SAME_PLACE(ball_y);
VOLLEY_SAME_PLACE(ball_dir_x);
VOLLEY_SAME_PLACE(computer_x);
VOLLEY_SAME_PLACE(computer_y);
VOLLEY_SAME_PLACE(serve_key);
VOLLEY_SAME_PLACE(ball_speed_y);
VOLLEY_SAME_PLACE(ball_dir_y);
VOLLEY_SAME_PLACE(rally_key);
VOLLEY_SAME_PLACE(last_move);
VOLLEY_SAME_PLACE(spin);
VOLLEY_SAME_PLACE(ai_roll);
VOLLEY_SAME_PLACE(delay_count);
VOLLEY_SAME_PLACE(sweep_frequency);
VOLLEY_SAME_PLACE(pause_key);
#undef VOLLEY_SAME_PLACE
static_assert(sizeof(volley_key) == sizeof(KeyText) &&
              offsetof(volley_key, bytes) == offsetof(KeyText, bytes));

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
    if (size == 0) {
        out = {};
        return true;
    }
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
    if (!out) return VOLLEY_ERROR_ARGUMENT;
    *out = nullptr;
    volley::TimeOfDay start;
    if (!time_of_day || !volley::parse_time_of_day(time_of_day, start))
        return VOLLEY_ERROR_ARGUMENT;
    try {
        *out = new volley_game(start);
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
    if (game->game.broken())
        return fail(game, VOLLEY_ERROR_ENDED, "the game stopped at an earlier failure");
    if (game->game.ended()) return fail(game, VOLLEY_ERROR_ENDED, "the game is over");
    try {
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
    return !game || game->game.broken() || game->game.ended() ? 1 : 0;
}

int volley_exit_status(const volley_game* game) {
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
    if (!game) {
        *out = volley_state{};
        return;
    }
    *out = std::bit_cast<volley_state>(game->game.state());
}

const uint8_t* volley_screen(const volley_game* game) {
    return game ? game->game.screen() : nullptr;
}

const volley_tone* volley_tones(const volley_game* game, size_t* count) {
    if (!game) {
        if (count) *count = 0;
        return nullptr;
    }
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
        const std::string why = g->game.why_no_snapshot();
        if (!why.empty()) return fail(g, VOLLEY_ERROR_SNAPSHOT, why.c_str());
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

volley_status volley_replay_bytes(const volley_game* game, uint8_t* bytes, size_t capacity,
                                  size_t* size) {
    auto* g = const_cast<volley_game*>(game);
    if (!g) return VOLLEY_ERROR_ARGUMENT;
    if (!size) return fail(g, VOLLEY_ERROR_ARGUMENT, "no place for the replay's size");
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
    return game ? game->message.c_str() : "";
}

}  // extern "C"
