// Parsing volley's command line, and its help text.
// Options take their value as the next word or after '=', as volley-sim's do.
#include "volley_options.h"
#include "long_option.h"

#include <charconv>

namespace volley {

// Turns the command line's words into a VolleyOptions and holds the two texts that describe them.
// The parser goes through the words once, from left to right, filling a local copy; rules between
// options are checked after the last word, and only then is the caller's struct written. The first
// problem ends the parse with a message in `error`. The texts are plain literals that nothing here
// ties to the parser, so an option added or a range changed there has to be changed in both by
// hand. The usage line has no line end of its own, unlike the help.
const char* const volley_usage_line =
    "usage: volley [--fullscreen | --windowed] [--volume N] [--mute] "
    "[--record FILE | --play FILE [--paused] [--state FILE]] [--trace FILE] | --help | --version";

// The build for another system names its own place.
#ifndef VOLLEY_SETTINGS_PLACE
#define VOLLEY_SETTINGS_PLACE "$XDG_CONFIG_HOME/volley/settings (~/.config/volley/settings)"
#endif

// The settings place is spliced in by joining adjacent literals, so a build that defines the macro
// must give a quoted string, not a variable. The text holds bare percent signs: print it as data,
// never as a printf format.
const char* const volley_help =
    "Usage: volley [OPTION]...\n"
    "Plays Volley in a window: return the ball with your paddle until the computer misses it.\n"
    "With no options it is exactly the game.\n"
    "\n"
    "  --fullscreen     start in full screen (Alt+Enter switches at any time)\n"
    "  --windowed       start in a window, whatever the settings say\n"
    "  --volume N       the sound's volume for this run, 0 to 100 (%)\n"
    "  --mute           no sound this run (Alt+M brings it back)\n"
    "  --record FILE    play as usual and write a replay of the game to FILE\n"
    "  --play FILE      show the replay in FILE at the pace it was recorded, with the player's\n"
    "                   keys below; Escape or closing the window stops it, and it closes\n"
    "                   when played to its end\n"
    "  --paused         with --play: start paused, at the game's first moment\n"
    "  --state FILE     with --play: at the end, write the game's state where the replay stood,\n"
    "                   as one JSON object (as volley-sim --state does)\n"
    "  --trace FILE     write every phase, rally frame, tone and the exit as JSON Lines\n"
    "                   ('-': standard output), as volley-sim does\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Keys: at the serve a sends the ball up, q down, space serves; in a rally q moves your\n"
    "paddle up, a down; Escape quits. At the winner's pause every key continues, and\n"
    "Ctrl+- quits. Alt+Enter: full screen on and off. Alt+M: mute on and off. Alt+Up and\n"
    "Alt+Down: volume up and down by 10 %. These never reach the game; each shows briefly\n"
    "on the picture.\n"
    "Replay player (--play): space pauses and plays; Left and Right jump 5 s back and on;\n"
    "comma and period step one rally frame back and on (paused); - and = halve and double\n"
    "the speed, from 1/4x to 8x; Home and End go to the start and the end. Each shows\n"
    "briefly on the picture, never in a trace. The sound plays at 1x only: silent when\n"
    "paused, slowed or sped up.\n"
    "A gamepad plays too: d-pad or left stick up and down as q and a (held, they repeat as\n"
    "a held key does), A as space, Start as Escape, Back as Ctrl+-.\n"
    "When standard input is a pipe or a file, the keys are read from there, one byte at each\n"
    "look at the keyboard, and the game ends when they run out.\n"
    "\n"
    "Settings: the volume, mute, full screen and the window's size are kept between runs in\n"
    // clang-format off
    VOLLEY_SETTINGS_PLACE ", written at the end of a\n"
    // clang-format on
    "run in which they were changed in play. The options above override the file for one\n"
    "run and are not written back. A damaged file is reported and the defaults are used.\n"
    "\n"
    "Exit status: 0 at an ordinary end (the window closed and SIGINT, SIGTERM, SIGHUP, SIGQUIT\n"
    "included), 255 after a fault report, 2 for bad options or files, or keys that cannot be\n"
    "read from standard input.\n";

// `args` must not include the program's name, since the first word is parsed like the others. On
// false `out` is untouched; on true `error` is left as it was. --help and --version do not end the
// parse, so a bad word after them still fails.
bool parse_volley_options(const std::vector<std::string>& args, VolleyOptions& out,
                          std::string& error) {
    VolleyOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto [name, value] = split_long_option(args[i]);
        if (name == "--volume") {
            if (!value) {
                if (i + 1 >= args.size()) {
                    error = "option --volume needs a number from 0 to 100";
                    return false;
                }
                // The next word is taken whatever it looks like, and the increment keeps the loop
                // from reading it again: `--volume --mute` fails on the number '--mute' instead of
                // muting.
                value = args[++i];
            }
            int v = -1;
            const char* first = value->data();
            const char* last = first + value->size();
            const auto [end, ec] = std::from_chars(first, last, v);
            // Comparing `end` with `last` refuses trailing text: '50%' parses as 50 but stops at
            // the percent sign. An empty value, a leading space or plus, and a number too big for
            // int fail through `ec`; '-5' parses and is refused by the range.
            if (ec != std::errc{} || end != last || v < 0 || v > 100) {
                error = "option --volume needs a number from 0 to 100, not '" + *value + "'";
                return false;
            }
            o.volume = v;
            continue;
        }
        // Options that take a file share one path below through a pointer into `o`; null means the
        // name is none of them. A repeated option overwrites, so the last one counts.
        std::optional<std::string>* target = name == "--record"  ? &o.record_path
                                             : name == "--play"  ? &o.play_path
                                             : name == "--trace" ? &o.trace_path
                                             : name == "--state" ? &o.state_path
                                                                 : nullptr;
        if (target) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    error = "option " + name + " needs a file name";
                    return false;
                }
                value = args[++i];
            }
            // An empty word would otherwise count as a path given. '-' passes here like any other
            // name.
            if (value->empty()) {
                error = "option " + name + " needs a file name";
                return false;
            }
            *target = *value;
        } else if (value) {
            // Tested before the switches' names, so `--mute=1` is refused rather than read as
            // --mute; an unknown name with a value gets this message too.
            error = "option " + name + " takes no value";
            return false;
        } else if (name == "--fullscreen") {
            o.fullscreen = true;
        } else if (name == "--windowed") {
            o.windowed = true;
        } else if (name == "--mute") {
            o.mute = true;
        } else if (name == "--paused") {
            o.paused = true;
        } else if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name.rfind('-', 0) == 0 && name.size() > 1) {
            // Only words of two or more characters that start with a dash come here; a lone '-' or
            // an empty word is an unexpected argument.
            error = "unknown option '" + args[i] + "'";
            return false;
        } else {
            error = "unexpected argument '" + args[i] + "'";
            return false;
        }
    }
    // Checked after the loop, so the order of the words does not matter.
    if (o.fullscreen && o.windowed) {
        error = "--fullscreen and --windowed cannot be used together";
        return false;
    }
    if (o.record_path && o.play_path) {
        error = "--record and --play cannot be used together";
        return false;
    }
    if ((o.paused || o.state_path) && !o.play_path) {
        // With both given and no --play, the message names --paused only.
        error =
            std::string(o.paused ? "--paused" : "--state") + " is for a replay: it needs --play";
        return false;
    }
    // Replaces the whole struct, so nothing the caller had set in it survives.
    out = o;
    return true;
}

}  // namespace volley
