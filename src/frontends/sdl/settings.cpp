// The file is read whole and judged whole: one damaged line and the defaults are used, so that
// no run starts from a mixture of the player's settings and guesses.
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.h"
#include "system.h"

namespace volley {

namespace {

// Returns a view into the caller's text, so nothing is copied and the result lives only as long as
// that text. A line of blanks alone comes back empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The '\r' is dropped only at the end, so a file with CRLF line ends parses like one with
    // plain newlines.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The digits must fill the whole of `s`: "80%", "+5", " 7" and the empty string all fail, and so
// does a number too large for int. `out` is written only on success.
bool whole_number(std::string_view s, int low, int high, int& out) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < low || v > high) return false;
    out = v;
    return true;
}

bool yes_no(std::string_view s, bool& out) {
    if (s == "yes") {
        out = true;
    } else if (s == "no") {
        out = false;
    } else {
        return false;
    }
    return true;
}

// "1280x960", each side within the window's limits.
bool size_value(std::string_view s, int& w, int& h) {
    // For "1280x960" the split is at index 4, giving "1280" and "960". A second 'x' stays in the
    // height's part and fails there. A good width with a bad height still sets `w`, so the caller
    // must drop both on false.
    const auto x = s.find('x');
    return x != std::string_view::npos &&
           whole_number(s.substr(0, x), window_size_min_w, window_size_max, w) &&
           whole_number(s.substr(x + 1), window_size_min_h, window_size_max, h);
}

// Takes null as well as an empty string, since an environment variable may be unset or set to
// nothing; both count as not absolute.
bool absolute(const char* path) {
    return path && path[0] == '/';
}

// Each missing folder of the path's own, for a first write: from the deepest that is there down.
bool make_folders(const std::string& path, std::string& error) {
    // For /home/u/.config/volley/settings with only /home/u there, this collects
    // /home/u/.config/volley, then /home/u/.config, and stops at /home/u. A separator at index 0
    // is the root, which is never made.
    std::vector<std::string> missing;
    for (auto sep = os::last_separator(path); sep != std::string::npos && sep > 0;
         sep = os::last_separator(missing.back())) {
        std::string folder = path.substr(0, sep);
        if (os::path_status(folder).exists) break;
        missing.push_back(std::move(folder));
    }
    std::reverse(missing.begin(), missing.end());  // the outermost first
    for (const std::string& folder : missing) {
        // EEXIST is no failure: another process may have made the folder since it was looked for.
        if (const int err = os::make_folder(folder); err != 0 && err != EEXIST) {
            error = "cannot make the folder " + folder + ": " + std::strerror(err);
            return false;
        }
    }
    return true;
}

}  // namespace

bool parse_settings(std::string_view text, Settings& out, std::string& problem) {
    // Everything is gathered in a local copy that starts from the defaults, so a key the file
    // leaves out keeps its default.
    Settings s;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack its newline, and then the rest of the text is consumed. `line`
        // stays valid, because only the view moves on and not the characters.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.find('\0') != std::string_view::npos) {
            problem = where + "not text";
            return false;
        }
        const auto eq = line.find('=');
        // Only the first '=' splits, so a value may hold more of them. An empty key is damage; an
        // empty value is left to the key's own check, and passes for an unknown key.
        if (eq == std::string_view::npos || trimmed(line.substr(0, eq)).empty()) {
            problem = where + "not key=value";
            return false;
        }
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        bool ok = true;
        // A known key given twice takes its last value. A '#' after a value is part of that value,
        // so "volume=50 # low" is refused.
        if (key == "volume") {
            ok = whole_number(value, 0, volume_max, s.volume);
            if (!ok) problem = where + "volume must be 0 to 100";
        } else if (key == "mute") {
            ok = yes_no(value, s.mute);
            if (!ok) problem = where + "mute must be yes or no";
        } else if (key == "fullscreen") {
            ok = yes_no(value, s.fullscreen);
            if (!ok) problem = where + "fullscreen must be yes or no";
        } else if (key == "window") {
            ok = size_value(value, s.window_w, s.window_h);
            if (!ok) problem = where + "window must be WIDTHxHEIGHT, at least 320x240";
        } else {
            // Unknown keys keep their order and their repeats, and never make the file fail.
            s.unknown.emplace_back(key, value);
        }
        if (!ok) return false;
    }
    // The only write to `out`, reached once every line has passed.
    out = s;
    return true;
}

std::string format_settings(const Settings& s) {
    std::string text = "# volley's settings, written by volley as they were last changed\n";
    text += "volume=" + std::to_string(s.volume) + "\n";
    text += std::string("mute=") + (s.mute ? "yes" : "no") + "\n";
    text += std::string("fullscreen=") + (s.fullscreen ? "yes" : "no") + "\n";
    // A size of 0 x 0 is left out: parse_settings would refuse "window=0x0" and with it the whole
    // file, while a missing key gives 0 x 0 again.
    if (s.window_w > 0 && s.window_h > 0)
        text += "window=" + std::to_string(s.window_w) + "x" + std::to_string(s.window_h) + "\n";
    // The player's own comments and blank lines are not held in Settings, so a rewrite drops them;
    // unknown keys survive, after the known ones.
    for (const auto& [key, value] : s.unknown) text.append(key).append("=").append(value) += '\n';
    return text;
}

std::string settings_path(const char* xdg_config_home, const char* home) {
    // The folder's own rule: a relative XDG_CONFIG_HOME is ignored.
    if (absolute(xdg_config_home)) return std::string(xdg_config_home) + "/volley/settings";
    if (absolute(home)) return std::string(home) + "/.config/volley/settings";
    return {};
}

SettingsRead read_settings(const std::string& path, Settings& out, std::string& problem) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // Only a file that is not there counts as missing; one that may not be opened, for
        // example, is reported as a problem.
        if (errno == ENOENT) return SettingsRead::missing;
        problem = std::strerror(errno);
        return SettingsRead::ignored;
    }
    // Far more than any settings file: a huge or endless one is not read to its end.
    constexpr std::size_t limit = 64 * 1024;
    // One byte more than the limit tells a file of exactly 65536 bytes, which is accepted, from a
    // longer one.
    std::string text(limit + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // Kept before fclose, which may change errno.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        problem = std::strerror(err ? err : EIO);
        return SettingsRead::ignored;
    }
    if (got > limit) {
        problem = "longer than 64 KiB";
        return SettingsRead::ignored;
    }
    // Cuts the unused zero bytes, which would otherwise parse as a last line that is "not text".
    text.resize(got);
    if (!parse_settings(text, out, problem)) return SettingsRead::ignored;
    return SettingsRead::read;
}

bool write_settings(const std::string& path, const Settings& s, std::string& error) {
    // The folders come first, as the file cannot be opened in one that is not there. Success is
    // decided by the commit at the end.
    if (!make_folders(path, error)) return false;
    OutputFile file;
    if (!file.open(path, error)) return false;
    const std::string text = format_settings(s);
    std::fwrite(text.data(), 1, text.size(), file.file());
    return file.commit(error);
}

int stepped_volume(int volume, int direction) {
    const int down = volume / volume_step * volume_step;  // the multiple at or below
    // From 55, up gives 60 and down gives 50; from 50, up gives 60 and down gives 40. The clamps
    // below turn 110 into 100 and -10 into 0.
    int next = direction > 0 ? down + volume_step : (down == volume ? down - volume_step : down);
    if (next < 0) next = 0;
    if (next > volume_max) next = volume_max;
    return next;
}

SettingsKey settings_key(const KeyStroke& key) {
    // Alt must be held without Ctrl or GUI; Shift and the lock keys make no difference.
    if (!(key.mods & KMOD_ALT) || (key.mods & (KMOD_CTRL | KMOD_GUI))) return SettingsKey::none;
    // M goes by the letter the layout gives, the arrows below by their place on the keyboard.
    if (key.keycode == SDLK_m) return SettingsKey::mute;
    if (key.scancode == SDL_SCANCODE_UP) return SettingsKey::louder;
    if (key.scancode == SDL_SCANCODE_DOWN) return SettingsKey::quieter;
    return SettingsKey::none;
}

std::string LiveSettings::sound_notice() const {
    const std::string level = "Volume " + std::to_string(current_.volume) + "%";
    return current_.mute ? "Muted (" + level + ")" : level;
}

std::string LiveSettings::toggle_mute() {
    current_.mute = !current_.mute;
    // Copies the new state instead of flipping the stored one: a run muted by the command line
    // over an unmuted file ends up unmuted in both.
    stored_.mute = current_.mute;
    changed_ = true;
    return sound_notice();
}

std::string LiveSettings::step_volume(int direction) {
    // A change of volume is meant to be heard.
    current_.mute = stored_.mute = false;
    // The step starts from the volume being heard: with 35 from the command line and 80 in the
    // file, louder makes both 40.
    current_.volume = stored_.volume = stepped_volume(current_.volume, direction);
    changed_ = true;
    return sound_notice();
}

std::string LiveSettings::set_fullscreen(bool full) {
    current_.fullscreen = stored_.fullscreen = full;
    changed_ = true;
    return full ? "Full screen" : "Window";
}

void LiveSettings::set_window_size(int w, int h) {
    // Too small a size is ignored, too large a one is cut to the maximum, so what is stored always
    // passes parse_settings.
    if (w < window_size_min_w || h < window_size_min_h) return;
    current_.window_w = stored_.window_w = w < window_size_max ? w : window_size_max;
    current_.window_h = stored_.window_h = h < window_size_max ? h : window_size_max;
    changed_ = true;
}

}  // namespace volley
