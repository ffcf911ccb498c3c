// The file is read whole and judged whole: one damaged line and the defaults are used, so that
// no run starts from a mixture of the player's settings and guesses. A change is written into the
// file line by line, so that nothing the player or another window put there is lost.
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "output_file.h"
#include "system.h"

namespace volley {

namespace {

// Some editors begin a UTF-8 file with one.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// A carriage return is dropped only at the end, so a file with CRLF lines reads like one with LF.
// The result is a view into the caller's text and lives no longer than that does.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading space or plus sign, and the whole of `s` must be used up, so "",
// "+5" and "80%" all fail, as does a number too big for an int. `out` changes only on success.
bool whole_number(std::string_view s, int low, int high, int& out) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < low || v > high) return false;
    out = v;
    return true;
}

// Exact and lower case: "Yes" or "1" is refused, and `out` then keeps its value.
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
    const auto x = s.find('x');
    // Split at the first x, so "1280x960x2" fails on its second half, "960x2". A good width is
    // already in `w` when the height fails; parse_settings then drops the whole result.
    return x != std::string_view::npos &&
           whole_number(s.substr(0, x), window_size_min_w, window_size_max, w) &&
           whole_number(s.substr(x + 1), window_size_min_h, window_size_max, h);
}

// Also false for null and for an empty string, as an unset or empty environment variable gives.
bool absolute(const char* path) {
    return path && path[0] == '/';
}

// Each missing folder of the path's own, for a first write: from the deepest that is there down.
bool make_folders(const std::string& path, std::string& error) {
    // Walks up from the file's own folder until one exists. With only /home/a there,
    // /home/a/.config/volley/settings collects .../volley, then .../.config. Each entry is a
    // prefix of `path`, so a separator's position in the entry holds in `path` too. The walk ends
    // before the root, whose separator is at 0.
    std::vector<std::string> missing;
    for (auto sep = os::last_separator(path); sep != std::string::npos && sep > 0;
         sep = os::last_separator(missing.back())) {
        std::string folder = path.substr(0, sep);
        if (os::path_status(folder).exists) break;
        missing.push_back(std::move(folder));
    }
    std::reverse(missing.begin(), missing.end());  // the outermost first
    for (const std::string& folder : missing) {
        // Another process may make the same folder between the look above and this call, so EEXIST
        // counts as done.
        if (const int err = os::make_folder(folder); err != 0 && err != EEXIST) {
            error = "cannot make the folder " + folder + ": " + std::strerror(err);
            return false;
        }
    }
    return true;
}

// The key of a key=value line, empty for any other.
std::string_view line_key(std::string_view line) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') return {};
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : trimmed(line.substr(0, eq));
}

// Far more than any settings file: a huge or endless one is not read to its end.
constexpr std::size_t text_limit = 64 * 1024;

// The last two are kept apart because write_settings may start a new file where there is none, but
// must leave alone one that it could not read.
enum class FileText { read, missing, failed };

// `text` holds the file only when the result is `read`, and `problem` is set only when it is
// `failed`.
FileText read_text(const std::string& path, std::string& text, std::string& problem) {
    // A pipe would block the open until a writer came, a device might never end.
    if (const os::PathStatus status = os::path_status(path); status.exists && !status.regular) {
        problem = "not a regular file";
        return FileText::failed;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return FileText::missing;
        problem = std::strerror(errno);
        return FileText::failed;
    }
    // One byte above the limit, so that a file of exactly 65536 bytes is accepted while one more
    // byte shows that the file is too long.
    text.assign(text_limit + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may set errno itself.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        problem = std::strerror(err ? err : EIO);
        return FileText::failed;
    }
    if (got > text_limit) {
        problem = "longer than 64 KiB";
        return FileText::failed;
    }
    // Cuts off the unused zero bytes, which parse_settings would otherwise refuse as "not text".
    text.resize(got);
    return FileText::read;
}

}  // namespace

// Reads into a fresh Settings and copies it to `out` only after the last line, so a failure leaves
// `out` as it was. A key that the text lacks gets its default, not the value `out` had; of two
// lines with one key, the later counts. Empty text is valid and gives the defaults.
bool parse_settings(std::string_view text, Settings& out, std::string& problem) {
    Settings s;
    int number = 0;
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without a line feed takes all that is left, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.find('\0') != std::string_view::npos) {
            problem = where + "not text";
            return false;
        }
        const auto eq = line.find('=');
        // Only the key must be there. An empty value gets through here: the known keys refuse it
        // below, an unknown one keeps it.
        if (eq == std::string_view::npos || trimmed(line.substr(0, eq)).empty()) {
            problem = where + "not key=value";
            return false;
        }
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        bool ok = true;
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
            // A key not known here is no damage: it is kept with its value, and format_settings
            // writes it out again. Keys are compared exactly, so "Volume" lands here too.
            s.unknown.emplace_back(key, value);
        }
        if (!ok) return false;
    }
    out = s;
    return true;
}

std::string format_settings(const Settings& s) {
    std::string text = "# volley's settings, written by volley as they were last changed\n";
    text += "volume=" + std::to_string(s.volume) + "\n";
    text += std::string("mute=") + (s.mute ? "yes" : "no") + "\n";
    text += std::string("fullscreen=") + (s.fullscreen ? "yes" : "no") + "\n";
    // Without a size the line is left out: "window=0x0" would make parse_settings refuse the whole
    // file at the next read.
    if (s.window_w > 0 && s.window_h > 0)
        text += "window=" + std::to_string(s.window_w) + "x" + std::to_string(s.window_h) + "\n";
    for (const auto& [key, value] : s.unknown) text.append(key).append("=").append(value) += '\n';
    return text;
}

std::string settings_path(const char* xdg_config_home, const char* home) {
    // The folder's own rule: a relative XDG_CONFIG_HOME is ignored.
    if (absolute(xdg_config_home)) return std::string(xdg_config_home) + "/volley/settings";
    if (absolute(home)) return std::string(home) + "/.config/volley/settings";
    // Neither folder is usable: the empty path means that there is no place for a settings file.
    return {};
}

// Replaces only the lines of changed keys and copies the others byte for byte, comments and
// unknown keys included. With the volume changed to 80, "volume=50", "#x", "volume=70" becomes
// "volume=80", "#x". A changed key that the text lacks is added at the end.
std::string merge_settings(std::string_view text, const Settings& s,
                           const SettingsChanges& changes) {
    struct Line {
        std::string_view key;
        std::string value;
        bool changed;
    };
    // Also the order in which absent keys are added. A window without a size does not count as
    // changed, for the same reason as in format_settings.
    const Line lines[] = {
        {"volume", std::to_string(s.volume), changes.volume},
        {"mute", s.mute ? "yes" : "no", changes.mute},
        {"fullscreen", s.fullscreen ? "yes" : "no", changes.fullscreen},
        {"window", std::to_string(s.window_w) + "x" + std::to_string(s.window_h),
         changes.window && s.window_w > 0 && s.window_h > 0},
    };
    constexpr std::size_t count = std::size(lines);
    bool written[count] = {};
    std::string out;
    if (text.starts_with(byte_order_mark)) {
        out += byte_order_mark;
        text.remove_prefix(byte_order_mark.size());
    }
    // Where the lines begin, so that a byte order mark alone is not taken below for an unfinished
    // line.
    const std::size_t head = out.size();
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view whole =
            text.substr(0, end == std::string_view::npos ? end : end + 1);
        text.remove_prefix(whole.size());
        // Comments and lines without "=" give an empty key, which matches no entry, so they are
        // copied.
        const std::string_view key = line_key(whole.substr(0, whole.find('\n')));
        std::size_t i = 0;
        while (i < count && !(lines[i].changed && lines[i].key == key)) ++i;
        if (i == count) {
            out += whole;
            continue;
        }
        if (written[i]) continue;  // a later line of the key would override the player's
        written[i] = true;
        out.append(lines[i].key).append("=").append(lines[i].value);
        out += whole.ends_with("\r\n") ? "\r\n" : "\n";  // the file's own line ends
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!lines[i].changed || written[i]) continue;
        // An unfinished last line would otherwise run into the new one: "mute=no" and "volume=80"
        // would become "mute=novolume=80".
        if (out.size() > head && out.back() != '\n') out += '\n';
        out.append(lines[i].key).append("=").append(lines[i].value) += '\n';
    }
    return out;
}

// `out` is changed only when the result is `read`. `problem` says why a file was ignored; a
// missing file leaves it alone.
SettingsRead read_settings(const std::string& path, Settings& out, std::string& problem) {
    std::string text;
    const FileText got = read_text(path, text, problem);
    if (got == FileText::missing) return SettingsRead::missing;
    if (got == FileText::failed || !parse_settings(text, out, problem))
        return SettingsRead::ignored;
    return SettingsRead::read;
}

// Reads the file again just before writing, so that keys not marked in `changes` keep what the
// file says now, not what `s` holds. Only a file that does not exist yet gets all of `s`.
bool write_settings(const std::string& path, const Settings& s, const SettingsChanges& changes,
                    std::string& error) {
    std::string text, problem;
    switch (read_text(path, text, problem)) {
        case FileText::read:
            text = merge_settings(text, s, changes);
            break;
        case FileText::missing:
            text = format_settings(s);
            break;
        case FileText::failed:
            // What cannot be read cannot be merged, and is not the program's to replace.
            error = path + ": " + problem;
            return false;
    }
    // Folders are made only once the old file has been judged, so a refusal above leaves no new
    // ones behind.
    if (!make_folders(path, error)) return false;
    OutputFile file;
    if (!file.open(path, error)) return false;
    std::fwrite(text.data(), 1, text.size(), file.file());
    return file.commit(error);
}

// Moves to the next multiple of volume_step, not by a full step from an uneven value. If the step
// were 5, 52 would go up to 55 or down to 50, and 50 down to 45. Any direction not above zero
// means down.
int stepped_volume(int volume, int direction) {
    const int down = volume / volume_step * volume_step;  // the multiple at or below
    int next = direction > 0 ? down + volume_step : (down == volume ? down - volume_step : down);
    if (next < 0) next = 0;
    if (next > volume_max) next = volume_max;
    return next;
}

SettingsKey settings_key(const KeyStroke& key) {
    // Either Alt key will do, and Shift or a lock key does not matter, but Ctrl or the GUI key
    // with it leaves the stroke to others.
    if (!(key.mods & KMOD_ALT) || (key.mods & (KMOD_CTRL | KMOD_GUI))) return SettingsKey::none;
    // The letter goes by keycode, so it follows the keyboard layout; the arrows below go by the
    // key's position.
    if (key.keycode == SDLK_m) return SettingsKey::mute;
    if (key.scancode == SDL_SCANCODE_UP) return SettingsKey::louder;
    if (key.scancode == SDL_SCANCODE_DOWN) return SettingsKey::quieter;
    return SettingsKey::none;
}

std::string LiveSettings::sound_notice() const {
    const std::string level = "Volume " + std::to_string(current_.volume) + "%";
    return current_.mute ? "Muted (" + level + ")" : level;
}

// The new state comes from current_, which the notice shows, and stored_ follows it. If the two
// differed before, they agree afterwards.
std::string LiveSettings::toggle_mute() {
    current_.mute = !current_.mute;
    stored_.mute = current_.mute;
    changes_.mute = true;
    return sound_notice();
}

std::string LiveSettings::step_volume(int direction) {
    // A change of volume is meant to be heard.
    if (stored_.mute) changes_.mute = true;
    // Must follow the test above, which reads the flag cleared here. When only current_ was muted,
    // stored_ does not change, so mute is not marked as changed.
    current_.mute = stored_.mute = false;
    current_.volume = stored_.volume = stepped_volume(current_.volume, direction);
    changes_.volume = true;
    return sound_notice();
}

std::string LiveSettings::set_fullscreen(bool full) {
    current_.fullscreen = stored_.fullscreen = full;
    changes_.fullscreen = true;
    return full ? "Full screen" : "Window";
}

// A size too small on either side is dropped whole, while one too large is cut side by side, so
// what is stored stays within the limits that size_value accepts.
void LiveSettings::set_window_size(int w, int h) {
    if (w < window_size_min_w || h < window_size_min_h) return;
    current_.window_w = stored_.window_w = w < window_size_max ? w : window_size_max;
    current_.window_h = stored_.window_h = h < window_size_max ? h : window_size_max;
    changes_.window = true;
}

}  // namespace volley
