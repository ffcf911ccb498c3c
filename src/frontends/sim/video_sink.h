// What a video is made of, for whatever encodes it: a picture at each refresh and the speaker's
// samples beside them; and the encoder this build has, if any.
#pragma once

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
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

// The containers a video is written in, chosen by the name's ending.
enum class VideoContainer { mp4, matroska, quicktime };

// What `name` asks for by its ending (.mp4, .mkv or .mov, in either case); none for another.
inline std::optional<VideoContainer> video_container_for(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string ending = name.substr(dot + 1);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == "mp4") return VideoContainer::mp4;
    if (ending == "mkv") return VideoContainer::matroska;
    if (ending == "mov") return VideoContainer::quicktime;
    return std::nullopt;
}

inline constexpr const char* video_name_endings = ".mp4, .mkv or .mov";

// False in a build made without FFmpeg's libraries; the refusal then says why.
extern const bool video_in_build;
extern const char* const video_not_in_build;

// H.264 and AAC in `container`, written into `out`, a regular file that its descriptor can also
// read back (an MP4's or a QuickTime file's index goes in front at the end). Null with one line
// naming `name`.
std::unique_ptr<VideoSink> open_video_encoder(std::FILE* out, const std::string& name,
                                              VideoContainer container, std::string& error);

}  // namespace volley
