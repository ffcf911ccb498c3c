// The player's settings that outlive a run: the sound's volume and mute, full screen, and the
// window's size. A small key=value text file in the user's config folder; the command line
// overrides it for one run, and only what the player changes in play is written back.
#pragma once

#include <SDL2/SDL_keycode.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key_map.h"

namespace volley {

inline constexpr int volume_max = 100;  // percent of the speaker's loudness
inline constexpr int volume_step = 10;  // one Alt+Up or Alt+Down
inline constexpr int window_size_min_w = 320, window_size_min_h = 240;
inline constexpr int window_size_max = 16384;

struct Settings {
    int volume = volume_max;
    bool mute = false;
    bool fullscreen = false;
    int window_w = 0, window_h = 0;  // 0 x 0: the desktop's comfortable size
    // Keys this version does not know, kept as they were for the versions that do.
    std::vector<std::pair<std::string, std::string>> unknown;

    bool operator==(const Settings&) const = default;
    // What the speaker's samples are multiplied by.
    float gain() const { return mute ? 0.0f : static_cast<float>(volume) / volume_max; }
};

// Which of the known keys the player changed in play: only these are written into the file.
struct SettingsChanges {
    bool volume = false, mute = false, fullscreen = false, window = false;
    bool any() const { return volume || mute || fullscreen || window; }
};

// The whole text of a settings file (a UTF-8 byte order mark allowed); false with the first
// problem ("line 3: ...") when any line is damaged, and then `out` is left as it was: a
// half-read file is no settings at all.
bool parse_settings(std::string_view text, Settings& out, std::string& problem);
// A new file's text: every known key.
std::string format_settings(const Settings& s);
// The file's text with the changed keys set to `s`'s values, in place of their lines, and every
// other line as it was (comments, unknown keys, a damaged line, the byte order mark): another
// window may have written its own changes since this one read the file.
std::string merge_settings(std::string_view text, const Settings& s,
                           const SettingsChanges& changes);

// $XDG_CONFIG_HOME/volley/settings, else $HOME/.config/volley/settings; empty when neither is
// an absolute path (nowhere to keep them).
std::string settings_path(const char* xdg_config_home, const char* home);

enum class SettingsRead {
    read,     // `out` holds the file's settings
    missing,  // no file yet: the defaults
    ignored,  // unreadable, damaged or not a regular file, told in `problem`: the defaults
};
SettingsRead read_settings(const std::string& path, Settings& out, std::string& problem);
// The changes merged into the file as it is at this moment (the whole of `s` when there is none
// yet), whole or not at all, its folder made when missing; false with one line.
bool write_settings(const std::string& path, const Settings& s, const SettingsChanges& changes,
                    std::string& error);

// The next multiple of the step up (direction > 0) or down, within 0..100.
int stepped_volume(int volume, int direction);

// The keystrokes that change a setting in play, never reaching the game.
enum class SettingsKey { none, mute, louder, quieter };
SettingsKey settings_key(const KeyStroke& key);

// The settings of this run: those of the file, overridden by the command line, and the file's
// own with what the player changed in play, which is what gets written back.
class LiveSettings {
  public:
    LiveSettings() = default;
    LiveSettings(Settings stored, Settings current)
        : stored_(std::move(stored)), current_(std::move(current)) {}

    const Settings& current() const { return current_; }
    const Settings& stored() const { return stored_; }
    bool changed() const { return changes_.any(); }
    const SettingsChanges& changes() const { return changes_; }

    // Each returns the line the picture shows for it.
    std::string toggle_mute();
    std::string step_volume(int direction);
    std::string set_fullscreen(bool full);
    void set_window_size(int w, int h);

  private:
    std::string sound_notice() const;

    Settings stored_, current_;
    SettingsChanges changes_;
};

}  // namespace volley
