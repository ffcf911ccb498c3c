// Watches a run go by, for traces, recordings and front ends' counters; changes nothing. The
// platform tells its own moments; the game tells its phases and frames.
#pragma once

#include <cstdint>
#include <vector>

#include "key_source.h"
#include "key_text.h"
#include "time_of_day.h"
#include "timebase.h"

namespace volley {

enum class Phase : std::uint8_t;
enum class BallOutcome : std::uint8_t;
struct GameState;

class GameObserver {
  public:
    virtual ~GameObserver() = default;

    virtual void phase_entered(Phase) {}
    // At the end of every rally frame; a frame whose ball went out ends when move_ball returns.
    virtual void frame_ended(const GameState&, BallOutcome) {}

    // The dice seeded with this time of day, at that moment of the clock.
    virtual void seeded(TimeOfDay, Time /*at*/) {}
    // A read or a wait for a key begins: the game may stand still a while from here.
    virtual void key_wanted() {}
    // Every text that read_key gave the game, in order, and when.
    virtual void key_read(const KeyText&, Time /*at*/) {}
    // Every tone request as asked, before it is checked or waited on.
    virtual void tone_requested(int /*hz*/, float /*ticks*/) {}
    // The run ended at a point other than a read (a stop, a replay's end, no picture); `count`
    // as in KeySource::stops_at.
    virtual void stopped(StopPoint, std::uint64_t /*count*/) {}
};

// Passes every event to several observers, in the order they were added.
class ObserverFan : public GameObserver {
  public:
    void add(GameObserver* o) {
        if (o) observers_.push_back(o);
    }
    bool empty() const { return observers_.empty(); }

    void phase_entered(Phase phase) override {
        for (GameObserver* o : observers_) o->phase_entered(phase);
    }
    void frame_ended(const GameState& state, BallOutcome outcome) override {
        for (GameObserver* o : observers_) o->frame_ended(state, outcome);
    }
    void seeded(TimeOfDay t, Time at) override {
        for (GameObserver* o : observers_) o->seeded(t, at);
    }
    void key_wanted() override {
        for (GameObserver* o : observers_) o->key_wanted();
    }
    void key_read(const KeyText& key, Time at) override {
        for (GameObserver* o : observers_) o->key_read(key, at);
    }
    void tone_requested(int hz, float ticks) override {
        for (GameObserver* o : observers_) o->tone_requested(hz, ticks);
    }
    void stopped(StopPoint where, std::uint64_t count) override {
        for (GameObserver* o : observers_) o->stopped(where, count);
    }

  private:
    std::vector<GameObserver*> observers_;
};

}  // namespace volley
