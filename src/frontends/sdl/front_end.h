// The main thread's side of the game: SDL's events, the window and the tone player, and the
// requests of the game thread to open and close the window. Keys go into the key queue.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <SDL2/SDL.h>

#include "clock.h"
#include "display.h"
#include "key_queue.h"
#include "shared_picture.h"
#include "stats.h"
#include "stop_signal.h"
#include "tone_player.h"

namespace volley {

class FrontEnd {
  public:
    struct Parts {
        const Clock& clock;
        SharedPicture& picture;
        TonePlayer& tones;
        StopSignal& stop;
        Stats* stats;
        std::function<void()> key_pushed;  // wakes the game's wait for a key
        bool keys_from_window;             // false when the keys come from standard input
        bool fullscreen_at_start = false;  // --fullscreen
    };
    explicit FrontEnd(Parts parts) : p_(std::move(parts)) {}
    // The queue that window keys go to: the platform's, made after the host that uses this.
    void attach(KeyQueue& keys) { keys_ = &keys; }

    // From the game thread. Both block until the main thread has done it.
    bool open_window();
    void close_window();
    void game_over();
    // Wakes the main thread while it has no window, from any thread.
    void wake();

    // The main thread's loop, until game_over.
    void run();

  private:
    enum class Request { none, open, close };
    void serve_request(Request r);
    void pump();
    std::vector<SDL_Event> take_events();
    void wait_for_events(Clock::Point deadline);
    void handle(const std::vector<SDL_Event>& events);
    void push_key(const KeyText& key);
    void present();

    Parts p_;
    KeyQueue* keys_ = nullptr;
    Display display_;
    bool audio_tried_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    Request request_ = Request::none;  // guarded by mutex_
    bool request_done_ = false;
    bool open_result_ = false;
    bool over_ = false;

    static constexpr int idle_check_ms = 20;
    std::uint64_t shown_version_ = ~std::uint64_t{0};
    Clock::Point next_present_{};
    Clock::Point watch_until_{};
    Clock::Point hold_until_{};
    Framebuffer::Pixels snapshot_{};
};

}  // namespace volley
