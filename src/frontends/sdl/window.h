// The game's window as the loop sees it: opened and closed when the game asks, its events turned
// into keys and stops, and the framebuffer shown at most once a refresh.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "display.h"
#include "framebuffer.h"
#include "gamepad.h"
#include "key_map.h"
#include "key_queue.h"
#include "player_keys.h"
#include "settings.h"
#include "stop_signal.h"
#include "timing_log.h"
#include "tone_player.h"

namespace volley {

// Where the window's keys go.
enum class WindowKeys : std::uint8_t {
    game,    // the platform's keyboard
    replay,  // nowhere, but Escape stops the replay as closing the window does
    none,    // nowhere: the keys come from standard input
};

class Window {
  public:
    struct Wiring {
        TonePlayer& tones;
        StopSignal& stop;
        TimingLog* log;
        WindowKeys keys;
        bool fullscreen_at_start = false;  // --fullscreen
        LiveSettings* settings = nullptr;  // the window's size and the sound's, kept by the player
    };
    explicit Window(const Wiring& wiring) : p_(wiring) {}

    // The keyboard that WindowKeys::game fills: the platform's, made after the host that uses this.
    void attach(KeyQueue& keyboard) { keyboard_ = &keyboard; }

    // Opens the window there and then; false, told on standard error, when there is no display.
    bool open();
    void close();
    bool is_open() const { return display_.is_open(); }
    // The window system's connection, -1 when none: readable when events come.
    int event_fd() const { return display_.event_fd(); }

    // Takes every event that waits and acts on it; events read off the connection by earlier
    // calls are taken too.
    void handle_events();
    // Events are waiting that the connection will not announce.
    bool events_queued() const { return display_.events_queued(); }
    // A gamepad is connected: it announces nothing on any connection, so it is looked at.
    bool pads_connected() const { return display_.is_open() && pads_.any(); }
    // The gamepads' keys due now, pushed as the keyboard's are.
    void look_at_pads();

    // The replay player's controls pressed since the last call (WindowKeys::replay only).
    std::vector<PlayerControl> take_controls() {
        std::vector<PlayerControl> taken;
        taken.swap(controls_);
        return taken;
    }
    // A line shown for a moment over the picture, as the settings' are.
    void notify(const std::string& text) { show_notice(text); }

    // The game has run: the screen may differ from what is shown.
    void screen_may_change() {
        changed_ = true;
        key_held_ = false;  // that step read the key, if anything did
    }
    // When the next picture is due, Clock::Point::max() while there is nothing new to show.
    Clock::Point picture_due() const;
    // Shows the screen if a picture is due; `frames_done` tells the log which frame it shows.
    void present_if_due(const Framebuffer& screen, std::int64_t frames_done);

  private:
    void handle(const std::vector<SDL_Event>& events);
    void push_key(const KeyText& key);
    // The player's keys for the settings: true when the keystroke was one, and went no further.
    bool handle_settings_key(const KeyStroke& key, bool repeat);
    void show_notice(const std::string& text);

    Wiring p_;
    KeyQueue* keyboard_ = nullptr;
    Display display_;
    Gamepads pads_;
    std::vector<KeyText> pad_keys_;
    std::vector<SDL_Event> events_;
    std::vector<PlayerControl> controls_;
    bool audio_tried_ = false;
    bool changed_ = true;
    Clock::Point next_present_;
    // A key came: a picture due this soon waits for the frame that reads it.
    bool key_held_ = false;
    Clock::Point hold_until_;
    bool notice_on_ = false;
    Clock::Point notice_until_;
};

}  // namespace volley
