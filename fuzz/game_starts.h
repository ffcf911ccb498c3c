// The game fuzz target's starting points: snapshots of one long game played once at start-up,
// each a little before something that a short input should reach.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game_block.h"

namespace volley::fuzz {

enum class StartKind : std::uint8_t {
    player_return,  // the ball on its way to a paddle
    computer_return,
    wall_bounce,
    player_then_wall,  // two bounces within one tone: the second waits for the first
    wall_then_player,
    computer_then_wall,
    wall_then_computer,
    player_point,  // the ball about to go out
    computer_point,
    player_pause,  // the winner's pause, after the sweep
    computer_pause,
};
inline constexpr std::size_t start_kinds = 11;

const char* start_kind_name(StartKind kind);

using Saved = std::unique_ptr<std::byte[]>;

struct Starts {
    std::array<std::vector<Saved>, start_kinds> of;
    std::int64_t tour_waits = 0;  // how far the tour played to find them
};

// Plays the tour in `block` (twice: once to find the moments, once to keep them). The same on
// every run, so that an input always starts from the same state.
Starts find_starts(GameBlock& block);

}  // namespace volley::fuzz
