// Feeds arbitrary command lines to volley-sim's option parser. A refusal must be one line and
// leave the result alone; what it accepts, written back as options, must parse to the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_options.h"

namespace {

using volley::SimOptions;

// Prints the reason before aborting, because the abort is what the fuzzer records as a crash and
// the message would otherwise be lost.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_sim_options: %s\n", what);
    std::abort();
}

// Compares the same fields that written_back spells out. An option added to SimOptions has to join
// both functions, or a parser that mangles it goes unnoticed here.
bool same(const SimOptions& a, const SimOptions& b) {
    const auto same_time = [](const auto& x, const auto& y) {
        if (x.has_value() != y.has_value()) return false;
        // Presence is already known to be equal here, so two absent times match and the
        // dereferences happen only when both hold a value.
        return !x || (x->hours == y->hours && x->minutes == y->minutes &&
                      x->seconds == y->seconds && x->hundredths == y->hundredths);
    };
    return same_time(a.time, b.time) && a.keys_path == b.keys_path &&
           a.trace_path == b.trace_path && a.screenshot_path == b.screenshot_path &&
           a.wav_path == b.wav_path && a.max_frames == b.max_frames && a.quiet == b.quiet &&
           a.help == b.help && a.version == b.version;
}

// Spells an accepted result as arguments again. Some options take their value as the next word and
// others after an equals sign, so the second parse goes through both forms.
std::vector<std::string> written_back(const SimOptions& o) {
    std::vector<std::string> args;
    if (o.time) {
        char t[32];
        // Hundredths are written even when zero, so 7:05:09 becomes 07:05:09.00 and the full form
        // is what gets parsed again.
        std::snprintf(t, sizeof t, "%02d:%02d:%02d.%02d", o.time->hours, o.time->minutes,
                      o.time->seconds, o.time->hundredths);
        args.insert(args.end(), {"--time", t});
    }
    if (o.keys_path) args.insert(args.end(), {"--keys", *o.keys_path});
    if (o.trace_path) args.push_back("--trace=" + *o.trace_path);
    if (o.screenshot_path) args.insert(args.end(), {"--screenshot", *o.screenshot_path});
    if (o.wav_path) args.push_back("--wav=" + *o.wav_path);
    if (o.max_frames) args.insert(args.end(), {"--max-frames", std::to_string(*o.max_frames)});
    if (o.quiet) args.emplace_back("--quiet");
    if (o.help) args.emplace_back("--help");
    if (o.version) args.emplace_back("--version");
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Words end at NUL, as in argv, and at a line end, so that every refusal can be one line.
    std::vector<std::string> args(1);
    // Each separator opens a new word, so "--quiet", a line end and "--help" give two words, while
    // a trailing separator leaves an empty last word for the parser to deal with.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n')
            args.emplace_back();
        else
            args.back() += c;
    }
    // Without this, empty input would reach the parser as one empty word instead of as a command
    // line with no arguments.
    if (size == 0) args.clear();

    SimOptions sentinel;
    // A value that differs from the default, so that a refusal which resets the result is caught
    // as well as one which half fills it.
    sentinel.keys_path = "untouched";
    SimOptions out = sentinel;
    std::string error;
    if (!volley::parse_sim_options(args, out, error)) {
        if (error.empty()) fail("a refusal without a reason");
        if (error.find('\n') != std::string::npos) fail("a refusal of more than one line");
        if (!same(out, sentinel)) fail("a refusal changed the result");
        return 0;
    }
    if (!error.empty()) fail("an acceptance with an error");
    if (out.max_frames && *out.max_frames < 0) fail("a negative --max-frames accepted");
    for (const auto* path : {&out.keys_path, &out.trace_path, &out.screenshot_path, &out.wav_path})
        if (*path && (*path)->empty()) fail("an empty file name accepted");

    // Starts from the defaults and not from the sentinel, so a field that the written words fail
    // to carry cannot match by being left over.
    SimOptions again;
    std::string error_again;
    if (!volley::parse_sim_options(written_back(out), again, error_again))
        fail(("the options written back were refused: " + error_again).c_str());
    if (!same(out, again)) fail("the options written back parse differently");
    return 0;
}
