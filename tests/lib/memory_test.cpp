// Memory inside the library, through this program's operator new: every call that runs out says
// so with its status, no exception leaves it, a game that failed part way through a step is
// refused until a restore, and a snapshot costs as much late in a game as early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "volley/volley.h"

namespace {
// While set, every allocation fails: the library's too, which takes this program's operator new.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): operator new's only way in
bool refuse_memory = false;
std::size_t allocated_bytes = 0;  // by every allocation since the program began
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
}  // namespace

void* operator new(std::size_t size) {
    if (refuse_memory) throw std::bad_alloc();
    allocated_bytes += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

const std::uint8_t space[] = {' '}, up[] = {'q'}, dot[] = {'.'};

struct Refused {
    Refused() { refuse_memory = true; }
    ~Refused() { refuse_memory = false; }
    Refused(const Refused&) = delete;
    Refused& operator=(const Refused&) = delete;
};

TEST(SteppedGameMemory, EveryCallThatNeedsMemoryFailsWithAStatus) {
    volley_game* g = nullptr;
    {
        const Refused r;
        EXPECT_EQ(volley_new("10:00:00", &g), VOLLEY_ERROR_MEMORY);
    }
    EXPECT_EQ(g, nullptr);
    ASSERT_EQ(volley_new("10:00:00", &g), VOLLEY_OK);
    volley_step(g, up, 1, nullptr);
    volley_step(g, space, 1, nullptr);
    for (int i = 0; i < 3000; ++i) volley_step(g, dot, 1, nullptr);  // past the first tones
    volley_snapshot* s = nullptr;
    std::size_t size = 0;
    {
        const Refused r;
        EXPECT_EQ(volley_save(g, &s), VOLLEY_ERROR_MEMORY);
        EXPECT_EQ(volley_replay_bytes(g, nullptr, 0, &size), VOLLEY_ERROR_MEMORY);
    }
    EXPECT_EQ(s, nullptr);
    EXPECT_STREQ(volley_message(g), "out of memory");
    ASSERT_EQ(volley_save(g, &s), VOLLEY_OK);
    {
        const Refused r;  // the copy of the record's open end needs memory
        EXPECT_EQ(volley_restore(g, s), VOLLEY_ERROR_MEMORY);
    }
    EXPECT_FALSE(volley_ended(g)) << "a restore refused leaves the game as it was";
    EXPECT_EQ(volley_step(g, dot, 1, nullptr), VOLLEY_OK);
    volley_snapshot_free(s);
    volley_free(g);
}

TEST(SteppedGameMemory, AStepThatFailsPartWayIsRefusedUntilARestore) {
    volley_game* g = nullptr;
    ASSERT_EQ(volley_new("10:00:00", &g), VOLLEY_OK);
    volley_step(g, up, 1, nullptr);
    volley_step(g, space, 1, nullptr);
    volley_snapshot* before = nullptr;
    ASSERT_EQ(volley_save(g, &before), VOLLEY_OK);

    // The first wall's tone needs room on the timeline.
    volley_status status = VOLLEY_OK;
    int steps = 0;
    {
        const Refused r;
        while (status == VOLLEY_OK && steps < 20000) {
            status = volley_step(g, dot, 1, nullptr);
            ++steps;
        }
    }
    ASSERT_EQ(status, VOLLEY_ERROR_MEMORY) << "no step needed memory";
    EXPECT_EQ(volley_step(g, dot, 1, nullptr), VOLLEY_ERROR_ENDED);
    EXPECT_NE(std::string(volley_message(g)).find("earlier failure"), std::string::npos);
    EXPECT_TRUE(volley_ended(g));
    volley_snapshot* broken = nullptr;
    EXPECT_EQ(volley_save(g, &broken), VOLLEY_ERROR_SNAPSHOT);

    // Back before the failure it plays as a game that never failed.
    ASSERT_EQ(volley_restore(g, before), VOLLEY_OK);
    volley_game* fresh = nullptr;
    ASSERT_EQ(volley_new("10:00:00", &fresh), VOLLEY_OK);
    volley_step(fresh, up, 1, nullptr);
    volley_step(fresh, space, 1, nullptr);
    for (int i = 0; i < steps + 100; ++i) {
        volley_step_result a{}, b{};
        ASSERT_EQ(volley_step(g, dot, 1, &a), VOLLEY_OK);
        ASSERT_EQ(volley_step(fresh, dot, 1, &b), VOLLEY_OK);
        ASSERT_EQ(a.time, b.time);
        ASSERT_EQ(a.tones, b.tones);
    }
    std::size_t na = 0, nb = 0;
    volley_tones(g, &na);
    volley_tones(fresh, &nb);
    EXPECT_EQ(na, nb);
    EXPECT_GT(na, 0u);
    volley_snapshot_free(before);
    volley_free(fresh);
    volley_free(g);
}

// What a save and a restore into the same game cost at one point of a game.
struct SnapshotCost {
    std::size_t bytes = 0;         // as the snapshot reports them
    std::size_t saved = 0;         // allocated by the save
    std::size_t restored = 0;      // allocated by the restore
    std::size_t replay_bytes = 0;  // the record so far, where the game keeps one
};

SnapshotCost cost_now(volley_game* g) {
    SnapshotCost c;
    volley_snapshot* s = nullptr;
    std::size_t before = allocated_bytes;
    EXPECT_EQ(volley_save(g, &s), VOLLEY_OK);
    c.saved = allocated_bytes - before;
    c.bytes = volley_snapshot_bytes(s);
    before = allocated_bytes;
    EXPECT_EQ(volley_restore(g, s), VOLLEY_OK);
    c.restored = allocated_bytes - before;
    volley_snapshot_free(s);
    if (volley_replay_bytes(g, nullptr, 0, &c.replay_bytes) == VOLLEY_ERROR_SNAPSHOT)
        c.replay_bytes = 0;
    return c;
}

// Random keys over hundreds of points: the record grows with every read, the step's tones and
// the snapshot's own memory do not.
TEST(SteppedGameMemory, ASnapshotCostsAsMuchLateInAGameAsEarly) {
    const struct {
        const char* name;
        std::uint64_t flags;
    } cases[] = {{"with the record", 0}, {"without it", VOLLEY_NO_RECORD}};
    // The record's open end varies by up to a block between two points; nothing else may.
    constexpr std::size_t slack = 8192;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volley_options o{};
        o.size = sizeof o;
        o.time_of_day = "07:30:15.50";
        o.flags = c.flags;
        volley_game* g = nullptr;
        ASSERT_EQ(volley_new_with(&o, &g), VOLLEY_OK);
        const std::uint8_t keys[] = {'q', 'a', '.', ' ', 'q', 'a'};
        std::mt19937 rng(5);
        std::size_t most_tones = 0;
        SnapshotCost early, late;
        for (int i = 0; i < 400000; ++i) {
            const std::uint8_t* key = &keys[rng() % sizeof keys];
            volley_step_result r{};
            ASSERT_EQ(volley_step(g, key, rng() % 4 ? 1 : 0, &r), VOLLEY_OK) << volley_message(g);
            std::size_t count = 0;
            volley_tones(g, &count);
            most_tones = std::max(most_tones, count);
            // Measured at a rally frame without a tone, so that the step's tones weigh alike.
            const bool quiet = r.phase == VOLLEY_PHASE_RALLY && r.tones == 0;
            if (quiet && early.bytes == 0 && i >= 1000) early = cost_now(g);
            if (quiet && i >= 390000) {
                late = cost_now(g);
                break;
            }
        }
        ASSERT_GT(late.bytes, 0u) << "no quiet rally frame late in the game";
        EXPECT_LE(late.bytes, early.bytes + slack);
        EXPECT_LE(late.saved, early.saved + slack);
        EXPECT_LE(late.restored, early.restored + slack);
        EXPECT_LE(most_tones, 701u + 3u) << "the winner's sweep and the tones still sounding";
        if (c.flags == 0) {
            EXPECT_GT(late.replay_bytes, early.replay_bytes + 16 * slack)
                << "a record that grew past anything the slack could hide";
        }
        volley_free(g);
    }
}

}  // namespace
