// Runs libvolley's calls as a little program read from the input: new games, steps, saves,
// restores (into the game a snapshot came from and into others) and frees, over a few games and
// snapshots. After every restore, and for every game left at the end, the game must be the one
// that a fresh game fed the same reads is: state, screen, tones, counts and record alike.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "volley/volley.h"

namespace {

// A key text as the program gave it: empty, one byte, or 0 and a scan code.
struct Text {
    std::uint8_t size = 0;
    std::uint8_t bytes[2] = {};
};

// What a game was fed, as the program fed it: its time of day and every text a step took.
struct History {
    std::string time;
    std::vector<Text> reads;
};

struct GameSlot {
    volley_game* game = nullptr;
    History history;
};

struct SnapshotSlot {
    volley_snapshot* snapshot = nullptr;
    History history;
};

constexpr std::size_t game_slots = 3;
constexpr std::size_t snapshot_slots = 4;
// Steps that one input may cost, the replays that check it included.
constexpr std::int64_t max_work = 60'000;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_lib: %s\n", why.c_str());
    std::abort();
}

void check(volley_status status, const volley_game* game, const char* call) {
    if (status != VOLLEY_OK)
        fail(std::string(call) + " failed: " + volley_status_text(status) + ": " +
             volley_message(game));
}

// A failed call names its failure in one line.
void check_message(const volley_game* game, const char* call) {
    const std::string message = volley_message(game);
    if (message.empty() || message.find('\n') != std::string::npos)
        fail(std::string(call) + " failed without one line saying why");
}

const Text key_table[] = {
    {0, {}},    {1, {'q'}}, {1, {'a'}}, {1, {' '}},   {1, {'Q'}},   {1, {'A'}},
    {1, {27}},  {1, {31}},  {1, {'k'}}, {2, {0, 72}}, {2, {0, 80}}, {1, {0}},
    {1, {'.'}}, {1, {'z'}}, {0, {}},    {0, {}},
};

std::string time_of(std::uint8_t a, std::uint8_t b) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", a % 24, b % 60, (a / 24) % 60, b % 100);
    return text;
}

bool same_float(float a, float b) {
    // Every bit: -0 is not 0, and a NaN is itself.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same_key(const volley_key& a, const volley_key& b) {
    return a.size == b.size && a.bytes[0] == b.bytes[0] && a.bytes[1] == b.bytes[1];
}

std::string replay_of(const volley_game* game) {
    std::size_t size = 0;
    (void)volley_replay_bytes(game, nullptr, 0, &size);  // refused: it tells the size it needs
    std::string bytes(size, '\0');
    check(volley_replay_bytes(game, reinterpret_cast<std::uint8_t*>(bytes.data()), size, &size),
          game, "volley_replay_bytes");
    return bytes;
}

// Empty when the two games are one; else the first thing that differs.
std::string difference(const volley_game* a, const volley_game* b) {
    if (volley_phase_of(a) != volley_phase_of(b)) return "the phase";
    if (volley_ended(a) != volley_ended(b)) return "whether it ended";
    if (volley_exit_status(a) != volley_exit_status(b)) return "the exit status";
    if (volley_time(a) != volley_time(b)) return "the clock";
    if (volley_frames(a) != volley_frames(b)) return "the rally frames";
    if (volley_reads(a) != volley_reads(b)) return "the reads";
    volley_state x, y;
    volley_get_state(a, &x);
    volley_get_state(b, &y);
    const std::pair<float, float> floats[] = {{x.player_x, y.player_x},
                                              {x.player_y, y.player_y},
                                              {x.ball_x, y.ball_x},
                                              {x.ball_y, y.ball_y},
                                              {x.ball_dir_x, y.ball_dir_x},
                                              {x.computer_x, y.computer_x},
                                              {x.computer_y, y.computer_y},
                                              {x.ball_speed_y, y.ball_speed_y},
                                              {x.ball_dir_y, y.ball_dir_y},
                                              {x.last_move, y.last_move},
                                              {x.spin, y.spin},
                                              {x.ai_roll, y.ai_roll},
                                              {x.delay_count, y.delay_count},
                                              {x.sweep_frequency, y.sweep_frequency}};
    for (const auto& [u, v] : floats)
        if (!same_float(u, v)) return "the state";
    if (!same_key(x.serve_key, y.serve_key) || !same_key(x.rally_key, y.rally_key) ||
        !same_key(x.pause_key, y.pause_key))
        return "the state's keys";
    if (std::memcmp(volley_screen(a), volley_screen(b),
                    VOLLEY_SCREEN_WIDTH * VOLLEY_SCREEN_HEIGHT) != 0)
        return "the screen";
    std::size_t count_a = 0, count_b = 0;
    const volley_tone* ta = volley_tones(a, &count_a);
    const volley_tone* tb = volley_tones(b, &count_b);
    if (count_a != count_b) return "the number of tones";
    for (std::size_t i = 0; i < count_a; ++i)
        if (ta[i].hz != tb[i].hz || ta[i].start != tb[i].start || ta[i].end != tb[i].end)
            return "tone " + std::to_string(i);
    if (replay_of(a) != replay_of(b)) return "the record of reads";
    return {};
}

class Program {
  public:
    Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ~Program() {
        for (GameSlot& g : games_) volley_free(g.game);
        for (SnapshotSlot& s : snapshots_) volley_snapshot_free(s.snapshot);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void run() {
        while (used_ < size_ && work_ < max_work) operation();
        for (std::size_t i = 0; i < game_slots; ++i) {
            if (games_[i].game && !check_against_replay(games_[i], "at the end", i)) return;
        }
    }

  private:
    std::uint8_t next() { return used_ < size_ ? data_[used_++] : 0; }

    void operation() {
        const std::uint8_t op = next();
        GameSlot& g = games_[(op >> 3) % game_slots];
        const std::size_t g_index = static_cast<std::size_t>(&g - games_.data());
        switch (op % 8) {
            case 0:
                new_game(g);
                break;
            case 1:
                volley_free(g.game);
                g = GameSlot{};
                break;
            case 2: {  // one key, many times
                const Text text = key_table[next() % std::size(key_table)];
                const int count = 1 + next() % 64;
                for (int i = 0; i < count && g.game; ++i) step(g, text);
                break;
            }
            case 3: {  // a few raw texts, some of which no key gives
                const int count = 1 + next() % 8;
                for (int i = 0; i < count && g.game; ++i) {
                    const std::uint8_t b = next();
                    Text text{static_cast<std::uint8_t>(b % 3), {next(), b}};
                    step(g, text);
                }
                break;
            }
            case 4:
                save(g, snapshots_[next() % snapshot_slots]);
                break;
            case 5:
                restore(g, g_index, snapshots_[next() % snapshot_slots]);
                break;
            case 6: {
                SnapshotSlot& s = snapshots_[next() % snapshot_slots];
                volley_snapshot_free(s.snapshot);
                s = SnapshotSlot{};
                break;
            }
            case 7:
                play_on(g, 64 * (1 + next()));
                break;
        }
    }

    void new_game(GameSlot& g) {
        const std::uint8_t a = next(), b = next();
        volley_free(g.game);
        g = GameSlot{};
        if (a >= 250) {  // a time that no clock shows is refused, and no game made
            volley_game* none = nullptr;
            if (volley_new("24:00:00", &none) != VOLLEY_ERROR_ARGUMENT || none)
                fail("volley_new took a time of day that does not exist");
            return;
        }
        g.history.time = time_of(a, b);
        check(volley_new(g.history.time.c_str(), &g.game), nullptr, "volley_new");
    }

    void step(GameSlot& g, const Text& text) {
        ++work_;
        const bool ended = volley_ended(g.game) != 0;
        const std::uint64_t reads = volley_reads(g.game);
        const volley_status status = volley_step(g.game, text.bytes, text.size, nullptr);
        const bool no_key = text.size == 2 && text.bytes[0] != 0;
        if (no_key || ended) {
            const volley_status want = no_key ? VOLLEY_ERROR_ARGUMENT : VOLLEY_ERROR_ENDED;
            if (status != want)
                fail("volley_step gave " + std::string(volley_status_text(status)) + ", not " +
                     volley_status_text(want));
            check_message(g.game, "volley_step");
            if (volley_reads(g.game) != reads) fail("a refused step read a key");
            return;
        }
        check(status, g.game, "volley_step");
        if (volley_reads(g.game) != reads + 1) fail("a step did not take exactly one read");
        g.history.reads.push_back(text);
    }

    // Empty texts, as a player who leaves the keyboard alone, and a space at each serve: the
    // computer's points come one after another, with their sweeps and pauses.
    void play_on(GameSlot& g, int steps) {
        const Text none{0, {}}, space{1, {' '}};
        for (int i = 0; i < steps && g.game && !volley_ended(g.game) && work_ < max_work; ++i)
            step(g, volley_phase_of(g.game) == VOLLEY_PHASE_SERVE ? space : none);
    }

    void save(GameSlot& g, SnapshotSlot& s) {
        if (!g.game) return;
        volley_snapshot_free(s.snapshot);
        s = SnapshotSlot{};
        const volley_status status = volley_save(g.game, &s.snapshot);
        if (status == VOLLEY_ERROR_SNAPSHOT) {  // a routine's frame on the heap: nothing kept
            check_message(g.game, "volley_save");
            if (s.snapshot) fail("a refused save gave a snapshot");
            return;
        }
        check(status, g.game, "volley_save");
        s.history = g.history;
    }

    void restore(GameSlot& g, std::size_t g_index, const SnapshotSlot& s) {
        if (!s.snapshot) return;
        // Work is counted before: a replay longer than what is left is not begun.
        if (work_ + 2 * static_cast<std::int64_t>(s.history.reads.size()) > max_work) {
            work_ = max_work;
            return;
        }
        if (!g.game) check(volley_new("12:00:00", &g.game), nullptr, "volley_new");
        work_ += static_cast<std::int64_t>(s.history.reads.size());
        check(volley_restore(g.game, s.snapshot), g.game, "volley_restore");
        g.history = s.history;
        check_against_replay(g, "after a restore", g_index);
    }

    // False when the work left is too little for the replay, which is then not made.
    bool check_against_replay(const GameSlot& g, const char* when, std::size_t g_index) {
        if (work_ + static_cast<std::int64_t>(g.history.reads.size()) > max_work) return false;
        volley_game* fresh = nullptr;
        check(volley_new(g.history.time.c_str(), &fresh), nullptr, "volley_new for the replay");
        for (const Text& text : g.history.reads) {
            ++work_;
            check(volley_step(fresh, text.bytes, text.size, nullptr), fresh,
                  "volley_step in the replay");
        }
        const std::string differs = difference(g.game, fresh);
        volley_free(fresh);
        if (!differs.empty())
            fail("game " + std::to_string(g_index) + " " + when + " differs from its replay in " +
                 differs + " (" + std::to_string(g.history.reads.size()) + " reads)");
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
    std::int64_t work_ = 0;
    std::array<GameSlot, game_slots> games_{};
    std::array<SnapshotSlot, snapshot_slots> snapshots_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Program program(data, size);
    program.run();
    return 0;
}
