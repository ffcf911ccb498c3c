// Refresh i comes at i/60 s exactly: the comparisons are made in 128 bits, where 60 times any
// moment of the timeline fits.
#include "video_capture.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace volley {

namespace {

using Wide = __int128;

// The first refresh at or after `t`.
std::int64_t refresh_at_or_after(Time t) {
    const Wide scaled = Wide{t} * video_refresh_hz;
    return static_cast<std::int64_t>((scaled + time_per_second - 1) / time_per_second);
}

// Whether refresh `i` comes before `t`, or at it.
bool refresh_before(std::int64_t i, Time t) {
    return Wide{i} * time_per_second < Wide{t} * video_refresh_hz;
}
bool refresh_by(std::int64_t i, Time t) {
    return Wide{i} * time_per_second <= Wide{t} * video_refresh_hz;
}

Time refresh_time(std::int64_t i) {
    return static_cast<Time>(Wide{i} * time_per_second / video_refresh_hz);
}

// The sound is handed on a second behind the pictures: a tone is never queued that far back.
constexpr std::int64_t sound_lag_samples = video_sound_rate_hz;
constexpr int sound_block = 4096;

}  // namespace

bool cut_holds_a_picture(const VideoCut& cut) {
    return !cut.to || refresh_at_or_after(cut.from) < refresh_at_or_after(*cut.to);
}

bool standard_error_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

VideoCapture::VideoCapture(VideoSink& sink, const Framebuffer& screen, std::string name,
                           VideoCut cut, std::optional<Time> length, bool progress)
    : sink_(sink),
      screen_(screen),
      name_(std::move(name)),
      cut_(cut),
      synth_(video_sound_rate_hz, speaker_loudness),
      first_(refresh_at_or_after(cut.from)),
      stop_(cut.to ? refresh_at_or_after(*cut.to) : std::numeric_limits<std::int64_t>::max()),
      next_(first_),
      sound_done_(first_ * video_samples_per_refresh),
      block_(sound_block),
      progress_(progress) {
    std::optional<Time> end = cut.to;
    if (length && (!end || *length < *end)) end = length;
    if (end && *end > cut.from) span_ = *end - cut.from;
}

void VideoCapture::add_sound(std::int64_t until) {
    while (!failed_ && sound_done_ < until) {
        const int n = static_cast<int>(std::min<std::int64_t>(sound_block, until - sound_done_));
        synth_.render(sound_done_, n, block_.data());
        for (int i = 0; i < n; ++i) block_[i] = std::clamp(block_[i], -1.0f, 1.0f);
        failed_ = !sink_.sound(block_.data(), n);
        sound_done_ += n;
    }
}

void VideoCapture::add_picture() {
    if (progress_ && next_ == first_) started_ = shown_ = std::chrono::steady_clock::now();
    if (!failed_) failed_ = !sink_.picture(screen_.pixels());
    ++next_;
    add_sound(std::max<std::int64_t>(0, next_ * video_samples_per_refresh - sound_lag_samples));
    if (progress_) show_progress();
}

// Every refresh before `from` was shown when the clock passed it.
void VideoCapture::advanced(Time, Time to) {
    if (failed_) return;
    while (next_ < stop_ && refresh_before(next_, to)) add_picture();
}

bool VideoCapture::finish(Time end, std::string& error) {
    // The last picture is the screen the game ended on, at the last refresh it reached.
    while (!failed_ && next_ < stop_ && refresh_by(next_, end)) add_picture();
    if (progress_) clear_progress();
    if (!failed_ && next_ == first_) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "cannot write %s: the game ended at %.3f s of play, before the cut's start "
                      "(--from %.3f)",
                      name_.c_str(), to_seconds(end), to_seconds(cut_.from));
        error = text;
        return false;
    }
    add_sound(next_ * video_samples_per_refresh);
    return sink_.finish(error);
}

void VideoCapture::show_progress() {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const std::int64_t done = next_ - first_;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char text[160];
    int n;
    if (span_) {
        const double part = to_seconds(refresh_time(next_) - cut_.from) / to_seconds(*span_);
        n = std::snprintf(text, sizeof text, "volley-sim: video %3.0f%%, %.0f frames/s",
                          100 * std::clamp(part, 0.0, 1.0), rate);
    } else {
        n = std::snprintf(text, sizeof text, "volley-sim: video %lld frames, %.0f frames/s",
                          static_cast<long long>(done), rate);
    }
    const std::size_t width = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Spaces over what a longer line left behind.
    std::fprintf(stderr, "\r%s%*s", text,
                 static_cast<int>(shown_width_ > width ? shown_width_ - width : 0), "");
    std::fflush(stderr);
    shown_width_ = std::max(shown_width_, width);
}

void VideoCapture::clear_progress() {
    if (shown_width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_width_), "");
    std::fflush(stderr);
    shown_width_ = 0;
}

}  // namespace volley
