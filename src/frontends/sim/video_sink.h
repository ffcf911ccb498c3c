// What a video is made of, for whatever encodes it: a picture at each refresh and the speaker's
// samples beside them; and the encoder this build has, if any.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "framebuffer.h"

namespace volley {

inline constexpr int video_refresh_hz = 60;
// The WAV's rate, so that the sound holds the very samples --wav writes.
inline constexpr int video_sound_rate_hz = 48'000;
inline constexpr int video_samples_per_refresh = video_sound_rate_hz / video_refresh_hz;
// The 4:3 shape the screen was shown at, each pixel a 2 x 960/350 block.
inline constexpr int video_width = 1280;
inline constexpr int video_height = 960;

class VideoSink {
  public:
    virtual ~VideoSink() = default;
    // The next refresh's picture; false once anything has failed (finish tells what).
    virtual bool picture(const Framebuffer::Pixels& screen) = 0;
    // The next samples of the sound, levels in [-1, 1].
    virtual bool sound(const float* samples, int count) = 0;
    // The encoders drained and the file's index written; false with one line.
    virtual bool finish(std::string& error) = 0;
};

// False in a build made without FFmpeg's libraries; the refusal then says why.
extern const bool video_in_build;
extern const char* const video_not_in_build;

// H.264 and AAC in MP4, written into `out`, a regular file that its descriptor can also read back
// (the index goes in front at the end). Null with one line naming `name`.
std::unique_ptr<VideoSink> open_video_encoder(std::FILE* out, const std::string& name,
                                              std::string& error);

}  // namespace volley
