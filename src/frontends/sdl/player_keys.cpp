// Keys are looked at by their meaning in the layout (the keycode), as the text they type would be.
#include "player_keys.h"

#include <cstdio>

namespace volley {

PlayerControl player_control(const KeyStroke& key) {
    // Shift and the lock keys are left out of this test, so Shift with the equals key still means
    // faster.
    if (key.mods & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return PlayerControl::none;
    switch (key.keycode) {
        case SDLK_SPACE:
            return PlayerControl::pause;
        case SDLK_LEFT:
            return PlayerControl::back;
        case SDLK_RIGHT:
            return PlayerControl::forward;
        case SDLK_COMMA:
        // SDL's keycode ignores Shift, so a shifted comma still arrives as SDLK_COMMA; SDLK_LESS
        // serves layouts where that sign has its own key.
        case SDLK_LESS:
            return PlayerControl::frame_back;
        case SDLK_PERIOD:
        case SDLK_GREATER:
            return PlayerControl::frame_forward;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return PlayerControl::slower;
        case SDLK_EQUALS:
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            return PlayerControl::faster;
        case SDLK_HOME:
            return PlayerControl::start;
        case SDLK_END:
            return PlayerControl::end;
        default:
            return PlayerControl::none;
    }
}

Time played_in(Time real, int speed) {
    // The right shift drops the remainder: 10 units at speed -2 give 2, so summing many short
    // slices loses time that one long slice keeps.
    return speed >= 0 ? real << speed : real >> -speed;
}

std::string speed_name(int speed) {
    return speed >= 0 ? std::to_string(1 << speed) + "x" : "1/" + std::to_string(1 << -speed) + "x";
}

std::string position_text(Time t) {
    const std::int64_t ms = t / time_per_ms;
    // These are running totals, hence the % 60 below: 3723004 ms gives s 3723, m 62, h 1, shown as
    // 1:02:03.004. Parts of a millisecond are cut off, not rounded.
    const std::int64_t s = ms / 1000, m = s / 60, h = m / 60;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(h),
                      static_cast<long long>(m % 60), static_cast<long long>(s % 60),
                      static_cast<long long>(ms % 1000));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(m),
                      static_cast<long long>(s % 60), static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace volley
