// The speaker on SDL audio: the platform's tone timeline rendered as square waves, with the
// device's sample clock held to the game's clock. Without a device the game plays silently.
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "sample_clock.h"
#include "square_synth.h"
#include "timing_log.h"
#include "tone_timeline.h"

namespace volley {

class TonePlayer {
  public:
    static constexpr Time never = std::numeric_limits<Time>::max();

    TonePlayer(const Clock& clock, TimingLog* log) : clock_(clock), log_(log) {}
    ~TonePlayer() { stop(); }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Opens the default output device; false when there is none, told on standard error once the
    // player wants sound (not while muted or at volume 0).
    bool start();
    void stop();

    // A tone placed on the timeline, or silence from a moment on.
    void add(const Tone& tone);
    void cut(Time at);
    // While the game only waits for a key, the device is closed once the last tone has ended:
    // an open device costs its callbacks' CPU even in silence. It opens again when play goes on,
    // long before the next tone can come.
    void set_waiting(bool waiting);
    // The player's volume, 0 (silent) to 1 (the speaker's loudness); in effect within a buffer.
    void set_gain(float gain);

    // Opens or closes the device as the game's state wants it; says when to look again (never
    // when nothing will change before the next call of the others).
    Time control(Time now);

  private:
    struct Command {
        bool cut;
        Tone tone;
        Time at;
    };
    static void fill(void* self, Uint8* stream, int len);
    void fill(float* out, int frames);
    void apply_gain(float* out, int frames);
    void send(const Command& command);
    bool open_device();
    void close_device();
    void tell_no_sound(const char* why);
    bool wanted(Time now) const;

    const Clock& clock_;
    TimingLog* log_;
    bool available_ = false;  // a device was found: tones are worth keeping

    std::mutex mutex_;  // pending_, between the loop and the device's thread
    std::vector<Command> pending_;
    // The device's thread's id once its first callback has come, for the loop to lend it its
    // priority; 0 when there is nothing new.
    std::atomic<std::int64_t> new_thread_{0};

    bool waiting_ = false;
    Time sound_until_ = 0;          // timeline end of the last tone asked for
    SDL_AudioDeviceID device_ = 0;  // 0 while closed
    Time next_open_ = 0;            // after a failed open: no new try before then
    bool open_failed_ = false;      // the failure is told once, not at every try
    bool thread_told_ = false;      // the device's thread's id handed on (set before each open)
    std::string untold_;            // why there is no sound, kept while the player wants none

    // The device's thread's while it is open.
    std::atomic<float> gain_{1.0f};
    float applied_gain_ = 1.0f;
    std::optional<SquareSynth> synth_;
    std::optional<SampleClock> samples_;
    int idle_buffers_ = 0;
    int rate_ = 0;
};

}  // namespace volley
