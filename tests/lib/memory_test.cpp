// Memory that runs out inside the library: every call says so with its status, no exception
// leaves it, and a game that failed part way through a step is refused until a restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "volley/volley.h"

namespace {
// While set, every allocation fails: the library's too, which takes this program's operator new.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): operator new's only way in
bool refuse_memory = false;
}  // namespace

void* operator new(std::size_t size) {
    if (refuse_memory) throw std::bad_alloc();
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
        const Refused r;  // the copy of the tones needs memory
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

}  // namespace
