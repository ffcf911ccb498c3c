// Options take their value as the next word or after '='.
#include "sim_options.h"
#include "long_option.h"
#include "video_capture.h"

#include <charconv>

namespace volley {

// Holds the help text and turns the argument words into a SimOptions. One pass over the words
// checks each option by itself and fills a local copy; the rules between options are checked after
// the pass, so the order of the words on the command line does not matter to them. The caller's
// struct is written only once everything has passed, and a refusal leaves it as it was, with one
// line in `error`. Times of play go through parse_play_seconds, and the last check asks the video
// capture's own rounding whether a cut holds a picture.
const char* const sim_usage =
    "Usage: volley-sim [OPTION]...\n"
    "Plays Volley headless on a virtual clock, as fast as the machine allows.\n"
    "\n"
    "  --time HH:MM:SS[.hh]   time of day that seeds the computer's dice (default: now)\n"
    "  --keys FILE            keyboard input, one key per byte read ('-': standard input);\n"
    "                         the game ends when the bytes run out\n"
    "  --replay FILE          play a replay: its time of day and every key text it holds\n"
    "                         (instead of --time and --keys); time stays virtual\n"
    "  --record FILE          record the game as a replay\n"
    "  --trace FILE           write every phase, rally frame, tone and the exit as JSON Lines\n"
    "  --screenshot FILE.png  write the screen as it stands at the end\n"
    "  --state FILE           write the game's state at the end as one JSON object: its\n"
    "                         phase, the rally frames so far, the rally frame's fields\n"
    "  --wav FILE             write the speaker's sound (48 kHz mono)\n"
    "  --video FILE.mp4       write the game as a video: 60 pictures a second as the window\n"
    "                         would have shown them, 1280x960, H.264 and the sound in AAC;\n"
    "                         FILE.mkv makes it Matroska, FILE.mov QuickTime\n"
    "  --from S, --to S       the video's part from and to S seconds of play (as 12.5)\n"
    "  --replay FILE --to S   without --video: play the replay to S seconds of play, each\n"
    "                         key held to its recorded moment as the window's player does,\n"
    "                         and write --screenshot and --state as the game stands there\n"
    "  --max-frames N         stop after N rally frames, as if the input had ended\n"
    "  --max-reads N          stop after N reads of the keyboard in any phase, as if the\n"
    "                         input had ended (bounds input that never starts a rally)\n"
    "  --quiet                print no summary\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "\n"
    "SIGINT, SIGTERM, SIGHUP and SIGQUIT stop the game as the window's close does; every\n"
    "file is still written whole.\n"
    "Exit status: 0 at an ordinary end (a stop included), 255 after a fault report, 2 for bad\n"
    "options, unreadable input or files that could not be written (a video whose --to a stop\n"
    "came before included: the old file is kept).\n";

namespace {
// The names here must match the branches of parse_sim_options that use a value. A name listed
// without a branch there would have its value taken and dropped in silence; a branch whose name is
// missing here would never be reached.
bool needs_value(const std::string& name) {
    return name == "--time" || name == "--keys" || name == "--trace" || name == "--screenshot" ||
           name == "--wav" || name == "--max-frames" || name == "--max-reads" ||
           name == "--replay" || name == "--record" || name == "--video" || name == "--from" ||
           name == "--to" || name == "--state";
}
}  // namespace

// Whole seconds and fraction are checked as plain digits and added up as integers, so no
// floating-point rounding enters. "12.5" gives 12,000,000,000 + 5 * 100,000,000 = 12,500,000,000
// ns. `out` is written only on success.
bool parse_play_seconds(const std::string& text, Time& out) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Both sides of a point need digits: ".5" and "12." are refused, and a sign fails the digit
    // test. The limit of 9 digits keeps the product below under 10^18, which 64 bits hold, and
    // keeps std::stoll from throwing.
    if (whole.empty() || whole.size() > 9 || !digits(whole) || !digits(fraction) ||
        (point != std::string::npos && fraction.empty()))
        return false;
    std::int64_t ns = std::stoll(whole) * 1'000'000'000;
    // Nanoseconds are finer than a rally frame by far: later digits are dropped.
    std::int64_t scale = 100'000'000;
    // The scale falls from 100,000,000 to 1 over nine digits and then to 0, which ends the loop
    // however long the fraction is.
    for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
        ns += (fraction[i] - '0') * scale;
    out = from_nanoseconds(ns);
    return true;
}

// An option given twice keeps its last value. --help and --version only set a flag: the words
// after them are still parsed, and a bad one still refuses the whole line.
bool parse_sim_options(const std::vector<std::string>& args, SimOptions& out, std::string& error) {
    SimOptions o;
    std::string from_text, to_text;  // as given, for a refusal of the cut
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto [name, value] = split_long_option(args[i]);
        if (needs_value(name)) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    error = "option " + name + " needs a value";
                    return false;
                }
                // The next word is taken whatever it looks like, so '-' can stand for standard
                // input; "--keys --quiet" likewise names a file called "--quiet".
                value = args[++i];
            }
            const std::string& v = *value;
            if (name == "--time") {
                TimeOfDay t;
                if (!parse_time_of_day(v.c_str(), t)) {
                    error = "malformed time '" + v + "' (expected HH:MM:SS or HH:MM:SS.hh)";
                    return false;
                }
                o.time = t;
            } else if (name == "--max-frames" || name == "--max-reads") {
                std::int64_t n = 0;
                const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                // The pointer test refuses trailing text such as "12x", which from_chars would
                // stop at without an error. Too large a number fails through the error code, and a
                // negative one parses but is refused here. 0 is a valid limit and counts as given.
                if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0) {
                    error = name;
                    error += " takes a whole number, not '" + v + "'";
                    return false;
                }
                (name == "--max-frames" ? o.max_frames : o.max_reads) = n;
            } else if (name == "--from" || name == "--to") {
                Time t = 0;
                if (!parse_play_seconds(v, t)) {
                    error = name;
                    error += " takes seconds of play from 0 on (as 12 or 12.5), not '" + v + "'";
                    return false;
                }
                (name == "--from" ? o.video_from : o.video_to) = t;
                // The words are kept beside the parsed time so that a later refusal can quote the
                // cut as it was typed; an empty text means the option was not given.
                std::string& text = name == "--from" ? from_text : to_text;
                text = name;
                text += " " + v;
            } else if (v.empty()) {
                // The options above refuse an empty value through their own parsers, so from here
                // on every value is a file name and this one test, as for "--wav=", serves them
                // all.
                error = "option " + name + " needs a file name";
                return false;
            } else if (name == "--keys") {
                o.keys_path = v;
            } else if (name == "--replay") {
                o.replay_path = v;
            } else if (name == "--record") {
                o.record_path = v;
            } else if (name == "--trace") {
                o.trace_path = v;
            } else if (name == "--screenshot") {
                o.screenshot_path = v;
            } else if (name == "--state") {
                o.state_path = v;
            } else if (name == "--wav") {
                o.wav_path = v;
            } else if (name == "--video") {
                o.video_path = v;
            }
        } else if (value) {
            error = "option " + name + " takes no value";
            return false;
        } else if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--quiet" || name == "-q") {
            o.quiet = true;
        } else {
            error = "unknown option '" + args[i] + "' (try --help)";
            return false;
        }
    }
    // Presence is what counts, not the value: a --time equal to the replay's own is refused too.
    if (o.replay_path && (o.keys_path || o.time)) {
        error = "--replay brings its own keys and time of day: leave out --keys and --time";
        return false;
    }
    if (o.video_from && !o.video_path) {
        error = "--from cuts the video: it needs --video";
        return false;
    }
    // Without a video, --to changes its meaning from the end of a cut to the moment a replay is
    // left.
    if (o.video_to && !o.video_path) {
        // A replay stopped part way: only what shows the game there is written.
        if (!o.replay_path) {
            error = "--to without --video stops a replay: it needs --replay (or --video)";
            return false;
        }
        if (o.trace_path || o.record_path || o.wav_path || o.max_frames || o.max_reads) {
            error =
                "--to without --video stops the replay part way: it takes --screenshot and "
                "--state, not --trace, --record, --wav, --max-frames or --max-reads";
            return false;
        }
        // Moving the value keeps the two meanings apart: after this, `video_to` is set only when
        // there is a video, and `stop_at` only when there is none. The checks of the cut below
        // then pass over a stopped replay.
        o.stop_at = o.video_to;
        o.video_to.reset();
    }
    // A reversed or empty range is told apart here, for a clearer message than the picture test
    // below would give.
    if (o.video_from && o.video_to && *o.video_from >= *o.video_to) {
        error = "--from must come before --to: the cut would hold nothing";
        return false;
    }
    // A cut in the right order can still fall between two refreshes: 0.001 to 0.01 s lies between
    // refresh 0 at 0 s and refresh 1 at about 0.0167 s. "--to 0" alone is refused here as well,
    // since its end is not part of the cut.
    if (o.video_to && !cut_holds_a_picture({o.video_from.value_or(0), o.video_to})) {
        error = (from_text.empty() ? "" : from_text + " ") + to_text +
                " holds no picture: the video has one every 1/60 s of play, from 0 on";
        return false;
    }
    out = o;
    return true;
}

}  // namespace volley
