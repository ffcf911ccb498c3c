// The game's window: opened at the desktop's comfortable size, the picture painted into the
// window's own pixels at the 4:3 shape, only where it changed, and full screen on request.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "framebuffer.h"
#include "notice.h"
#include "picture_scaler.h"

namespace volley {

class Display {
  public:
    Display() = default;
    ~Display() { close(); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Sets SDL's video up and opens the window, `asked` wide and high (none: the desktop's
    // comfortable size, as also when it would not fit); false with the reason when there is no
    // display.
    bool open(std::string& reason, Rect asked = {});
    // Closes the window and SDL's video, which gives the desktop its mode back.
    void close();
    bool is_open() const { return window_ != nullptr; }
    // The window system's connection, for waiting on its events; -1 when unknown.
    int event_fd() const { return event_fd_; }
    // Events already read off the connection and waiting in the window system's library: the
    // connection itself will not say so.
    bool events_queued() const;

    // True when the window is now full screen.
    bool toggle_fullscreen();
    // The window's size out of full screen, and the size it opened with.
    Rect windowed_size() const;
    Rect opened_size() const { return opened_; }
    // A line over the picture until it is set empty; the game's picture is not touched.
    void set_notice(const std::string& text);
    // The window's pixels were lost or resized: paint everything at the next present.
    void invalidate() { full_redraw_ = true; }
    bool needs_full_redraw() const { return full_redraw_; }

    // Shows `picture`; false when nothing had to be painted.
    bool present(const Framebuffer::Pixels& picture);
    // Seconds between two refreshes of the display the window is on.
    double refresh_period_s() const;

  private:
    bool init_video(std::string& reason);
    bool ensure_canvas(SDL_Surface* surface);

    SDL_Window* window_ = nullptr;
    SDL_Surface* canvas_ = nullptr;  // 0xAARRGGBB, the window's size
    PictureScaler scaler_;
    Framebuffer::Pixels shown_{};
    bool full_redraw_ = true;
    int windowed_w_ = 0, windowed_h_ = 0;
    Rect opened_;
    std::string notice_;
    int event_fd_ = -1;
    void* x_display_ = nullptr;  // the X connection, when the window is on X
    std::vector<SDL_Rect> rects_;
};

}  // namespace volley
