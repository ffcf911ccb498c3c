// The settings file read, written and overridden; the keys that change it; its notice.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iterator>

#include "file_bytes.h"
#include "notice.h"
#include "scratch_dir.h"
#include "volley_options.h"

namespace volley {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// Googletest builds a new fixture for each test, so files that one test writes are not there for
// the next.
class SettingsFiles : public ::testing::Test {
  protected:
    test::ScratchDir scratch_;
    // Members are initialised in the order they are declared, so this must stay below scratch_,
    // whose path it reads.
    const fs::path dir_{scratch_.path()};
};

// One text for parse_settings. The loop compares want when ok is true and problem when it is
// false, so the other one may stay empty or null.
struct ParseCase {
    std::string_view text;
    bool ok;
    Settings want;        // when ok
    const char* problem;  // when not
};

TEST(SettingsParse, GoodDamagedAndOutOfRange) {
    Settings full;
    full.volume = 40;
    full.mute = true;
    full.fullscreen = true;
    full.window_w = 800;
    full.window_h = 600;
    Settings kept;
    // The line later.key=a=b splits at its first equals sign, so the value keeps the second one.
    // The pairs are expected in the order of the file.
    kept.unknown = {{"colour", "green"}, {"later.key", "a=b"}};
    Settings spaced;
    spaced.volume = 0;
    const ParseCase cases[] = {
        {"", true, {}, nullptr},
        {"# only a comment\n\n", true, {}, nullptr},
        {"volume=40\nmute=yes\nfullscreen=yes\nwindow=800x600\n", true, full, nullptr},
        {"volume=40\r\nmute=yes\r\nfullscreen=yes\r\nwindow=800x600", true, full, nullptr},
        {"\xEF\xBB\xBFvolume=40\nmute=yes\nfullscreen=yes\nwindow=800x600\n", true, full, nullptr},
        {"  volume = 0  \n", true, spaced, nullptr},
        {"colour=green\nlater.key=a=b\n", true, kept, nullptr},  // unknown keys are kept
        {"volume=101\n", false, {}, "line 1: volume must be 0 to 100"},
        {"volume=-1\n", false, {}, "line 1: volume must be 0 to 100"},
        {"volume=\n", false, {}, "line 1: volume must be 0 to 100"},
        {"volume=5o\n", false, {}, "line 1: volume must be 0 to 100"},
        {"volume=99999999999999999999\n", false, {}, "line 1: volume must be 0 to 100"},
        {"\nmute=maybe\n", false, {}, "line 2: mute must be yes or no"},
        {"fullscreen=1\n", false, {}, "line 1: fullscreen must be yes or no"},
        {"window=319x240\n", false, {}, "line 1: window must be WIDTHxHEIGHT, at least 320x240"},
        {"window=800\n", false, {}, "line 1: window must be WIDTHxHEIGHT, at least 320x240"},
        {"window=99999x600\n", false, {}, "line 1: window must be WIDTHxHEIGHT, at least 320x240"},
        {"volume=50\ngarbage\n", false, {}, "line 2: not key=value"},
        {"=5\n", false, {}, "line 1: not key=value"},
    };
    for (const auto& c : cases) {
        Settings got;
        // A good parse must replace this value too: the empty text is expected to equal a default
        // Settings, so parsing starts from the defaults and not from what the caller's object
        // held.
        got.volume = 77;  // left as it was on a failure
        std::string problem;
        EXPECT_EQ(parse_settings(c.text, got, problem), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.text;
        } else {
            EXPECT_EQ(problem, c.problem) << c.text;
            EXPECT_EQ(got.volume, 77) << c.text;
        }
    }
    Settings got;
    std::string problem;
    // The length is given because the text holds a NUL: mute=n, the NUL, o and the newline make 9
    // bytes. Built from the literal alone, the view would end at the NUL and the parser would see
    // just mute=n.
    EXPECT_FALSE(parse_settings(std::string_view("mute=n\0o\n", 9), got, problem));
    EXPECT_EQ(problem, "line 1: not text");
}

TEST(SettingsParse, WhatIsWrittenReadsBack) {
    Settings s;
    s.volume = 30;
    s.mute = true;
    s.window_w = 1024;
    s.window_h = 768;
    s.unknown = {{"later", "x"}};
    Settings back;
    std::string problem;
    ASSERT_TRUE(parse_settings(format_settings(s), back, problem)) << problem;
    EXPECT_EQ(back, s);
    // A window size that was never set is left out of the text, rather than written as 0x0, which
    // the parser would refuse as below 320x240.
    EXPECT_EQ(format_settings(Settings{}).find("window="), std::string::npos);
}

// A folder for settings counts when it is an absolute path. A relative, empty or null first
// argument falls back to .config under the home folder, and with no absolute home either the
// result is an empty path.
TEST(SettingsPath, XdgThenHome) {
    EXPECT_EQ(settings_path("/x/cfg", "/home/p"), "/x/cfg/volley/settings");
    EXPECT_EQ(settings_path("relative", "/home/p"), "/home/p/.config/volley/settings");
    EXPECT_EQ(settings_path("", "/home/p"), "/home/p/.config/volley/settings");
    EXPECT_EQ(settings_path(nullptr, nullptr), "");
    EXPECT_EQ(settings_path(nullptr, "rel"), "");
}

TEST_F(SettingsFiles, ReadMissingDamagedUnreadable) {
    Settings s;
    std::string problem;
    EXPECT_EQ(read_settings((dir_ / "none").string(), s, problem), SettingsRead::missing);
    write_file(dir_ / "good", "volume=20\n");
    EXPECT_EQ(read_settings((dir_ / "good").string(), s, problem), SettingsRead::read);
    EXPECT_EQ(s.volume, 20);
    write_file(dir_ / "bad", "volume=20\nmute=yes please\n");
    Settings untouched;
    EXPECT_EQ(read_settings((dir_ / "bad").string(), untouched, problem), SettingsRead::ignored);
    EXPECT_EQ(problem, "line 2: mute must be yes or no");
    // The first line, volume=20, was good by itself, yet nothing of it is kept: one damaged line
    // makes the whole file ignored.
    EXPECT_EQ(untouched, Settings{});
    // A folder, and a pipe that no one writes to: refused at once, never waited on.
    EXPECT_EQ(read_settings(dir_.string(), s, problem), SettingsRead::ignored);
    EXPECT_EQ(problem, "not a regular file");
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a reader that opened it the plain way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // The folder above left this same message in problem. Without clearing it, the check below
    // would pass even if the pipe set no message.
    problem.clear();
    EXPECT_EQ(read_settings((dir_ / "pipe").string(), s, problem), SettingsRead::ignored);
    EXPECT_EQ(problem, "not a regular file");
    // 70000 bytes is over the limit of 65536, and the text is one long comment that would
    // otherwise parse, so the length alone is the reason to refuse it.
    write_file(dir_ / "huge", std::string(70000, '#'));
    EXPECT_EQ(read_settings((dir_ / "huge").string(), s, problem), SettingsRead::ignored);
    EXPECT_EQ(problem, "longer than 64 KiB");
}

TEST_F(SettingsFiles, WrittenWholeIntoNewFolders) {
    const fs::path path = dir_ / "cfg" / "volley" / "settings";
    Settings s;
    s.volume = 60;
    SettingsChanges volume;
    volume.volume = true;
    std::string error;
    ASSERT_TRUE(write_settings(path.string(), s, volume, error)) << error;
    // There is no earlier file to merge with, so the new one is expected to hold exactly what
    // format_settings gives for s.
    EXPECT_EQ(read_file(path), format_settings(s));
    // Where a folder should be there is a file: one line, nothing written.
    write_file(dir_ / "plain", "x");
    EXPECT_FALSE(write_settings((dir_ / "plain" / "settings").string(), s, volume, error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
    // A pipe in the file's place is neither written into nor replaced.
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(write_settings(pipe.string(), s, volume, error));
    EXPECT_EQ(error, pipe.string() + ": not a regular file");
    // Putting a finished file in place by renaming it over the path would turn the pipe into a
    // regular file, so the type is checked as well as the error.
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// The file's text before, the keys flagged as changed, and the whole text expected after, compared
// byte for byte.
struct MergeCase {
    const char* name;
    std::string_view file;
    SettingsChanges changes;
    std::string_view want;
};

TEST(SettingsMerge, OnlyTheChangedKeysAreWrittenAndEveryOtherLineKept) {
    // These values differ from those in the case texts, so a key written without its flag shows
    // up: with just volume flagged, mute=no must stay although s.mute is true.
    Settings s;
    s.volume = 60;
    s.mute = true;
    s.window_w = 800;
    s.window_h = 600;
    // The flags are set by position: volume, mute, fullscreen, window. Reordering the fields of
    // SettingsChanges would silently change what these cases test.
    const SettingsChanges volume{true, false, false, false};
    const SettingsChanges mute{false, true, false, false};
    const SettingsChanges window{false, false, false, true};
    // A changed key is rewritten where it first stands and its later repeats go: volume = 1, x=y,
    // volume=2 becomes volume=60, x=y. A key the file lacks is added at the end, after a line end
    // if the last line had none.
    const MergeCase cases[] = {
        // Another window wrote its volume since this one started: this one's mute joins it.
        {"another window's change", "volume=90\nmute=no\n", mute, "volume=90\nmute=yes\n"},
        {"damaged line kept", "window=big\n# mine\ncolour=green\nvolume=5\n", volume,
         "window=big\n# mine\ncolour=green\nvolume=60\n"},
        {"damaged line replaced", "volume=50\nwindow=big\n", window, "volume=50\nwindow=800x600\n"},
        {"byte order mark", "\xEF\xBB\xBFvolume=50\nmute=no\n", volume,
         "\xEF\xBB\xBFvolume=60\nmute=no\n"},
        {"mark alone", "\xEF\xBB\xBF", mute, "\xEF\xBB\xBFmute=yes\n"},
        {"line ends kept", "volume=50\r\nmute=no\r\n", volume, "volume=60\r\nmute=no\r\n"},
        {"missing key added", "colour=green", mute, "colour=green\nmute=yes\n"},
        {"later repeats dropped", " volume = 1\nx=y\nvolume=2\n", volume, "volume=60\nx=y\n"},
        {"empty file", "", SettingsChanges{true, true, false, false}, "volume=60\nmute=yes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_settings(c.file, s, c.changes), c.want);
    }
}

TEST_F(SettingsFiles, TwoWindowsKeepBothTheirChanges) {
    const fs::path path = dir_ / "settings";
    write_file(path, "\xEF\xBB\xBFvolume=100\nmute=no\nlater=kept\n");
    Settings first, second;
    std::string problem, error;
    ASSERT_EQ(read_settings(path.string(), first, problem), SettingsRead::read) << problem;
    ASSERT_EQ(read_settings(path.string(), second, problem), SettingsRead::read) << problem;
    LiveSettings a(first, first), b(second, second);
    a.toggle_mute();
    b.step_volume(-1);
    // b writes first, taking the volume from 100 to 90. a still holds the 100 it read at the
    // start, but flags mute alone, so its later write must take the 90 from the file and not put
    // its own value back.
    ASSERT_TRUE(write_settings(path.string(), b.stored(), b.changes(), error)) << error;
    ASSERT_TRUE(write_settings(path.string(), a.stored(), a.changes(), error)) << error;
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBFvolume=90\nmute=yes\nlater=kept\n");
}

TEST_F(SettingsFiles, AFailedWriteLeavesTheOldFile) {
    const fs::path path = dir_ / "settings";
    // 10 bytes of volume line, 100 of comment and a newline make 111. The comment line is carried
    // over by the merge, so the new text is sure to pass the 64 byte limit set below.
    const std::string before = "volume=10\n" + std::string(100, '#') + "\n";
    write_file(path, before);
    Settings s;
    const SettingsChanges volume{true, false, false, false};
    // Files may grow to 64 bytes only: the write fails part way.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write return an error that write_settings can report.
    auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Just the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool ok = write_settings(path.string(), s, volume, error);
    // The limit and the handler belong to the whole process, so both are put back before anything
    // is checked; ok and error hold the outcome until then.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    // Searching backwards from position 0 can match just there, so this tests how the message
    // begins. The system's own reason after the colon is left open.
    EXPECT_EQ(error.rfind("cannot write " + path.string() + ": ", 0), 0u) << error;
    EXPECT_EQ(read_file(path), before);
    // The one entry is the settings file itself, so a leftover under another name in this folder
    // makes the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1)
        << "a temporary file was left";
}

TEST(SettingsVolume, StepsToMultiplesOfTen) {
    // Each row is the volume, the direction and the result. A value between tens goes to the next
    // ten in that direction, 55 to 60 or 50, not to 65 or 45, and the ends hold at 0 and 100.
    const int cases[][3] = {{100, +1, 100}, {90, +1, 100}, {55, +1, 60},  {0, +1, 10}, {0, -1, 0},
                            {10, -1, 0},    {55, -1, 50},  {100, -1, 90}, {5, -1, 0}};
    for (const auto& c : cases) EXPECT_EQ(stepped_volume(c[0], c[1]), c[2]) << c[0] << c[1];
}

TEST(SettingsKeys, AltMAndAltArrowsOnly) {
    // Takes the scancode and the keycode apart, so that a case can put a letter on another
    // physical key, as a different keyboard layout does.
    auto key = [](SDL_Scancode sc, SDL_Keycode kc, Uint16 mods) {
        KeyStroke k;
        k.scancode = sc;
        k.keycode = kc;
        k.mods = mods;
        return settings_key(k);
    };
    EXPECT_EQ(key(SDL_SCANCODE_M, SDLK_m, KMOD_LALT), SettingsKey::mute);
    EXPECT_EQ(key(SDL_SCANCODE_SEMICOLON, SDLK_m, KMOD_RALT), SettingsKey::mute);  // AZERTY's m
    EXPECT_EQ(key(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT | KMOD_NUM), SettingsKey::louder);
    EXPECT_EQ(key(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LALT), SettingsKey::quieter);
    EXPECT_EQ(key(SDL_SCANCODE_M, SDLK_m, KMOD_NONE), SettingsKey::none);
    EXPECT_EQ(key(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE), SettingsKey::none);
    // Num Lock beside Alt is ignored, as in the louder case, but Ctrl beside Alt makes it another
    // combination.
    EXPECT_EQ(key(SDL_SCANCODE_M, SDLK_m, KMOD_LALT | KMOD_LCTRL), SettingsKey::none);
    EXPECT_EQ(key(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT), SettingsKey::none);
}

TEST(LiveSettings, OnlyWhatChangesInPlayIsKept) {
    Settings stored;
    stored.volume = 80;
    // stored stands for what the file said and current for what is in force once the options are
    // applied. LiveSettings keeps the two apart, so options last for this run without being saved.
    Settings current = stored;
    current.volume = 30;  // --volume 30
    current.mute = true;  // --mute
    LiveSettings live(stored, current);
    EXPECT_FALSE(live.changed());
    // Mute wins over the volume of 30.
    EXPECT_EQ(live.current().gain(), 0.0f);
    EXPECT_EQ(live.set_fullscreen(true), "Full screen");
    EXPECT_TRUE(live.changed());
    EXPECT_EQ(live.stored().volume, 80);  // the options' volume is not written back
    EXPECT_TRUE(live.stored().fullscreen);
    // The step starts from the volume in force, 30, and not from the stored 80, and the result is
    // then stored as well.
    EXPECT_EQ(live.step_volume(+1), "Volume 40%");  // heard: no longer muted
    EXPECT_EQ(live.stored().volume, 40);
    EXPECT_FALSE(live.stored().mute);
    EXPECT_FLOAT_EQ(live.current().gain(), 0.4f);
    EXPECT_FALSE(live.changes().mute);  // the stored sound was not muted: nothing to undo
    EXPECT_EQ(live.toggle_mute(), "Muted (Volume 40%)");
    EXPECT_TRUE(live.stored().mute);
    EXPECT_TRUE(live.changes().fullscreen && live.changes().volume && live.changes().mute);
    EXPECT_FALSE(live.changes().window);
    live.set_window_size(100, 100);  // smaller than a window can be: not kept
    // 0 still means that no window size has been stored.
    EXPECT_EQ(live.stored().window_w, 0);
    live.set_window_size(900, 700);
    EXPECT_EQ(live.stored().window_w, 900);
}

TEST(VolleyOptionsSettings, VolumeMuteWindowed) {
    VolleyOptions o;
    std::string error;
    // Covers the lowest volume with its value as a separate argument; the next call covers the
    // highest, joined by an equals sign.
    ASSERT_TRUE(parse_volley_options({"--volume", "0", "--mute", "--windowed"}, o, error));
    EXPECT_EQ(o.volume, 0);
    EXPECT_TRUE(o.mute && o.windowed);
    ASSERT_TRUE(parse_volley_options({"--volume=100"}, o, error));
    EXPECT_EQ(o.volume, 100);
    // A missing value and an empty one are told apart: --volume at the end of the arguments gets
    // the message without a quoted value, while --volume= quotes the empty text.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--volume"}, "option --volume needs a number from 0 to 100"},
        {{"--volume", "101"}, "option --volume needs a number from 0 to 100, not '101'"},
        {{"--volume=50%"}, "option --volume needs a number from 0 to 100, not '50%'"},
        {{"--volume="}, "option --volume needs a number from 0 to 100, not ''"},
        {{"--mute=yes"}, "option --mute takes no value"},
        {{"--windowed", "--fullscreen"}, "--fullscreen and --windowed cannot be used together"},
    };
    for (const auto& [args, want] : bad) {
        // o and error are reused from case to case, so each failure has to replace the message of
        // the one before.
        EXPECT_FALSE(parse_volley_options(args, o, error));
        EXPECT_EQ(error, want);
    }
}

TEST(Notice, PaintedInsideThePictureOnly) {
    const int w = 400, h = 300;
    // A fill that differs from the white counted as ink, so that any pixel painted outside the box
    // can be told by its changed value.
    std::vector<std::uint32_t> canvas(w * h, 0xFF123456u);
    const Rect picture{0, 0, w, h};
    const Rect box = paint_notice("Volume 50%", picture, canvas.data(), w);
    // notice_box must give the same rectangle without painting, so that a caller can know the area
    // from the text and the picture alone.
    EXPECT_EQ(box, notice_box("Volume 50%", picture));
    ASSERT_FALSE(box.empty());
    int ink = 0, outside_changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
            const std::uint32_t p = canvas[y * w + x];
            if (!in && p != 0xFF123456u) ++outside_changed;
            if (in && p == 0xFFFFFFFFu) ++ink;
        }
    EXPECT_EQ(outside_changed, 0);
    EXPECT_GT(ink, 0);
    // A text too long for the picture is cut at its edges, not painted past them.
    const Rect small{10, 10, 100, 75};
    // 200 letters cannot fit in 100 pixels, so the box has to stay between x 10 and 110, the left
    // and right edges of a picture that does not start at the canvas's corner.
    const Rect long_box = notice_box(std::string(200, 'W'), small);
    EXPECT_GE(long_box.x, small.x);
    EXPECT_LE(long_box.x + long_box.w, small.x + small.w);
}

}  // namespace
}  // namespace volley
