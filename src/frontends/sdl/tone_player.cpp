// Tones go to the device's thread through a briefly locked list; the callback renders them
// at the timeline position that the sample clock gives for its buffer.
#include "tone_player.h"

#include <SDL2/SDL.h>

#include <cstdio>

namespace volley {

namespace {
constexpr int wanted_rate_hz = 48000;
constexpr int buffer_frames = 256;  // 5.3 ms at 48 kHz
constexpr float amplitude = 0.25f;  // a square wave at a quarter of full scale
}  // namespace

bool TonePlayer::open() {
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "volley: no sound: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = wanted_rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = buffer_frames;
    want.callback = &TonePlayer::fill;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        std::fprintf(stderr, "volley: no sound: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    synth_.emplace(have.freq, amplitude);
    samples_.emplace(have.freq, lag_s);
    open_ = true;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void TonePlayer::close() {
    if (!device_) return;
    open_ = false;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TonePlayer::add(const Tone& tone) {
    send({false, tone, 0});
}

void TonePlayer::cut(Time at) {
    send({true, {}, at});
}

void TonePlayer::send(const Command& command) {
    if (!open_) return;  // silent: nobody would take it
    std::lock_guard lock(mutex_);
    // A device that stopped asking for sound must not make the list grow without end.
    if (pending_.size() >= max_pending) pending_.erase(pending_.begin());
    pending_.push_back(command);
}

void TonePlayer::fill(void* self, Uint8* stream, int len) {
    static_cast<TonePlayer*>(self)->fill(reinterpret_cast<float*>(stream),
                                         len / static_cast<int>(sizeof(float)));
}

void TonePlayer::fill(float* out, int frames) {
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
    const std::int64_t first =
        samples_->next_buffer(to_seconds(clock_.now()), frames, synth_->idle());
    synth_->render(first, frames, out);
}

}  // namespace volley
