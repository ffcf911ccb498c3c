/* The C interface as a C program sees it: only the header, the shared library, C11.
 * Usage: api_test SCRATCH_DIR */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "volley/volley.h"

/* NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): a C test's tally, its folder
 * and two screens' worth of buffers, too large for the stack */
static int failures = 0;
/* Stays the current folder unless main is given an argument; the replay tests put their files in
   it. */
static const char* scratch = ".";

/* A failed check is counted and the test goes on, so code after it must not rely on the condition
   having held. The condition runs exactly once, which lets calls with effects stand inside it, and
   the do-while makes the whole one statement, usable after an if without braces. */
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)
#define CHECK_OK(call) CHECK((call) == VOLLEY_OK)

/* Keys are bytes with no terminator, so the length is passed beside them at each call. */
static const uint8_t key_a[] = {'a'}, key_q[] = {'q'}, key_space[] = {' '}, key_dot[] = {'.'};
/* Both end the game with exit status 0 in these tests: 27 during a rally, 31 at the pause after a
   point. */
static const uint8_t key_esc[] = {27}, key_quit_at_pause[] = {31};

/* Leaves the program at once on failure, unlike CHECK, because the calls that follow need a real
   game. The caller owns the result and gives it to volley_free. */
static volley_game* new_game(const char* time) {
    volley_game* g = NULL;
    if (volley_new(time, &g) != VOLLEY_OK || !g) {
        fprintf(stderr, "cannot make a game at %s\n", time);
        exit(1);
    }
    return g;
}

static volley_step_result step(volley_game* g, const uint8_t* key, size_t size) {
    volley_step_result r;
    /* The fill is a pattern no sensible result has, so a field the call left unwritten would not
       pass for a plausible zero. It also starts two results alike before callers compare them with
       memcmp. */
    memset(&r, 0xAB, sizeof r);
    if (volley_step(g, key, size, &r) != VOLLEY_OK) {
        fprintf(stderr, "step failed: %s\n", volley_message(g));
        exit(1);
    }
    return r;
}

/* Everything a caller can read of a game, to compare two of them. */
typedef struct {
    volley_state state;
    uint8_t screen[VOLLEY_SCREEN_WIDTH * VOLLEY_SCREEN_HEIGHT];
    volley_tone tones[4096];
    size_t tone_count;
    int64_t time;
    uint64_t frames, reads;
    volley_phase phase;
    int ended, exit_status;
} Seen;

/* Shared by the tests, each look overwriting what was there. A test fills both before its first
   same, and may keep one side for a later comparison, as test_a_game_without_its_record does with
   seen_a. */
static Seen seen_a, seen_b;
/* NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables) */

static void look(const volley_game* g, Seen* s) {
    /* Clears what an earlier look left, so the tones past tone_count are zero and not those of
       another game. */
    memset(s, 0, sizeof *s);
    volley_get_state(g, &s->state);
    memcpy(s->screen, volley_screen(g), sizeof s->screen);
    const volley_tone* t = volley_tones(g, &s->tone_count);
    /* Cut to the buffer's size before the copy; of a longer list, same compares the first 4096
       tones. */
    if (s->tone_count > 4096) s->tone_count = 4096;
    /* With no tones the pointer may be null, which memcpy must not be given even for zero bytes. */
    if (s->tone_count) memcpy(s->tones, t, s->tone_count * sizeof *t);
    s->time = volley_time(g);
    s->frames = volley_frames(g);
    s->reads = volley_reads(g);
    s->phase = volley_phase_of(g);
    s->ended = volley_ended(g);
    s->exit_status = volley_exit_status(g);
}

static int same(const Seen* a, const Seen* b) {
    /* The state is compared field by field: its padding is not the game's. */
    const volley_state *x = &a->state, *y = &b->state;
    /* The floats must be equal exactly, with no tolerance, since both games are to have done the
       same arithmetic. The keys are compared whole, so bytes past a key's size count too. */
    const int state_same =
        x->player_x == y->player_x && x->player_y == y->player_y && x->ball_x == y->ball_x &&
        x->ball_y == y->ball_y && x->ball_dir_x == y->ball_dir_x &&
        x->computer_x == y->computer_x && x->computer_y == y->computer_y &&
        x->ball_speed_y == y->ball_speed_y && x->ball_dir_y == y->ball_dir_y &&
        x->last_move == y->last_move && x->spin == y->spin && x->ai_roll == y->ai_roll &&
        x->delay_count == y->delay_count && x->sweep_frequency == y->sweep_frequency &&
        !memcmp(&x->serve_key, &y->serve_key, sizeof x->serve_key) &&
        !memcmp(&x->rally_key, &y->rally_key, sizeof x->rally_key) &&
        !memcmp(&x->pause_key, &y->pause_key, sizeof x->pause_key);
    int tones_same = a->tone_count == b->tone_count;
    /* Starts from the comparison of the counts: when they differ no tone is read, and the first
       tone that differs ends the loop. */
    for (size_t i = 0; tones_same && i < a->tone_count; ++i)
        tones_same = a->tones[i].hz == b->tones[i].hz && a->tones[i].start == b->tones[i].start &&
                     a->tones[i].end == b->tones[i].end;
    return state_same && tones_same && !memcmp(a->screen, b->screen, sizeof a->screen) &&
           a->time == b->time && a->frames == b->frames && a->reads == b->reads &&
           a->phase == b->phase && a->ended == b->ended && a->exit_status == b->exit_status;
}

/* The n-th key of a sequence that moves the paddle both ways and leaves it still. */
static const uint8_t* mixed_key(int n) {
    static const uint8_t* keys[] = {key_q, key_dot, key_a, key_a, key_dot, key_q};
    /* The same n gives the same key, so two games can be driven alike. n = 4 gives 28 % 6 = 4, the
       dot, and n = 5 gives (35 + 1) % 6 = 0, the q again. */
    return keys[(n * 7 + n / 5) % 6];
}

/* A serve upward left alone: the computer's point, its sweep, the pause, and the quit there. */
static void test_a_whole_point(void) {
    volley_game* g = new_game("10:00:00.00");
    CHECK(volley_phase_of(g) == VOLLEY_PHASE_SERVE);
    CHECK(volley_frames(g) == 0 && volley_reads(g) == 0 && !volley_ended(g));
    CHECK(volley_message(g)[0] == '\0');
    /* Fetched once and read again during the rally below, so the test also relies on the pointer
       staying valid and showing the current picture after many steps. */
    const uint8_t* screen = volley_screen(g);
    CHECK(screen != NULL);

    volley_step_result r = step(g, key_a, 1);
    CHECK(r.phase == VOLLEY_PHASE_SERVE && r.frames == 0 && r.outcome == VOLLEY_OUTCOME_NONE);
    r = step(g, NULL, 0); /* no key at the serve: another read, nothing else */
    CHECK(r.phase == VOLLEY_PHASE_SERVE && r.frames == 0);
    r = step(g, key_space, 1);
    /* The space ends the serve but closes no frame; r.frames counts the frames of this one step,
       while volley_frames gives the game's total. */
    CHECK(r.phase == VOLLEY_PHASE_RALLY && r.frames == 0 && r.ended == 0);
    /* The a, the empty text and the space: a step without a key counts as a read as well. */
    CHECK(volley_reads(g) == 3);

    int64_t last_time = r.time;
    int frames = 0, outcome_seen = 0;
    /* The bound turns a rally that never ends into a failed check on outcome_seen below instead of
       a hang. */
    while (frames < 20000) {
        r = step(g, key_dot, 1);
        ++frames;
        CHECK(r.frames == 1);
        CHECK(r.time >= last_time + VOLLEY_TIME_PER_SECOND / 1000); /* a rally frame: 1 ms */
        /* The step's tones: those still sounding at its read (the speaker queues few), then its
         * own. */
        size_t count = 0;
        const volley_tone* tones = volley_tones(g, &count);
        CHECK(count >= r.tones && count - r.tones <= 3);
        /* With count 703 and r.tones 701, entries 0 and 1 are left over from before and 2 to 702
           are this step's. A leftover must end after the previous step's time, or it would no
           longer be sounding. */
        for (size_t i = 0; i < count - r.tones; ++i) CHECK(tones[i].end > last_time);
        for (size_t i = count - r.tones; i < count; ++i)
            CHECK(tones[i].hz > 0 && tones[i].start < tones[i].end);
        /* Moved on only after the leftover tones were held against the previous step's time. */
        last_time = r.time;
        /* Leaves before the drawing checks, which hold only while the ball is still in play. */
        if (r.outcome != VOLLEY_OUTCOME_IN_COURT) {
            outcome_seen = r.outcome;
            break;
        }
        /* The ball is drawn where the state says, on the game's own screen. */
        volley_state s;
        volley_get_state(g, &s);
        /* Adding a half and cutting off rounds to the nearest pixel, 12.5 to 13; this works for
           coordinates that are not negative. */
        const int x = (int)(s.ball_x + 0.5f), y = (int)(s.ball_y + 0.5f);
        /* Looks at frames 1, 501, 1001 and so on. The screen is stored row by row, one byte a
           pixel, and the ball's centre must hold colour 15. */
        if (frames % 500 == 1) CHECK(screen[y * VOLLEY_SCREEN_WIDTH + x] == 15);
        CHECK(s.rally_key.size == 1 && s.rally_key.bytes[0] == '.');
    }
    CHECK(outcome_seen == VOLLEY_OUTCOME_COMPUTER_POINT);
    CHECK(r.phase == VOLLEY_PHASE_COMPUTER_SCORES);
    /* 1000 - 300 + 1 = 701: one tone for each hertz, both ends counted. */
    CHECK(r.tones == 701); /* the winner's sweep, 300 Hz to 1000 Hz */
    /* The step that scored the point closed a frame too, so the loop's count and the game's total
       agree. */
    CHECK(volley_frames(g) == (uint64_t)frames);
    size_t count = 0;
    const volley_tone* tones = volley_tones(g, &count);
    /* The count is tested first, so that count - 701, an unsigned difference, is not used as an
       index when there are fewer tones. */
    CHECK(count >= 701 && tones[count - 701].hz == 300 && tones[count - 1].hz == 1000);
    for (size_t i = 1; i < count; ++i) CHECK(tones[i].start >= tones[i - 1].end);

    r = step(g, key_quit_at_pause, 1);
    CHECK(r.ended == 1 && r.exit_status == 0 && r.phase == VOLLEY_PHASE_ENDED);
    CHECK(volley_ended(g) && volley_exit_status(g) == 0);
    CHECK(volley_phase_of(g) == VOLLEY_PHASE_ENDED);

    /* Over: only reading, saving and freeing remain. */
    const uint64_t reads = volley_reads(g);
    /* A step after the end must be refused with a message and without counting a read, which the
       next two checks confirm. */
    CHECK(volley_step(g, key_dot, 1, NULL) == VOLLEY_ERROR_ENDED);
    CHECK(volley_message(g)[0] != '\0');
    CHECK(volley_reads(g) == reads);
    volley_free(g);
}

static void test_errors(void) {
    volley_game* g = NULL;
    CHECK(volley_new("10:00:00", NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_new(NULL, &g) == VOLLEY_ERROR_ARGUMENT && g == NULL);
    /* Each entry fails in its own way: nothing at all, hour 24, minute 60, second 60, three digits
       of fraction, no seconds, words, and a letter after the fraction. */
    const char* bad_times[] = {"",      "24:00:00",    "10:60:00",   "10:00:60", "10:00:00.100",
                               "10:00", "ten o'clock", "10:00:00.5x"};
    for (size_t i = 0; i < sizeof bad_times / sizeof *bad_times; ++i) {
        /* The variable's own address serves as a value that is not null, so the check for null
           below proves that the library wrote it. It is never used as a game. */
        g = (volley_game*)&g; /* set to null on failure too */
        CHECK(volley_new(bad_times[i], &g) == VOLLEY_ERROR_ARGUMENT);
        CHECK(g == NULL);
    }
    /* The last time of day that is accepted, next to the refused 24:00:00 above. */
    CHECK_OK(volley_new("23:59:59.99", &g));
    volley_free(g);
    g = new_game("10:00:00"); /* hundredths optional */

    const uint64_t reads = volley_reads(g);
    /* A key is one byte, or two when the first is zero: {0, 72} is taken further down, {1, 2} is
       refused, and three bytes are refused even with a leading zero. */
    const uint8_t two_chars[] = {1, 2}, three[] = {0, 72, 0}, extended_up[] = {0, 72};
    CHECK(volley_step(NULL, key_a, 1, NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_step(g, two_chars, 2, NULL) == VOLLEY_ERROR_ARGUMENT);
    /* A message must be there and hold no line break, so that a caller can print it as one line. */
    CHECK(strlen(volley_message(g)) > 0 && strchr(volley_message(g), '\n') == NULL);
    CHECK(volley_step(g, three, 3, NULL) == VOLLEY_ERROR_ARGUMENT);
    /* Null bytes with a length of 1 are an error, while null with length 0 is the step without a
       key used in test_a_whole_point. */
    CHECK(volley_step(g, NULL, 1, NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_reads(g) == reads); /* a refused text is never read */
    CHECK(volley_step(g, extended_up, 2, NULL) == VOLLEY_OK);
    CHECK(volley_message(g)[0] == '\0'); /* a call that works clears the last failure */
    CHECK(volley_step(g, key_a, 1, NULL) == VOLLEY_OK); /* result may be null */

    volley_snapshot* s = NULL;
    CHECK(volley_save(NULL, &s) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_save(g, NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_restore(g, NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_restore(NULL, NULL) == VOLLEY_ERROR_ARGUMENT);
    size_t size = 0;
    CHECK(volley_replay_bytes(NULL, NULL, 0, &size) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_replay_bytes(g, NULL, 0, NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_save_replay(g, NULL) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_save_replay(g, "") == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_save_replay(g, "-") == VOLLEY_ERROR_ARGUMENT); /* never standard output */
    /* The path is well formed and it is the file system that refuses it, hence the I/O status and
       not the argument one. */
    CHECK(volley_save_replay(g, scratch) == VOLLEY_ERROR_IO);   /* a folder */
    CHECK(strstr(volley_message(g), scratch) != NULL);

    /* Readers of no game answer without a crash. */
    CHECK(volley_ended(NULL) == 1 && volley_screen(NULL) == NULL && volley_frames(NULL) == 0);
    CHECK(volley_tones(NULL, &size) == NULL && size == 0);
    CHECK(volley_message(NULL)[0] == '\0');
    volley_free(NULL);
    volley_snapshot_free(NULL);
    CHECK(volley_snapshot_bytes(NULL) == 0);
    CHECK(volley_api_version() == VOLLEY_API_VERSION);
    /* Walks the status codes as consecutive numbers, with VOLLEY_ERROR_IO as the last; a status
       added after it needs this bound moved. */
    for (int st = VOLLEY_OK; st <= VOLLEY_ERROR_IO; ++st)
        CHECK(volley_status_text((volley_status)st)[0] != '\0');
    volley_free(g);
}

/* What a C program reads by name: each phase's, and each frame field's name and place. */
static void test_phase_names_and_frame_fields(void) {
    static const struct {
        volley_phase phase;
        const char* name;
    } phases[] = {{VOLLEY_PHASE_START, "start"},
                  {VOLLEY_PHASE_COURT, "court"},
                  {VOLLEY_PHASE_SERVE, "serve"},
                  {VOLLEY_PHASE_RALLY, "rally"},
                  {VOLLEY_PHASE_PLAYER_SCORES, "player_scores"},
                  {VOLLEY_PHASE_COMPUTER_SCORES, "computer_scores"},
                  {VOLLEY_PHASE_ENDED, "ended"}};
    for (size_t i = 0; i < sizeof phases / sizeof *phases; ++i) {
        const char* name = volley_phase_name(phases[i].phase);
        CHECK(name != NULL && strcmp(name, phases[i].name) == 0);
    }
    /* One past the last phase and one below the first must give null. This takes
       VOLLEY_PHASE_ENDED as the highest value, so a new phase after it changes this line. */
    CHECK(volley_phase_name((volley_phase)(VOLLEY_PHASE_ENDED + 1)) == NULL);
    CHECK(volley_phase_name((volley_phase)-1) == NULL);

    /* The order counts, as entry i is compared with the library's entry i. The offsets let a C
       program read a field by name out of a volley_state. */
    static const struct {
        const char* name;
        size_t offset;
    } fields[] = {{"ball_x", offsetof(volley_state, ball_x)},
                  {"ball_y", offsetof(volley_state, ball_y)},
                  {"ball_dir_x", offsetof(volley_state, ball_dir_x)},
                  {"ball_dir_y", offsetof(volley_state, ball_dir_y)},
                  {"ball_speed_y", offsetof(volley_state, ball_speed_y)},
                  {"player_y", offsetof(volley_state, player_y)},
                  {"computer_y", offsetof(volley_state, computer_y)},
                  {"spin", offsetof(volley_state, spin)},
                  {"last_move", offsetof(volley_state, last_move)},
                  {"ai_roll", offsetof(volley_state, ai_roll)}};
    size_t count = 0;
    const volley_field* f = volley_frame_fields(&count);
    /* The count may be left out by passing null, and both calls must give the same table. */
    CHECK(count == sizeof fields / sizeof *fields && volley_frame_fields(NULL) == f);
    /* Bounded by both lengths, because a failed check of the count does not stop the test and the
       shorter table must not be overrun. */
    for (size_t i = 0; i < count && i < sizeof fields / sizeof *fields; ++i) {
        CHECK(strcmp(f[i].name, fields[i].name) == 0);
        CHECK(f[i].offset == fields[i].offset);
        CHECK(f[i].low < f[i].high);
    }
}

/* Into a rally at the given time of day, `frames` frames in. */
static volley_game* rally_game(const char* time, int frames) {
    /* Takes frames + 2 steps in all: the q is read at the serve, the space starts the rally, and
       each dot is meant to close one frame. The caller frees the game. */
    volley_game* g = new_game(time);
    step(g, key_q, 1);
    step(g, key_space, 1);
    for (int i = 0; i < frames; ++i) step(g, key_dot, 1);
    return g;
}

static void test_snapshots(void) {
    /* A detour after a save leaves no trace once restored. */
    volley_game* g = rally_game("13:50:42.14", 300);
    volley_snapshot* s = NULL;
    CHECK_OK(volley_save(g, &s));
    /* Shifted by 3, the detour begins with a where the real path below begins with q, so the two
       part from the first key on. */
    for (int i = 0; i < 2500; ++i) step(g, mixed_key(i + 3), 1);
    CHECK_OK(volley_restore(g, s));
    for (int i = 0; i < 2500; ++i) step(g, mixed_key(i), 1);
    look(g, &seen_a);

    volley_game* straight = rally_game("13:50:42.14", 300);
    /* The control: the same keys in a game that was never saved or restored. Any remnant of the
       detour in g would show as a difference between the two. */
    for (int i = 0; i < 2500; ++i) step(straight, mixed_key(i), 1);
    look(straight, &seen_b);
    CHECK(same(&seen_a, &seen_b));

    /* Into another game (of another time of day) it is played again, to the same game. */
    volley_game* other = new_game("01:02:03.04");
    /* Moves this game on first, so that the restore has to replace a game already under way and
       not just an untouched one. */
    step(other, key_space, 1);
    CHECK_OK(volley_restore(other, s));
    /* The same snapshot serves a third time: restoring does not use it up, and it stays the
       caller's until volley_snapshot_free. */
    CHECK_OK(volley_restore(g, s));
    look(g, &seen_a);
    look(other, &seen_b);
    CHECK(same(&seen_a, &seen_b));
    for (int i = 0; i < 3000; ++i) {
        const volley_step_result ra = step(g, mixed_key(i), 1);
        const volley_step_result rb = step(other, mixed_key(i), 1);
        CHECK(!memcmp(&ra, &rb, sizeof ra));
        /* One side is enough, as the results were just compared. Another step after the end would
           be refused, and the helper would leave the program. */
        if (ra.ended) break;
    }
    look(g, &seen_a);
    look(other, &seen_b);
    CHECK(same(&seen_a, &seen_b));
    volley_snapshot_free(s);
    volley_free(other);
    volley_free(straight);
    volley_free(g);
}

/* Snapshots from many points of one game, each restored later (into it and into a fresh game),
 * give the game as it stood at that point. */
static void test_snapshots_from_many_points(void) {
    /* An enum constant, because in C an array sized by a const int would be of variable length and
       could not take the initializer below. */
    enum { points = 6 };
    volley_snapshot* snaps[points] = {0};
    int64_t times[points];
    uint64_t reads[points];
    volley_game* g = new_game("10:00:00.00");
    step(g, key_a, 1);
    step(g, key_space, 1);
    int taken = 0;
    for (int i = 0; i < 20000 && taken < points && !volley_ended(g); ++i) {
        /* Saves at i = 0, 997, 1994, 2991, 3988 and 4985, which fills the six places far below the
           loop's bound. */
        if (i % 997 == 0) {
            /* Saved before this round's step, so that the snapshot, the time and the count of
               reads belong to the same moment. */
            CHECK_OK(volley_save(g, &snaps[taken]));
            times[taken] = volley_time(g);
            reads[taken] = volley_reads(g);
            ++taken;
        }
        /* Two dots follow each mixed key: i = 0, 3, 6 and so on take the mixed one. */
        const volley_step_result r = step(g, i % 3 ? key_dot : mixed_key(i), 1);
        /* Carries the game through a scored point so that the next round is in a rally again.
           These two steps do not count in i, so the reads run ahead of it. */
        if (r.phase == VOLLEY_PHASE_PLAYER_SCORES || r.phase == VOLLEY_PHASE_COMPUTER_SCORES) {
            step(g, key_space, 1); /* the pause */
            step(g, key_space, 1); /* a new serve */
        }
    }
    CHECK(taken == points);
    /* From the latest to the earliest, so each restore takes g further back than the one before. */
    for (int k = taken - 1; k >= 0; --k) {
        CHECK_OK(volley_restore(g, snaps[k]));
        CHECK(volley_time(g) == times[k] && volley_reads(g) == reads[k]);
        /* Started at another time of day, so the clock must come from the snapshot for the
           comparison to hold. */
        volley_game* fresh = new_game("12:00:00");
        CHECK_OK(volley_restore(fresh, snaps[k]));
        look(g, &seen_a);
        look(fresh, &seen_b);
        CHECK(same(&seen_a, &seen_b));
        volley_free(fresh);
    }
    for (int k = 0; k < taken; ++k) volley_snapshot_free(snaps[k]);
    volley_free(g);
}

static void test_snapshot_after_the_end(void) {
    volley_game* g = rally_game("10:00:00.00", 10);
    step(g, key_esc, 1);
    CHECK(volley_ended(g) && volley_exit_status(g) == 0);
    volley_snapshot* s = NULL;
    CHECK_OK(volley_save(g, &s));
    look(g, &seen_a);
    volley_game* fresh = new_game("10:00:00.00");
    CHECK_OK(volley_restore(fresh, s));
    look(fresh, &seen_b);
    CHECK(same(&seen_a, &seen_b));
    /* The end comes over with the snapshot: the game restored into refuses a step just as the one
       that really ended does. */
    CHECK(volley_step(fresh, key_dot, 1, NULL) == VOLLEY_ERROR_ENDED);

    /* An ended game brought back to a point before its end plays on. */
    volley_game* live = rally_game("10:00:00.00", 10);
    /* Taken from a second game with the same time and keys as g, stopped just before the Esc that
       ended g. */
    volley_snapshot* before = NULL;
    CHECK_OK(volley_save(live, &before));
    CHECK_OK(volley_restore(g, before));
    CHECK(!volley_ended(g) && volley_step(g, key_dot, 1, NULL) == VOLLEY_OK);
    volley_snapshot_free(before);
    volley_snapshot_free(s);
    volley_free(live);
    volley_free(fresh);
    volley_free(g);
}

static void test_replay_bytes(void) {
    volley_game* g = rally_game("10:00:00.00", 200);
    size_t size = 0;
    /* The nines are a marker, to show that a refused call wrote nothing into the buffer. */
    uint8_t small[4] = {9, 9, 9, 9};
    /* Too small a buffer is an error that still reports the size needed, so a caller can ask
       first, allocate, and call again, as the lines below do. */
    CHECK(volley_replay_bytes(g, small, sizeof small, &size) == VOLLEY_ERROR_ARGUMENT);
    CHECK(size > sizeof small && small[0] == 9); /* told the size, bytes untouched */
    CHECK(volley_replay_bytes(g, NULL, 0, &size) == VOLLEY_ERROR_ARGUMENT && size > 4);
    uint8_t* bytes = malloc(size);
    size_t got = 0;
    CHECK_OK(volley_replay_bytes(g, bytes, size, &got));
    CHECK(got == size);

    /* The file holds the same bytes, and replaces an older one whole. */
    char path[4096];
    snprintf(path, sizeof path, "%s/stepped.vrp", scratch);
    /* Puts another file at the path first, so that the save has something to replace. If it cannot
       be made, the save is still tested. */
    FILE* old = fopen(path, "wb");
    if (old) {
        fputs("an older file, longer than nothing", old);
        fclose(old);
    }
    CHECK_OK(volley_save_replay(g, path));
    FILE* f = fopen(path, "rb");
    CHECK(f != NULL);
    if (f) {
        uint8_t* back = malloc(size + 1);
        /* Asks for one byte more than expected: a file with anything left after the replay gives n
           = size + 1 and fails the check. */
        const size_t n = fread(back, 1, size + 1, f);
        fclose(f);
        CHECK(n == size && !memcmp(back, bytes, size));
        free(back);
    }
    /* A folder that is not there: refused, nothing made. */
    snprintf(path, sizeof path, "%s/no such folder/x.vrp", scratch);
    CHECK(volley_save_replay(g, path) == VOLLEY_ERROR_IO);
    free(bytes);
    volley_free(g);
}

static volley_game* game_with(const char* time, uint64_t flags) {
    volley_options o;
    /* Starts from zero, as the library refuses a flag it does not know; size then tells it how
       much of the struct the caller has. */
    memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.time_of_day = time;
    o.flags = flags;
    volley_game* g = NULL;
    if (volley_new_with(&o, &g) != VOLLEY_OK || !g) {
        fprintf(stderr, "cannot make a game at %s with flags %lu\n", time, (unsigned long)flags);
        exit(1);
    }
    return g;
}

/* The options as a program built against an older or a newer header hands them. */
static void test_options(void) {
    /* A newer header's struct: this one's, then a field this library does not know. */
    struct {
        /* Must come first: the library is handed the address of this member, and with size set to
           that of the whole struct it finds the later field behind it. */
        volley_options known;
        uint64_t later;
    } bigger;
    static const struct {
        const char* name;
        size_t size;
        uint64_t flags, later;
        const char* time;
        volley_status want;
    } cases[] = {
        {"no flags", sizeof(volley_options), 0, 0, "10:00:00", VOLLEY_OK},
        {"no record", sizeof(volley_options), VOLLEY_NO_RECORD, 0, "10:00:00", VOLLEY_OK},
        {"a newer size, its field left at zero", sizeof bigger, 0, 0, "10:00:00", VOLLEY_OK},
        {"a newer size asking what is unknown", sizeof bigger, 0, 1, "10:00:00",
         VOLLEY_ERROR_ARGUMENT},
        {"no size", 0, 0, 0, "10:00:00", VOLLEY_ERROR_ARGUMENT},
        {"a size short of the flags", sizeof(volley_options) - 1, 0, 0, "10:00:00",
         VOLLEY_ERROR_ARGUMENT},
        {"an unknown flag", sizeof(volley_options), 2, 0, "10:00:00", VOLLEY_ERROR_ARGUMENT},
        {"a size never set", (size_t)-1, 0, 0, "10:00:00", VOLLEY_ERROR_ARGUMENT},
        {"no time", sizeof(volley_options), 0, 0, NULL, VOLLEY_ERROR_ARGUMENT},
        {"a bad time", sizeof(volley_options), 0, 0, "25:00:00", VOLLEY_ERROR_ARGUMENT},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        /* Filled afresh for each case, so nothing of the case before is left, not even in the
           padding. */
        memset(&bigger, 0, sizeof bigger);
        bigger.known.size = cases[i].size;
        bigger.known.time_of_day = cases[i].time;
        bigger.known.flags = cases[i].flags;
        bigger.later = cases[i].later;
        volley_game* g = (volley_game*)&g; /* set to null on failure too */
        const volley_status got = volley_new_with(&bigger.known, &g);
        /* Names the case, since CHECK prints the same line for each of them. The second half is
           true when status and pointer disagree: a failure must leave null, a success a game. */
        if (got != cases[i].want || (got != VOLLEY_OK) != (g == NULL))
            fprintf(stderr, "options case: %s\n", cases[i].name);
        CHECK(got == cases[i].want && (got != VOLLEY_OK) == (g == NULL));
        /* Both are tested, because after a wrong refusal g might still hold its own address, which
           must not be used as a game. */
        if (g && got == VOLLEY_OK) {
            size_t size = 0;
            const volley_status replay = volley_replay_bytes(g, NULL, 0, &size);
            /* Asking with no buffer tells whether the record is kept: with one the buffer is too
               small, an argument error; without one there is nothing to give, whatever the buffer. */
            CHECK(replay == ((cases[i].flags & VOLLEY_NO_RECORD) ? VOLLEY_ERROR_SNAPSHOT
                                                                 : VOLLEY_ERROR_ARGUMENT));
            volley_free(g);
        }
    }
    volley_game* g = NULL;
    CHECK(volley_new_with(NULL, &g) == VOLLEY_ERROR_ARGUMENT && g == NULL);
    /* Valid options again, as the last case left a bad time in them; now only the null place for
       the game can be the reason for the refusal. */
    bigger.known.size = sizeof bigger.known;
    bigger.known.time_of_day = "10:00:00";
    bigger.known.flags = 0;
    CHECK(volley_new_with(&bigger.known, NULL) == VOLLEY_ERROR_ARGUMENT);
}

/* A game without its record plays as one with it, and gives no replay; its snapshots come back
 * into it alone, while another game's snapshot with a record still restores into it. */
static void test_a_game_without_its_record(void) {
    volley_game* kept = game_with("13:50:42.14", 0);
    volley_game* bare = game_with("13:50:42.14", VOLLEY_NO_RECORD);
    for (int i = 0; i < 3000; ++i) {
        const volley_step_result a = step(kept, mixed_key(i), 1);
        const volley_step_result b = step(bare, mixed_key(i), 1);
        /* Compared after each step, so a difference shows at the step where it begins and not only
           in the look after 3000. */
        CHECK(!memcmp(&a, &b, sizeof a));
    }
    look(kept, &seen_a);
    look(bare, &seen_b);
    CHECK(same(&seen_a, &seen_b));

    size_t size = 0;
    CHECK(volley_replay_bytes(bare, NULL, 0, &size) == VOLLEY_ERROR_SNAPSHOT);
    CHECK(strstr(volley_message(bare), "no record") != NULL);
    CHECK(strchr(volley_message(bare), '\n') == NULL);
    char path[4096];
    /* The name must not exist in the folder beforehand, as the test below takes a file that opens
       as one the refused save has made. */
    snprintf(path, sizeof path, "%s/bare.vrp", scratch);
    CHECK(volley_save_replay(bare, path) == VOLLEY_ERROR_SNAPSHOT);
    FILE* f = fopen(path, "rb");
    CHECK(f == NULL); /* nothing made */
    if (f) fclose(f);

    volley_snapshot *bare_snap = NULL, *kept_snap = NULL;
    CHECK_OK(volley_save(bare, &bare_snap));
    CHECK_OK(volley_save(kept, &kept_snap));
    /* Moves the game away from the saved point, so that the restore has something to undo. */
    for (int i = 0; i < 500; ++i) step(bare, mixed_key(i + 1), 1);
    CHECK_OK(volley_restore(bare, bare_snap)); /* into its own game */
    look(bare, &seen_b);
    /* seen_a still holds the kept game after its 3000 steps, the point at which both snapshots
       were taken. */
    CHECK(same(&seen_a, &seen_b));

    /* Into any other game there is nothing to replay: refused, and that game as it was. */
    volley_game* other = game_with("01:02:03.04", 0);
    step(other, key_space, 1);
    /* Takes seen_a over for this game: its look before the refused restore is held against the one
       after it. */
    look(other, &seen_a);
    CHECK(volley_restore(other, bare_snap) == VOLLEY_ERROR_SNAPSHOT);
    CHECK(strchr(volley_message(other), '\n') == NULL && volley_message(other)[0] != '\0');
    look(other, &seen_b);
    CHECK(same(&seen_a, &seen_b));
    CHECK(volley_step(other, key_dot, 1, NULL) == VOLLEY_OK);

    /* A snapshot with its record replays into the bare game, which stays without one. */
    volley_game* bare_other = game_with("01:02:03.04", VOLLEY_NO_RECORD);
    CHECK_OK(volley_restore(bare_other, kept_snap));
    /* Looked at again, because seen_a was overwritten by the other game; kept itself has not moved
       since its snapshot. */
    look(kept, &seen_a);
    look(bare_other, &seen_b);
    CHECK(same(&seen_a, &seen_b));
    /* Keeping a record goes with the game and not with the snapshot: one restored from a recorded
       game still gives no replay. */
    CHECK(volley_replay_bytes(bare_other, NULL, 0, &size) == VOLLEY_ERROR_SNAPSHOT);
    for (int i = 0; i < 1000; ++i) {
        const volley_step_result a = step(kept, mixed_key(i), 1);
        const volley_step_result b = step(bare_other, mixed_key(i), 1);
        CHECK(!memcmp(&a, &b, sizeof a));
    }
    volley_snapshot_free(bare_snap);
    volley_snapshot_free(kept_snap);
    volley_free(bare_other);
    volley_free(other);
    volley_free(bare);
    volley_free(kept);
}

/* Every byte of the state is written: the padding between the fields is zero, and a bigger
 * struct than the library knows is zero past its fields. */
static void test_state_bytes(void) {
    /* Must name each field of volley_state: one left out would be taken for padding below and be
       required to be zero. */
    static const struct {
        size_t offset, size;
    } members[] = {
        {offsetof(volley_state, player_x), sizeof(float)},
        {offsetof(volley_state, player_y), sizeof(float)},
        {offsetof(volley_state, ball_x), sizeof(float)},
        {offsetof(volley_state, ball_y), sizeof(float)},
        {offsetof(volley_state, ball_dir_x), sizeof(float)},
        {offsetof(volley_state, computer_x), sizeof(float)},
        {offsetof(volley_state, computer_y), sizeof(float)},
        {offsetof(volley_state, serve_key), sizeof(volley_key)},
        {offsetof(volley_state, ball_speed_y), sizeof(float)},
        {offsetof(volley_state, ball_dir_y), sizeof(float)},
        {offsetof(volley_state, rally_key), sizeof(volley_key)},
        {offsetof(volley_state, last_move), sizeof(float)},
        {offsetof(volley_state, spin), sizeof(float)},
        {offsetof(volley_state, ai_roll), sizeof(float)},
        {offsetof(volley_state, delay_count), sizeof(float)},
        {offsetof(volley_state, sweep_frequency), sizeof(float)},
        {offsetof(volley_state, pause_key), sizeof(volley_key)},
    };
    unsigned char is_field[sizeof(volley_state)] = {0};
    size_t padding = 0;
    for (size_t m = 0; m < sizeof members / sizeof *members; ++m)
        memset(is_field + members[m].offset, 1, members[m].size);
    /* Adds 1 for each byte that no field covers, so padding ends as the number of such bytes. */
    for (size_t i = 0; i < sizeof is_field; ++i) padding += !is_field[i];
    CHECK(sizeof(volley_state) == VOLLEY_STATE_SIZE_2);
    CHECK(padding > 0); /* else this test shows nothing */

    volley_game* g = rally_game("10:00:00.00", 50);
    /* Shows the state as bytes too, with 16 more behind it to catch a write past the struct or to
       stand for a longer one. */
    union {
        volley_state state;
        unsigned char bytes[sizeof(volley_state) + 16];
    } got, sized;
    /* Filled with a value other than zero, so that a zero in the padding proves it was written and
       0xAB past the end proves it was not. */
    memset(&got, 0xAB, sizeof got);
    volley_get_state(g, &got.state);
    for (size_t i = 0; i < sizeof is_field; ++i)
        if (!is_field[i]) CHECK(got.bytes[i] == 0);
    CHECK(got.state.rally_key.size == 1 && got.state.rally_key.bytes[0] == '.');
    CHECK(got.bytes[sizeof(volley_state)] == 0xAB); /* not a byte past the struct */

    memset(&sized, 0xAB, sizeof sized);
    /* Told a size 16 bytes larger, the sized call must clear those bytes too, where
       volley_get_state stops at the struct's end. */
    CHECK_OK(volley_get_state_sized(g, &sized.state, sizeof sized.bytes));
    CHECK(!memcmp(sized.bytes, got.bytes, sizeof(volley_state)));
    for (size_t i = sizeof(volley_state); i < sizeof sized.bytes; ++i) CHECK(sized.bytes[i] == 0);
    memset(&sized, 0xAB, sizeof sized);
    /* One byte short of the smallest size is refused before anything is written, so the first byte
       still holds the fill. */
    CHECK(volley_get_state_sized(g, &sized.state, VOLLEY_STATE_SIZE_2 - 1) ==
          VOLLEY_ERROR_ARGUMENT);
    CHECK(sized.bytes[0] == 0xAB && volley_message(g)[0] != '\0');
    CHECK(volley_get_state_sized(g, NULL, sizeof sized.bytes) == VOLLEY_ERROR_ARGUMENT);
    CHECK(volley_get_state_sized(NULL, &sized.state, sizeof sized.bytes) == VOLLEY_ERROR_ARGUMENT);
    /* The exact size is accepted too, and the success empties the message left by the refusals
       above. */
    CHECK_OK(volley_get_state_sized(g, &sized.state, sizeof(volley_state)));
    CHECK(volley_message(g)[0] == '\0');

    memset(&got, 0xAB, sizeof got);
    /* Without a game the whole struct is still written, as zeros, so a caller never reads leftover
       bytes. */
    volley_get_state(NULL, &got.state);
    for (size_t i = 0; i < sizeof(volley_state); ++i) CHECK(got.bytes[i] == 0);
    volley_free(g);
}

int main(int argc, char** argv) {
    if (argc > 1) scratch = argv[1];
    test_a_whole_point();
    test_errors();
    test_phase_names_and_frame_fields();
    test_snapshots();
    test_snapshots_from_many_points();
    test_snapshot_after_the_end();
    test_replay_bytes();
    test_options();
    test_a_game_without_its_record();
    test_state_bytes();
    /* The tests run to the end whatever fails in a CHECK; the total decides here between exit
       status 1 and 0. */
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("api_test: passed\n");
    return 0;
}
