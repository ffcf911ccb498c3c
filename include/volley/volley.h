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

/* Raised when a call changes its meaning; a program may check it against volley_api_version(). */
#define VOLLEY_API_VERSION 1

#define VOLLEY_SCREEN_WIDTH 640
#define VOLLEY_SCREEN_HEIGHT 350
/* The game's clock counts thousandths of a PC timer count: 1,193,182,000 a second. */
#define VOLLEY_TIME_PER_SECOND INT64_C(1193182000)

typedef enum volley_status {
    VOLLEY_OK = 0,
    VOLLEY_ERROR_ARGUMENT = 1, /* a null pointer, a key text that no key gives, a bad time */
    VOLLEY_ERROR_ENDED = 2,    /* the game is over: only reading, saving and freeing remain */
    VOLLEY_ERROR_SNAPSHOT = 3, /* a snapshot that this game cannot take */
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

/* The game's state record, field for field; every number single precision, exactly. */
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
 * read of the keyboard. */
VOLLEY_API volley_status volley_new(const char* time_of_day, volley_game** out);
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

VOLLEY_API void volley_get_state(const volley_game* game, volley_state* out);
/* The 640 x 350 screen, row after row, a palette index (0-15) per pixel: the game's own memory,
 * valid until the game is freed, changed by every step and restore. */
VOLLEY_API const uint8_t* volley_screen(const volley_game* game);
/* Every tone since the start, in order: the game's own memory, valid until its next step or
 * restore. */
VOLLEY_API const volley_tone* volley_tones(const volley_game* game, size_t* count);

/* A whole game's state. Restored into the game it came from it is copied back at once; into any
 * other game it is replayed from the start, exactly, in time proportional to its reads. */
VOLLEY_API volley_status volley_save(const volley_game* game, volley_snapshot** out);
VOLLEY_API volley_status volley_restore(volley_game* game, const volley_snapshot* snapshot);
VOLLEY_API void volley_snapshot_free(volley_snapshot* snapshot);

/* The game so far as a replay file, which volley --play and volley-sim --replay play like any
 * other. Into memory: `*size` is set to the size needed; VOLLEY_ERROR_ARGUMENT when `capacity`
 * is less (with `bytes` untouched). To a file: written whole or not at all. */
VOLLEY_API volley_status volley_replay_bytes(const volley_game* game, uint8_t* bytes,
                                             size_t capacity, size_t* size);
VOLLEY_API volley_status volley_save_replay(const volley_game* game, const char* path);

/* The last failure of this game's calls, one line; "" when none has failed. */
VOLLEY_API const char* volley_message(const volley_game* game);

#ifdef __cplusplus
}
#endif

#endif /* VOLLEY_VOLLEY_H */
