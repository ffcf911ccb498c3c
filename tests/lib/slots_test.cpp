// Where the library keeps its games: many at once never share memory, however they come and go;
// the blocks go back to the system with their last game; and a process that cannot map a block
// still gets its games.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "volley/volley.h"

namespace {

const std::uint8_t up[] = {'q'}, serve[] = {' '};

// Serves and plays `reads` reads with the keys a seed gives, so that games differ.
void play(volley_game* g, unsigned seed, int reads) {
    volley_step(g, up, 1, nullptr);
    volley_step(g, serve, 1, nullptr);
    for (int i = 0; i < reads; ++i) {
        const std::uint8_t key[] = {static_cast<std::uint8_t>((seed + i) % 3 == 0 ? 'q' : 'a')};
        volley_step(g, key, 1, nullptr);
    }
}

// The screen and the state: what a game that another one wrote over would show.
std::string picture(const volley_game* g) {
    volley_state s;
    volley_get_state(g, &s);
    std::string out(reinterpret_cast<const char*>(volley_screen(g)),
                    std::size_t{VOLLEY_SCREEN_WIDTH} * VOLLEY_SCREEN_HEIGHT);
    out.append(reinterpret_cast<const char*>(&s), sizeof s);
    return out;
}

std::string alone(unsigned seed, int reads) {
    volley_game* g = nullptr;
    EXPECT_EQ(volley_new("10:00:00", &g), VOLLEY_OK);
    play(g, seed, reads);
    std::string p = picture(g);
    volley_free(g);
    return p;
}

std::size_t mappings() {
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);) ++count;
    return count;
}

TEST(GameSlots, GamesMadeAndFreedInAnyOrderKeepToThemselves) {
    // Enough games for several blocks, every other one freed and made again, all stepped in
    // turn: each ends as the same game played alone.
    constexpr int count = 120, reads = 400;
    std::vector<volley_game*> games(count);
    for (volley_game*& g : games) ASSERT_EQ(volley_new("10:00:00", &g), VOLLEY_OK);
    for (int i = 0; i < count; i += 2) {
        volley_free(games[i]);
        ASSERT_EQ(volley_new("10:00:00", &games[i]), VOLLEY_OK);
    }
    for (int k = 0; k < count; ++k) play(games[k], k, reads / 2);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < reads / 2; ++i) {
            const std::uint8_t key[] = {
                static_cast<std::uint8_t>((k + reads / 2 + i) % 3 == 0 ? 'q' : 'a')};
            volley_step(games[k], key, 1, nullptr);
        }
    for (int k : {0, 1, 37, 70, count - 1})
        EXPECT_EQ(picture(games[k]), alone(k, reads)) << "game " << k;
    for (volley_game* g : games) volley_free(g);
}

TEST(GameSlots, TheBlocksGoBackWithTheirLastGame) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap serves the games, and maps as it likes";
#endif
    const std::size_t before = mappings();
    for (int round = 0; round < 3; ++round) {
        std::vector<volley_game*> games(100);
        for (volley_game*& g : games) ASSERT_EQ(volley_new("10:00:00", &g), VOLLEY_OK);
        for (volley_game* g : games) volley_free(g);
    }
    EXPECT_LE(mappings(), before + 2) << "the blocks of freed games stay mapped";
}

TEST(GameSlots, AProcessThatCannotMapABlockStillGetsItsGames) {
    // The address space as it is and 4 MiB more: no room for a block, room for a game on the
    // heap, which plays as any other.
    const std::string expected = alone(5, 300);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const auto room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
        const rlimit limit{room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        volley_game* g = nullptr;
        if (volley_new("10:00:00", &g) != VOLLEY_OK) _exit(2);
        play(g, 5, 300);
        const bool same = picture(g) == expected;
        volley_free(g);
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: no game under the limit; 1: a game that plays otherwise";
}

}  // namespace
