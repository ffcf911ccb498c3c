// Pictures come from the framebuffer between the game's steps; a key's picture waits for the
// frame that reads it, at most a little over a frame, rather than show a refresh later.
#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game_state.h"
#include "key_map.h"

namespace volley {

namespace {
constexpr auto key_hold = std::chrono::microseconds(1100);  // a frame and a margin
}

bool Window::open() {
    std::string reason;
    Rect size;
    if (p_.settings)
        size = {0, 0, p_.settings->current().window_w, p_.settings->current().window_h};
    if (!display_.open(reason, size)) {
        std::fprintf(stderr, "volley: cannot open the game's window: %s\n", reason.c_str());
        return false;
    }
    if (p_.fullscreen_at_start && display_.toggle_fullscreen() && p_.log)
        p_.log->note("fullscreen");
    pads_.start();
    next_present_ = Clock::Point{};
    changed_ = true;
    if (p_.log) {
        p_.log->note("window");
        p_.log->note("refresh", std::llround(display_.refresh_period_s() * 1e6));
    }
    return true;
}

void Window::close() {
    if (display_.is_open() && p_.settings) {
        // Only a size the player gave the window is kept, not the one it opened with.
        const Rect size = display_.windowed_size();
        if (size != display_.opened_size()) p_.settings->set_window_size(size.w, size.h);
    }
    pads_.stop();
    display_.close();
}

Clock::Point Window::picture_due() const {
    if (!display_.is_open()) return Clock::Point::max();
    const Clock::Point notice_gone = notice_on_ ? notice_until_ : Clock::Point::max();
    if (!(changed_ || display_.needs_full_redraw())) return notice_gone;
    return std::min(notice_gone, key_held_ ? std::max(next_present_, hold_until_) : next_present_);
}

void Window::present_if_due(const Framebuffer& screen, std::int64_t frames_done) {
    const auto start = std::chrono::steady_clock::now();
    if (notice_on_ && start >= notice_until_) {
        notice_on_ = false;
        display_.set_notice("");
    }
    if (start < picture_due()) return;
    changed_ = false;
    const bool painted = display_.present(screen.pixels());
    if (painted && p_.log) p_.log->present(frames_done);
    // At most once a refresh, counted from the start of this one.
    next_present_ = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(display_.refresh_period_s()));
    if (!audio_tried_) {
        // After the first picture, so that opening the device does not delay it.
        audio_tried_ = true;
        const bool ok = p_.tones.start();
        if (p_.log && !ok) p_.log->note("no-audio");
    }
    handle_events();  // showing it may have read events off the connection
}

void Window::handle_events() {
    if (!display_.is_open()) return;
    events_.clear();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) events_.push_back(ev);
    handle(events_);
}

void Window::look_at_pads() {
    if (!display_.is_open()) return;
    pad_keys_.clear();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    pads_.look(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), pad_keys_);
    for (const KeyText& key : pad_keys_) push_key(key);
}

void Window::push_key(const KeyText& key) {
    bool kept = true;
    switch (p_.keys) {
        case WindowKeys::game:
            kept = keyboard_ && keyboard_->push(key);
            break;
        case WindowKeys::replay:
            if (key.is(key_escape)) p_.stop.request();
            break;
        case WindowKeys::none:
            return;
    }
    key_held_ = true;
    hold_until_ = std::chrono::steady_clock::now() + key_hold;
    if (p_.log) p_.log->key(key, kept);
}

void Window::handle(const std::vector<SDL_Event>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SDL_Event& e = events[i];
        switch (e.type) {
            case SDL_QUIT:
                p_.stop.request();
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        p_.stop.request();
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                    case SDL_WINDOWEVENT_RESTORED:
                        display_.invalidate();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN: {
                KeyStroke k;
                k.scancode = e.key.keysym.scancode;
                k.keycode = e.key.keysym.sym;
                k.mods = e.key.keysym.mod;
                // SDL sends a keystroke's text as the very next event.
                if (i + 1 < events.size() && events[i + 1].type == SDL_TEXTINPUT) {
                    k.text = events[i + 1].text.text;
                    ++i;
                }
                if (handle_settings_key(k, e.key.repeat != 0)) break;
                if (is_fullscreen_toggle(k)) {
                    if (e.key.repeat) break;
                    const bool full = display_.toggle_fullscreen();
                    if (p_.log) p_.log->note(full ? "fullscreen" : "windowed");
                    if (p_.settings) show_notice(p_.settings->set_fullscreen(full));
                    break;
                }
                if (p_.keys == WindowKeys::replay) {
                    const PlayerControl c = player_control(k);
                    if (c != PlayerControl::none) {
                        // A held space would pause and play in turn: it toggles once.
                        if (c != PlayerControl::pause || !e.key.repeat) controls_.push_back(c);
                        if (p_.log) p_.log->note("control", static_cast<std::int64_t>(c));
                        break;
                    }
                }
                for (const KeyText& key : translate_key(k)) push_key(key);
                break;
            }
            case SDL_TEXTINPUT:
                for (const KeyText& key : translate_text(e.text.text)) push_key(key);
                break;
            default:
                pads_.handle(e);  // arrivals, departures and pushes of pads
                break;
        }
    }
}

// The settings' keys: handled here, before any translation, so that the game never sees them.
bool Window::handle_settings_key(const KeyStroke& key, bool repeat) {
    const SettingsKey which = settings_key(key);
    if (which == SettingsKey::none || !p_.settings) return which != SettingsKey::none;
    if (which == SettingsKey::mute && repeat) return true;  // a held Alt+M toggles once
    const std::string text = which == SettingsKey::mute     ? p_.settings->toggle_mute()
                             : which == SettingsKey::louder ? p_.settings->step_volume(+1)
                                                            : p_.settings->step_volume(-1);
    const Settings& now = p_.settings->current();
    p_.tones.set_gain(now.gain());
    if (p_.log) p_.log->note(now.mute ? "mute" : "volume", now.volume);
    show_notice(text);
    return true;
}

void Window::show_notice(const std::string& text) {
    display_.set_notice(text);
    notice_on_ = true;
    notice_until_ = std::chrono::steady_clock::now() + notice_shown_for;
}

}  // namespace volley
