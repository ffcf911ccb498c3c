// The picture goes through a canvas of known format into the window's surface; SDL's
// X11 shared-memory images then show it without any GPU or GL rasteriser.
#include "display.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstring>

namespace volley {

namespace {
// Wayland's library finds its socket through XDG_RUNTIME_DIR unless given a whole path or a
// descriptor; without them it can only fail, and says so on standard error before our line.
bool wayland_reachable() {
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    return (runtime && runtime[0] == '/') || SDL_getenv("WAYLAND_SOCKET") ||
           (display && display[0] == '/');
}
}  // namespace

bool Display::init_video(std::string& reason) {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked && *asked) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        reason = SDL_GetError();
        return false;
    }
    // SDL's own order, without its stand-ins that show nothing to anybody (offscreen, dummy and
    // dummy's evdev variant): each driver's failure is the reason told.
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!std::strcmp(name, "offscreen") || !std::strcmp(name, "dummy") ||
            !std::strcmp(name, "evdev"))
            continue;
        if (!std::strcmp(name, "wayland") && !wayland_reachable()) {
            reason += (reason.empty() ? "" : "; ") + std::string("wayland: no XDG_RUNTIME_DIR");
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        reason += (reason.empty() ? "" : "; ") + std::string(name) + ": " + SDL_GetError();
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (reason.empty()) reason = "no video driver";
    return false;
}

bool Display::open(std::string& reason, Rect asked) {
    // The window's own pixels, not a GL texture: on a software GL this saves nearly all the CPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!init_video(reason)) return false;
    SDL_Rect usable{0, 0, 1280, 1024};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    Rect size = initial_window_size(usable.w, usable.h);
    // A size kept from a larger desktop would not fit on this one.
    if (asked.w > 0 && asked.h > 0 && asked.w <= usable.w && asked.h <= usable.h) size = asked;
    opened_ = {0, 0, size.w, size.h};
    window_ = SDL_CreateWindow("Volley", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                               size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window_) {
        reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (!SDL_GetWindowSurface(window_)) {
        reason = SDL_GetError();
        close();
        return false;
    }
    SDL_StartTextInput();
    event_fd_ = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        event_fd_ = ConnectionNumber(info.info.x11.display);
        x_display_ = info.info.x11.display;
    }
#endif
    full_redraw_ = true;
    return true;
}

void Display::close() {
    if (canvas_) SDL_FreeSurface(canvas_);
    canvas_ = nullptr;
    if (!window_) return;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    event_fd_ = -1;
    x_display_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Display::events_queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    // A macro that reads the queue's length: no call into the library, which SDL loads itself.
    if (x_display_) return QLength(static_cast<::Display*>(x_display_)) > 0;
#endif
    return false;
}

bool Display::toggle_fullscreen() {
    if (!window_) return false;
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    if (!full) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Without a window manager the window never changed: SDL must be told its size again.
    if (full) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
    full_redraw_ = true;
    return !full;
}

Rect Display::windowed_size() const {
    if (!window_) return opened_;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)
        return {0, 0, windowed_w_, windowed_h_};
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {0, 0, w, h};
}

void Display::set_notice(const std::string& text) {
    if (text == notice_) return;
    notice_ = text;
    full_redraw_ = true;  // the old box, or the picture under it, goes too
}

double Display::refresh_period_s() const {
    SDL_DisplayMode mode{};
    const int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0 && mode.refresh_rate > 0)
        return 1.0 / mode.refresh_rate;
    return 1.0 / 60;  // displays that do not tell
}

bool Display::ensure_canvas(SDL_Surface* surface) {
    if (canvas_ && canvas_->w == surface->w && canvas_->h == surface->h) return true;
    if (canvas_) SDL_FreeSurface(canvas_);
    canvas_ =
        SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!canvas_) return false;
    SDL_SetSurfaceBlendMode(canvas_, SDL_BLENDMODE_NONE);  // a copy, not a mix
    scaler_.place(letterbox(surface->w, surface->h));
    full_redraw_ = true;
    return true;
}

bool Display::present(const Framebuffer::Pixels& picture) {
    if (!window_) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || !ensure_canvas(surface)) return false;
    auto* pixels = static_cast<std::uint32_t*>(canvas_->pixels);
    const int pitch = canvas_->pitch / 4;
    rects_.clear();
    if (full_redraw_) {
        SDL_FillRect(canvas_, nullptr, 0xFF000000u);  // the letterbox bars
        const Rect all = scaler_.picture();
        scaler_.paint(picture, all, pixels, pitch);
        SDL_BlitSurface(canvas_, nullptr, surface, nullptr);
        rects_.push_back({0, 0, surface->w, surface->h});
        full_redraw_ = false;
    } else {
        for (const Rect& area : changed_areas(shown_, picture)) {
            const Rect out = scaler_.output_of(area);
            if (out.empty()) continue;
            scaler_.paint(picture, out, pixels, pitch);
            SDL_Rect r{out.x, out.y, out.w, out.h};
            SDL_Rect dst = r;
            SDL_BlitSurface(canvas_, &r, surface, &dst);
            rects_.push_back(r);
        }
    }
    if (!notice_.empty()) {
        const Rect box = notice_box(notice_, scaler_.picture());
        const bool covered = std::any_of(rects_.begin(), rects_.end(), [&](const SDL_Rect& r) {
            return r.x < box.x + box.w && box.x < r.x + r.w && r.y < box.y + box.h &&
                   box.y < r.y + r.h;
        });
        if (covered) {
            paint_notice(notice_, scaler_.picture(), pixels, pitch);
            SDL_Rect r{box.x, box.y, box.w, box.h};
            SDL_Rect dst = r;
            SDL_BlitSurface(canvas_, &r, surface, &dst);
            rects_.push_back(r);
        }
    }
    shown_ = picture;
    if (rects_.empty()) return false;
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    return true;
}

}  // namespace volley
