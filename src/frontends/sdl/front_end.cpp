// The main thread sleeps on the X connection: it wakes for X events, at each refresh while the
// picture may change, and every 20 ms otherwise to look for the game's requests.
#include "front_end.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "key_map.h"

namespace volley {

bool FrontEnd::open_window() {
    std::unique_lock lock(mutex_);
    request_ = Request::open;
    request_done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return request_done_; });
    return open_result_;
}

void FrontEnd::close_window() {
    std::unique_lock lock(mutex_);
    request_ = Request::close;
    request_done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return request_done_; });
}

void FrontEnd::game_over() {
    std::lock_guard lock(mutex_);
    over_ = true;
    changed_.notify_all();
}

void FrontEnd::wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void FrontEnd::run() {
    for (;;) {
        Request r = Request::none;
        bool over = false;
        {
            std::unique_lock lock(mutex_);
            if (!display_.is_open())
                changed_.wait(lock, [&] { return request_ != Request::none || over_; });
            r = request_;
            over = over_;
        }
        if (r != Request::none) {
            serve_request(r);
            continue;
        }
        if (over) break;
        pump();
    }
    display_.close();
    p_.tones.stop();
}

void FrontEnd::serve_request(Request r) {
    bool ok = true;
    if (r == Request::open) {
        std::string reason;
        ok = display_.open(reason);
        if (ok && p_.fullscreen_at_start && display_.toggle_fullscreen() && p_.stats)
            p_.stats->note("fullscreen");
        if (!ok) {
            std::fprintf(stderr, "volley: cannot open the game's window: %s\n", reason.c_str());
        } else {
            next_present_ = Clock::Point{};
            if (p_.stats) {
                p_.stats->note("window");
                p_.stats->note("refresh", std::llround(display_.refresh_period_s() * 1e6));
            }
        }
    } else {
        display_.close();
    }
    std::lock_guard lock(mutex_);
    open_result_ = ok;
    request_ = Request::none;
    request_done_ = true;
    changed_.notify_all();
}

std::vector<SDL_Event> FrontEnd::take_events() {
    std::vector<SDL_Event> events;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) events.push_back(ev);
    return events;
}

void FrontEnd::wait_for_events(Clock::Point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Clock::Point::duration::zero()) return;
    const int fd = display_.event_fd();
    if (fd >= 0) {
        // The X connection itself: SDL's own wait would let other threads wake it with an
        // X event, which kills the program when it crosses the window's destruction.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
        pollfd pfd{fd, POLLIN, 0};
        ppoll(&pfd, 1, &timeout, nullptr);
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<long long>(ms, 1)));
}

void FrontEnd::pump() {
    using std::chrono::steady_clock;
    // After a key, look at every refresh for a while: its picture comes without an X event.
    const bool want = display_.needs_full_redraw() || p_.picture.version.load() != shown_version_ ||
                      steady_clock::now() < watch_until_;
    // The game's requests and pictures come without an event: look for them at the next
    // refresh when one may be due, else at least every idle_check.
    const Clock::Point deadline =
        want ? std::max(next_present_, hold_until_)
             : steady_clock::now() + std::chrono::milliseconds(idle_check_ms);
    std::vector<SDL_Event> events = take_events();
    if (events.empty()) {
        wait_for_events(deadline);
        events = take_events();
    }
    handle(events);
    {
        std::lock_guard lock(mutex_);
        if (request_ != Request::none) return;  // the game's request comes first
    }
    if (!display_.needs_full_redraw() && p_.picture.version.load() == shown_version_) return;
    const auto now = steady_clock::now();
    if (now < next_present_ || now < hold_until_) return;
    present();
}

void FrontEnd::present() {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t frames = 0;
    p_.picture.lock_for_window();
    snapshot_ = p_.picture.screen->pixels();
    shown_version_ = p_.picture.version.load();
    frames = p_.picture.frames_done.load();
    p_.picture.unlock_for_window();
    const bool painted = display_.present(snapshot_);
    if (painted && p_.stats) p_.stats->present(frames);
    // At most once a refresh, counted from the start of this one.
    next_present_ = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(display_.refresh_period_s()));
    if (!audio_tried_) {
        // After the first picture, so that opening the device does not delay it.
        audio_tried_ = true;
        const bool ok = p_.tones.start();
        if (p_.stats && !ok) p_.stats->note("no-audio");
    }
}

void FrontEnd::push_key(const KeyText& key) {
    const bool kept = keys_ && keys_->push(key);
    const auto now = std::chrono::steady_clock::now();
    watch_until_ = now + std::chrono::milliseconds(100);
    // The frame that reads the key comes within a millisecond: a picture due sooner waits for
    // it, so that the key shows in the next picture rather than one refresh later.
    hold_until_ = now + std::chrono::microseconds(1100);
    if (p_.stats) p_.stats->key(key, kept);
    if (kept && p_.key_pushed) p_.key_pushed();
}

void FrontEnd::handle(const std::vector<SDL_Event>& events) {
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
                if (is_fullscreen_toggle(k)) {
                    if (e.key.repeat) break;
                    const bool full = display_.toggle_fullscreen();
                    if (p_.stats) p_.stats->note(full ? "fullscreen" : "windowed");
                    break;
                }
                if (!p_.keys_from_window) break;
                for (const KeyText& key : translate_key(k)) push_key(key);
                break;
            }
            case SDL_TEXTINPUT:
                if (!p_.keys_from_window) break;
                for (const KeyText& key : translate_text(e.text.text)) push_key(key);
                break;
            default:
                break;
        }
    }
}

}  // namespace volley
