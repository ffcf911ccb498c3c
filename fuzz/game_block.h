// One game held in one fixed block of memory, for the game fuzz target's starting points: every
// pointer of its parts points inside the block, so its bytes put back in place are the same game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "game.h"
#include "invariants.h"
#include "sim_host.h"

namespace volley::fuzz {

// The rules checked every frame, and the rally's tones, by which the tour finds its bounces.
class GameWatch : public robust::InvariantWatch {
  public:
    void tone_requested(int hz, float) override {
        if (current_phase != Phase::rally) return;
        earlier_tone_hz = last_tone_hz;
        last_tone_hz = hz;
        ++rally_tones;
    }

    int last_tone_hz = 0;
    int earlier_tone_hz = 0;
    std::int64_t rally_tones = 0;
};

// The one key source that a block's game is wired to: a snapshot keeps pointing here, whoever
// plays on from it.
class KeyRelay : public KeySource {
  public:
    KeySupply next(Time now) override { return to ? to->next(now) : KeySupply::end(); }
    KeySource* to = nullptr;
};

struct GameParts {
    GameParts(TimeOfDay start, KeySource& keys)
        : host(start), platform(host), game(platform), runner(game) {
        watch.screen = &platform.screen();
        platform.observe(&watch);
        platform.take_keys_from(&keys);
    }
    SimHost host;
    GameWatch watch;
    Platform platform;
    Game game;
    GameRunner runner;
};

// Snapshots are taken while the game waits, and go back only into the block they came from.
class GameBlock {
  public:
    GameBlock() = default;
    ~GameBlock() { clear(); }
    GameBlock(const GameBlock&) = delete;
    GameBlock& operator=(const GameBlock&) = delete;

    static constexpr std::size_t snapshot_size = sizeof(GameParts);

    // A new game from its start, its keys from whatever the relay is given.
    void start(TimeOfDay time) {
        clear();
        new (bytes_) GameParts(time, keys_);
        built_ = true;
    }
    GameParts& parts() { return *std::launder(reinterpret_cast<GameParts*>(bytes_)); }
    const GameParts& parts() const {
        return *std::launder(reinterpret_cast<const GameParts*>(bytes_));
    }
    KeyRelay& keys() { return keys_; }

    // False while a waiting routine's frame lives on the heap, outside the block.
    bool can_save() const { return built_ && parts().game.frames.heap_frames() == 0; }
    std::unique_ptr<std::byte[]> save() const {
        auto saved = std::make_unique<std::byte[]>(snapshot_size);
        std::memcpy(saved.get(), bytes_, snapshot_size);
        return saved;
    }
    void restore(const std::byte* saved) {
        // Frames on the heap are let go properly first; the rest is overwritten in place.
        if (built_ && parts().game.frames.heap_frames() != 0) clear();
        std::memcpy(bytes_, saved, snapshot_size);
        built_ = true;
    }

  private:
    void clear() {
        if (!built_) return;
        built_ = false;
        parts().~GameParts();
    }

    alignas(GameParts) std::byte bytes_[sizeof(GameParts)];
    bool built_ = false;
    KeyRelay keys_;
};

}  // namespace volley::fuzz
