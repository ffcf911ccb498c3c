// The speaker on SDL audio: the platform's tone timeline rendered as square waves, with the
// device's sample clock held to the game's clock. Without a device the game plays silently.
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clock.h"
#include "sample_clock.h"
#include "square_synth.h"
#include "stats.h"
#include "tone_timeline.h"

namespace volley {

class TonePlayer {
  public:
    TonePlayer(const Clock& clock, Stats* stats) : clock_(clock), stats_(stats) {}
    ~TonePlayer() { stop(); }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // From the thread that set SDL up. Opens the default output device; false (told on
    // standard error) when there is none.
    bool start();
    void stop();

    // From the game's thread: a tone placed on the timeline, or silence from a moment on.
    void add(const Tone& tone);
    void cut(Time at);
    // While the game only waits for a key, the device is closed once the last tone has ended:
    // an open device costs its callbacks' CPU even in silence. It opens again when play goes on,
    // long before the next tone can come.
    void set_waiting(bool waiting);

  private:
    struct Command {
        bool cut;
        Tone tone;
        Time at;
    };
    static void fill(void* self, Uint8* stream, int len);
    void fill(float* out, int frames);
    void send(const Command& command);
    bool open_device();
    void close_device();
    void control();
    bool wanted(Time now) const;

    const Clock& clock_;
    Stats* stats_;
    std::atomic<bool> available_{false};  // a device was found: tones are worth keeping

    std::mutex mutex_;  // pending_, between the game and the device's thread
    std::vector<Command> pending_;

    std::mutex control_mutex_;  // the rest, between the game and the control thread
    std::condition_variable control_changed_;
    bool quit_ = false;
    bool waiting_ = false;
    Time sound_until_ = 0;  // timeline end of the last tone asked for
    std::thread control_thread_;
    SDL_AudioDeviceID device_ = 0;  // the control thread's once started
    Time next_open_ = 0;            // after a failed open: no new try before then
    bool open_failed_ = false;      // the failure is told once, not at every try

    // The device's thread's while it is open.
    std::optional<SquareSynth> synth_;
    std::optional<SampleClock> samples_;
    int idle_buffers_ = 0;
    int rate_ = 0;
};

}  // namespace volley
