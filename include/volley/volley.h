/* libvolley: the game stepped by a program, one read of the keyboard at a time.
 *
 * A game runs on a virtual clock, as volley-sim's does: a rally frame lasts 1 ms and every other
 * wait is over at once, so a program steps it as fast as it likes and always gets the same game.
 * Every call returns at once; nothing prints, nothing exits, nothing is global: each game is its
 * own, and games may be stepped on different threads at the same time (one thread per game at a
 * time). A snapshot is read only and may be shared between threads.
 *
 * Errors are return codes; volley_message() tells the last failure of a game in one line.
 */
#ifndef VOLLEY_VOLLEY_H
#define VOLLEY_VOLLEY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(VOLLEY_SHARED_BUILD)
#define VOLLEY_API __declspec(dllexport)
#elif defined(__GNUC__)
#define VOLLEY_API __attribute__((visibility("default")))
#else
#define VOLLEY_API
#endif

/* Raised when a call changes its meaning; a program may check it against volley_api_version().
 * 2: volley_tones gives the last step's tones (those still sounding or queued when it began, then
 *    the step's own), no longer every tone since the start; volley_get_state zeroes the struct's
 *    padding. New: volley_new_with (a game without its record of reads), volley_get_state_sized
 *    and volley_snapshot_bytes. */
#define VOLLEY_API_VERSION 2

#define VOLLEY_SCREEN_WIDTH 640
#define VOLLEY_SCREEN_HEIGHT 350
/* The game's clock counts thousandths of a PC timer count: 1,193,182,000 a second. */
#define VOLLEY_TIME_PER_SECOND INT64_C(1193182000)

typedef enum volley_status {
    VOLLEY_OK = 0,
    VOLLEY_ERROR_ARGUMENT = 1, /* a null pointer, a key text that no key gives, a bad time */
    VOLLEY_ERROR_ENDED = 2,    /* the game is over: only reading, saving and freeing remain */
    VOLLEY_ERROR_SNAPSHOT = 3, /* a snapshot that this game cannot take, or a replay asked of a
                                  game that keeps no record of reads */
    VOLLEY_ERROR_MEMORY = 4,
    VOLLEY_ERROR_IO = 5        /* a file could not be written (it is left as it was) */
} volley_status;

/* In the order the game runs them. */
typedef enum volley_phase {
    VOLLEY_PHASE_START = 0,
    VOLLEY_PHASE_COURT = 1,
    VOLLEY_PHASE_SERVE = 2,
    VOLLEY_PHASE_RALLY = 3,
    VOLLEY_PHASE_PLAYER_SCORES = 4,
    VOLLEY_PHASE_COMPUTER_SCORES = 5,
    VOLLEY_PHASE_ENDED = 6
} volley_phase;

/* How the step's last rally frame ended. */
typedef enum volley_outcome {
    VOLLEY_OUTCOME_NONE = 0,           /* no rally frame ended in the step */
    VOLLEY_OUTCOME_IN_COURT = 1,       /* the rally goes on */
    VOLLEY_OUTCOME_PLAYER_POINT = 2,   /* the ball went out on the computer's side */
    VOLLEY_OUTCOME_COMPUTER_POINT = 3  /* the ball went out on the player's side */
} volley_outcome;

/* A key text as the keyboard gives it: empty (size 0), one character, or 0 and a scan code. */
typedef struct volley_key {
    uint8_t size;
    uint8_t bytes[2];
} volley_key;

/* The game's state record, field for field; every number single precision, exactly. The struct
 * may grow at its end: volley_get_state_sized reads it at the size a program was built with. */
typedef struct volley_state {
    float player_x, player_y;
    float ball_x, ball_y;
    float ball_dir_x;
    float computer_x, computer_y;
    volley_key serve_key;
    float ball_speed_y, ball_dir_y;
    volley_key rally_key;
    float last_move, spin, ai_roll, delay_count, sweep_frequency;
    volley_key pause_key;
} volley_state;

/* The size of volley_state in API version 2, which volley_get_state writes. */
#define VOLLEY_STATE_SIZE_2 68

/* A float of volley_state that the trace writes for every rally frame, as one of its frame's
 * fields, and the range it keeps to. */
typedef struct volley_field {
    const char* name;  /* the trace's name for it, which is also its member's in volley_state */
    size_t offset;     /* where it lies in volley_state */
    float low, high;   /* every value it takes lies within [low, high] */
} volley_field;

/* A tone as the speaker sounds it, on the game's clock; hz 0 is a silent pause. A tone cut short
 * by the speaker's stop ends at the stop. */
typedef struct volley_tone {
    int32_t hz;
    int64_t start, end;
} volley_tone;

/* What one step did: from the read it answered to the next read (or the end). */
typedef struct volley_step_result {
    volley_phase phase;      /* where the game now waits for its next read */
    volley_outcome outcome;  /* of the last rally frame that ended in the step */
    uint32_t frames;         /* rally frames that ended in the step */
    uint32_t tones;          /* tones asked for in the step: the timeline's last ones */
    int32_t ended;           /* 1: the program is over, exit_status says how */
    int32_t exit_status;
    int64_t time;            /* the game's clock at the next read (or the end) */
} volley_step_result;

typedef struct volley_game volley_game;
typedef struct volley_snapshot volley_snapshot;

VOLLEY_API int volley_api_version(void);
/* A fixed line for a status, for when there is no game to ask. */
VOLLEY_API const char* volley_status_text(volley_status status);
/* A phase's name as the trace writes it ("serve", "player_scores", ...); NULL for a value that is
 * no phase. The text is static. */
VOLLEY_API const char* volley_phase_name(volley_phase phase);
/* The rally frame's fields in the order the trace writes them, `*count` of them (`count` may be
 * null). Static: valid for as long as the program runs. */
VOLLEY_API const volley_field* volley_frame_fields(size_t* count);

/* A new game seeded by a time of day "HH:MM:SS.hh" (hundredths optional), run to its first
 * read of the keyboard. It keeps its record of reads: volley_new_with's game with no flags. */
VOLLEY_API volley_status volley_new(const char* time_of_day, volley_game** out);

/* volley_new_with's flag: the game keeps no record of reads, so that what it holds stays the
 * same however long it plays. Without the record it gives no replay (volley_replay_bytes and
 * volley_save_replay answer VOLLEY_ERROR_SNAPSHOT), its snapshots restore into itself alone
 * (into any other game: VOLLEY_ERROR_SNAPSHOT), and nothing ends it at the replay file's limits.
 * A snapshot of a game with the record may still be restored into it. */
#define VOLLEY_NO_RECORD UINT64_C(1)

/* How volley_new_with makes a game. Set `size` to sizeof(volley_options) and every other byte to
 * zero (as `volley_options o = {sizeof o}` does), then the fields you want: fields only ever come
 * at the end, so a program built against an older header keeps working with a newer library.
 * With no flags the game is volley_new's. */
typedef struct volley_options {
    size_t size;             /* sizeof(volley_options), as the program was built */
    const char* time_of_day; /* as volley_new takes it; not null */
    uint64_t flags;          /* VOLLEY_NO_RECORD, or 0 */
} volley_options;

/* As volley_new, with options. VOLLEY_ERROR_ARGUMENT for a size below this header's
 * volley_options or above 4096, a flag unknown, or bytes past the library's volley_options that
 * are not zero (options of a newer header that this library cannot honour). */
VOLLEY_API volley_status volley_new_with(const volley_options* options, volley_game** out);
VOLLEY_API void volley_free(volley_game* game);

/* Gives the key text that the waiting read takes (size 0: no key is pressed) and runs the game
 * until its next read or its end. `result` may be null. */
VOLLEY_API volley_status volley_step(volley_game* game, const uint8_t* key, size_t size,
                                     volley_step_result* result);

VOLLEY_API volley_phase volley_phase_of(const volley_game* game);
VOLLEY_API int volley_ended(const volley_game* game);
/* The program's exit status once it has ended. */
VOLLEY_API int volley_exit_status(const volley_game* game);
VOLLEY_API int64_t volley_time(const volley_game* game);
/* Rally frames and reads since the start. */
VOLLEY_API uint64_t volley_frames(const volley_game* game);
VOLLEY_API uint64_t volley_reads(const volley_game* game);

/* Writes every byte of a version 2 volley_state (VOLLEY_STATE_SIZE_2 bytes): the game's fields,
 * its padding zeroed, so that two states compare with memcmp. No game: all zeros. */
VOLLEY_API void volley_get_state(const volley_game* game, volley_state* out);
/* The state into a volley_state of `size` bytes, as sizeof(volley_state) gave it to the program:
 * every byte written, the fields this library knows and zeros past them. VOLLEY_ERROR_ARGUMENT
 * for no game, no `out`, or a size below VOLLEY_STATE_SIZE_2 (with `out` untouched). */
VOLLEY_API volley_status volley_get_state_sized(const volley_game* game, volley_state* out,
                                                size_t size);
/* The 640 x 350 screen, row after row, a palette index (0-15) per pixel: the game's own memory,
 * valid until the game is freed, changed by every step and restore. */
VOLLEY_API const uint8_t* volley_screen(const volley_game* game);
/* The last step's tones, in order: first those still sounding or queued when it began (at most
 * the speaker's short queue; a stop in the step cuts or drops them), then the `tones` of its
 * result, the step's own. The game keeps no others, so the count stays small however long it
 * plays. After volley_new, the tones before the first read; after a restore, those of the step
 * before the save. The game's own memory, valid until its next step or restore. (Before API
 * version 2, every tone since the start.) */
VOLLEY_API const volley_tone* volley_tones(const volley_game* game, size_t* count);

/* A whole game's state. Restored into the game it came from it is copied back at once; into any
 * other game it is replayed from the start, exactly, in time proportional to its reads (refused
 * with VOLLEY_ERROR_SNAPSHOT when its game kept no record of reads). A save and a restore into
 * the same game take the same time and memory at any point of a game: the record of reads is
 * shared between a game and its snapshots, not copied. */
VOLLEY_API volley_status volley_save(const volley_game* game, volley_snapshot** out);
VOLLEY_API volley_status volley_restore(volley_game* game, const volley_snapshot* snapshot);
VOLLEY_API void volley_snapshot_free(volley_snapshot* snapshot);
/* The memory a snapshot holds of its own, in bytes: the game's fixed block (mostly the screen),
 * its step's tones and the open end of its record; not the record's blocks that it shares with
 * its game and the game's other snapshots. 0 for no snapshot. */
VOLLEY_API size_t volley_snapshot_bytes(const volley_snapshot* snapshot);

/* The game so far as a replay file, which volley --play and volley-sim --replay play like any
 * other. Into memory: `*size` is set to the size needed; VOLLEY_ERROR_ARGUMENT when `capacity`
 * is less (with `bytes` untouched). To a file: written whole or not at all. A game made with
 * VOLLEY_NO_RECORD has none: VOLLEY_ERROR_SNAPSHOT. */
VOLLEY_API volley_status volley_replay_bytes(const volley_game* game, uint8_t* bytes,
                                             size_t capacity, size_t* size);
VOLLEY_API volley_status volley_save_replay(const volley_game* game, const char* path);

/* The last failure of this game's calls, one line; "" when none has failed. */
VOLLEY_API const char* volley_message(const volley_game* game);

#ifdef __cplusplus
}
#endif

#endif /* VOLLEY_VOLLEY_H */
