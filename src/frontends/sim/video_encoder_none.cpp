// The build without FFmpeg's libraries: --video is refused before anything is played.
#include "video_sink.h"

namespace volley {

const bool video_in_build = false;
const char* const video_not_in_build =
    "--video is not in this build (it was built without FFmpeg's libraries)";

std::unique_ptr<VideoSink> open_video_encoder(std::FILE*, const std::string&, VideoContainer,
                                              std::string& error) {
    error = video_not_in_build;
    return nullptr;
}

}  // namespace volley
