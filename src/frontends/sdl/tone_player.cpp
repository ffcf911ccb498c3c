// Tones reach the device's thread through a briefly locked list; its callback renders them at
// the timeline position that the sample clock gives for each buffer. The loop opens and closes
// the device between the game's steps.
#include "tone_player.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "window_system.h"

namespace volley {

namespace {
constexpr int wanted_rate_hz = 48000;
// 10.7 ms at 48 kHz: the smallest buffer with which a desktop's sound server keeps up
// without inserting silence.
constexpr int buffer_frames = 512;
// Silence this long before the device closes at a wait for a key.
constexpr Time close_after = 300 * time_per_ms;
// Buffers of silence before the sample clock may jump: none in a gap between two tones.
constexpr int quiet_buffers = 4;
// A device that cannot open again (its sound server gone) is retried this seldom, not in a loop.
constexpr Time reopen_after = 2000 * time_per_ms;
}  // namespace

bool TonePlayer::start() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        tell_no_sound(SDL_GetError());
        return false;
    }
    if (!open_device()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    available_ = true;
    return true;
}

void TonePlayer::stop() {
    if (!available_) return;
    close_device();
    available_ = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool TonePlayer::open_device() {
    thread_told_ = false;  // no callback of this device's runs yet
    SDL_AudioSpec want{}, have{};
    want.freq = wanted_rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = buffer_frames;
    want.callback = &TonePlayer::fill;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        if (!open_failed_) tell_no_sound(SDL_GetError());
        open_failed_ = true;
        return false;
    }
    open_failed_ = false;
    untold_.clear();
    if (!synth_ || rate_ != have.freq) synth_.emplace(have.freq, speaker_loudness);
    rate_ = have.freq;
    // The buffers trail the clock by two of them and a margin: a sound server may ask for two
    // at once, and a tone asked for in silence is queued at the very moment it starts.
    const double buffer_s = static_cast<double>(have.samples) / have.freq;
    samples_.emplace(have.freq, 2 * buffer_s + 0.003);
    idle_buffers_ = 0;
    SDL_PauseAudioDevice(device_, 0);
    if (log_) log_->note("audio-open", have.samples);
    return true;
}

void TonePlayer::set_gain(float gain) {
    gain_.store(gain);
    if (gain > 0 && !untold_.empty()) {
        std::fprintf(stderr, "volley: no sound: %s\n", untold_.c_str());
        untold_.clear();
    }
}

// A player who asked for silence has no use for news of a missing device.
void TonePlayer::tell_no_sound(const char* why) {
    if (gain_.load() > 0) {
        std::fprintf(stderr, "volley: no sound: %s\n", why);
    } else {
        untold_ = why;
    }
}

void TonePlayer::close_device() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);  // waits for a callback under way
    device_ = 0;
    if (log_) log_->note("audio-close");
}

bool TonePlayer::wanted(Time now) const {
    return !waiting_ || now < sound_until_ + close_after;
}

Time TonePlayer::control(Time now) {
    if (!available_) return never;
    const bool want = wanted(now);
    if (want && !device_ && now >= next_open_ && !open_device())
        next_open_ = clock_.now() + reopen_after;
    if (!want && device_) close_device();
    // The device's thread, new at each open, gets the loop's priority: a sound thread late to
    // its callback leaves a gap, and a busy machine makes an ordinary one late.
    if (const std::int64_t thread = new_thread_.exchange(0)) lend_loop_priority(thread);
    if (!device_) return want ? next_open_ : never;
    return waiting_ ? sound_until_ + close_after : never;
}

void TonePlayer::set_waiting(bool waiting) {
    waiting_ = waiting;  // kept before start() too: the device opens late
}

void TonePlayer::add(const Tone& tone) {
    if (!available_) return;  // silent: nobody would take it
    send({false, tone, 0});
    sound_until_ = tone.end();
}

void TonePlayer::cut(Time at) {
    if (!available_) return;
    send({true, {}, at});
    if (sound_until_ > at) sound_until_ = at;
}

void TonePlayer::send(const Command& command) {
    std::lock_guard lock(mutex_);
    // A device that stopped asking for sound must not make the list grow without end.
    if (pending_.size() >= 4096) pending_.erase(pending_.begin());
    pending_.push_back(command);
}

void TonePlayer::fill(void* self, Uint8* stream, int len) {
    // The device was opened for AUDIO_F32SYS: SDL's bytes are floats, aligned for them.
    // cppcheck-suppress invalidPointerCast
    static_cast<TonePlayer*>(self)->fill(reinterpret_cast<float*>(stream),
                                         len / static_cast<int>(sizeof(float)));
}

void TonePlayer::fill(float* out, int frames) {
    if (!thread_told_) {
        thread_told_ = true;
        new_thread_.store(current_thread_id());
    }
    {
        std::lock_guard lock(mutex_);
        for (const Command& c : pending_) {
            if (c.cut) {
                synth_->cut(c.at);
            } else {
                synth_->add(c.tone);
            }
        }
        pending_.clear();
    }
    idle_buffers_ = synth_->idle() ? idle_buffers_ + 1 : 0;
    const bool silent = idle_buffers_ >= quiet_buffers;
    const std::int64_t first = samples_->next_buffer(to_seconds(clock_.now()), frames, silent);
    if (log_) log_->audio_buffer(first, silent);
    synth_->render(first, frames, out);
    apply_gain(out, frames);
}

void TonePlayer::apply_gain(float* out, int frames) {
    const float target = gain_.load();
    if (target == 1.0f && applied_gain_ == 1.0f) return;  // the speaker's own samples, exactly
    // A change glides over one buffer: a step in the middle of a tone would click.
    const float from = applied_gain_;
    for (int i = 0; i < frames; ++i)
        out[i] *= from + (target - from) * static_cast<float>(i + 1) / static_cast<float>(frames);
    applied_gain_ = target;
}

}  // namespace volley
