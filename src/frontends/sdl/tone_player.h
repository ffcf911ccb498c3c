// The speaker on SDL audio: the platform's tone timeline rendered as square waves, with the
// device's sample clock held to the game's clock. Without a device the game plays silently.
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "clock.h"
#include "sample_clock.h"
#include "square_synth.h"
#include "tone_timeline.h"

namespace volley {

class TonePlayer {
  public:
    explicit TonePlayer(const Clock& clock) : clock_(clock) {}
    ~TonePlayer() { close(); }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Opens the default output device; false (told on standard error) when there is none.
    // Call from the thread that set SDL up.
    bool open();
    void close();

    // From the game's thread: a tone placed on the timeline, or silence from a moment on.
    void add(const Tone& tone);
    void cut(Time at);

    // Timeline seconds that the device's buffers trail the real clock by.
    static constexpr double lag_s = 0.012;

  private:
    struct Command {
        bool cut;
        Tone tone;
        Time at;
    };
    static constexpr std::size_t max_pending = 4096;
    void send(const Command& command);
    static void fill(void* self, Uint8* stream, int len);
    void fill(float* out, int frames);

    const Clock& clock_;
    SDL_AudioDeviceID device_ = 0;
    std::atomic<bool> open_{false};
    std::mutex mutex_;
    std::vector<Command> pending_;  // guarded by mutex_
    // Owned by the device's thread once open.
    std::optional<SquareSynth> synth_;
    std::optional<SampleClock> samples_;
};

}  // namespace volley
