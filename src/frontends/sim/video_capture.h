// The picture at each refresh of the virtual clock (60 a second, as the window shows it) and the
// speaker's sound beside it, over a cut of the play, handed to a VideoSink; and the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framebuffer.h"
#include "square_synth.h"
#include "timebase.h"
#include "tone_timeline.h"
#include "video_sink.h"

namespace volley {

struct VideoCut {
    Time from = 0;
    std::optional<Time> to;  // none: to the game's end
};

// Whether the cut holds a refresh, at i/60 s for some i: a cut shorter than 1/60 s may fall
// between two.
bool cut_holds_a_picture(const VideoCut& cut);

class VideoCapture {
  public:
    // `length`: how long the game will be, when that is known ahead (a replay's); `progress`:
    // whether to keep a progress line on standard error.
    VideoCapture(VideoSink& sink, const Framebuffer& screen, std::string name, VideoCut cut,
                 std::optional<Time> length, bool progress);

    void tone_queued(const Tone& tone) { synth_.add(tone); }
    void sound_stopped(Time at) { synth_.cut(at); }
    // The clock moves from `from` on to `to`, and the screen stands as it is until then: it is
    // the picture of every refresh in [from, to).
    void advanced(Time from, Time to);
    // The game ended at `end`, the screen as it stands: the refreshes up to it, the rest of the
    // sound and the file's end; false with one line.
    bool finish(Time end, std::string& error);

    std::int64_t pictures() const { return next_ - first_; }

  private:
    void add_picture();
    void add_sound(std::int64_t until);
    void show_progress();
    void clear_progress();

    VideoSink& sink_;
    const Framebuffer& screen_;
    std::string name_;
    VideoCut cut_;
    SquareSynth synth_;
    std::int64_t first_;        // the first refresh in the cut
    std::int64_t stop_;         // the first refresh past it (INT64_MAX: none)
    std::int64_t next_;         // the next refresh to show
    std::int64_t sound_done_;   // samples handed on, counted from time 0
    std::optional<Time> span_;  // the length of the cut when it is known ahead
    bool failed_ = false;
    std::vector<float> block_;

    bool progress_;
    std::chrono::steady_clock::time_point started_, shown_;
    std::size_t shown_width_ = 0;
};

// Whether standard error is a terminal, where a line rewritten in place makes sense.
bool standard_error_is_terminal();

}  // namespace volley
