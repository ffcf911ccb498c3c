// A pad's state is looked at, not only its events: a held direction repeats by the clock. Its
// button events are taken too, so that a push shorter than the time between looks is not lost.
#include "gamepad.h"

#include <algorithm>

#include "game_state.h"

namespace volley {

namespace {
// The left stick counts past half way, and lets go below a third: a resting stick never chatters.
constexpr Sint16 stick_on = 16384;
constexpr Sint16 stick_off = 10923;

unsigned control_of(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return pad_up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return pad_down;
        case SDL_CONTROLLER_BUTTON_A:
            return pad_serve;
        case SDL_CONTROLLER_BUTTON_START:
            return pad_escape;
        case SDL_CONTROLLER_BUTTON_BACK:
            return pad_quit;
        default:
            return 0;
    }
}
}  // namespace

void PadKeys::look(std::int64_t now_us, unsigned held, unsigned pressed,
                   std::vector<KeyText>& keys) {
    const unsigned on = held | pressed;
    if (up_.press_due(now_us, (on & pad_up) != 0)) keys.push_back(KeyText::character(key_up));
    if (down_.press_due(now_us, (on & pad_down) != 0)) keys.push_back(KeyText::character(key_down));
    if (pressed & pad_serve) keys.push_back(KeyText::character(key_serve));
    if (pressed & pad_escape) keys.push_back(KeyText::character(key_escape));
    if (pressed & pad_quit) keys.push_back(KeyText::character(key_quit_at_pause));
}

void Gamepads::start() {
    started_ = SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0;
    if (!started_) return;
    // Pads there before the start: SDL announces them as arrivals too, which open() ignores
    // for a pad already open.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open(i);
}

void Gamepads::open(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) return;
    if (SDL_GameController* c = SDL_GameControllerOpen(device_index))
        pads_.push_back({c, id, false, false});
}

void Gamepads::close(SDL_JoystickID id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (it->id != id) continue;
        SDL_GameControllerClose(it->controller);
        pads_.erase(it);
        return;
    }
}

void Gamepads::stop() {
    for (const Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
}

unsigned Gamepads::held() {
    unsigned on = 0;
    for (Pad& p : pads_) {
        SDL_GameController* c = p.controller;
        if (!SDL_GameControllerGetAttached(c)) continue;  // its departure is on its way
        for (const auto b :
             {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
              SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK})
            if (SDL_GameControllerGetButton(c, b)) on |= control_of(static_cast<Uint8>(b));
        const Sint16 y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        p.stick_up = y <= -(p.stick_up ? stick_off : stick_on);
        p.stick_down = y >= (p.stick_down ? stick_off : stick_on);
        if (p.stick_up) on |= pad_up;
        if (p.stick_down) on |= pad_down;
    }
    return on;
}

void Gamepads::handle(const SDL_Event& e) {
    if (!started_) return;
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open(e.cdevice.which);  // a device index here
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(e.cdevice.which);  // an instance id here
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (std::any_of(pads_.begin(), pads_.end(),
                            [&e](const Pad& p) { return p.id == e.cbutton.which; }))
                pressed_ |= control_of(e.cbutton.button);
            break;
        default:
            break;
    }
}

void Gamepads::look(std::int64_t now_us, std::vector<KeyText>& keys) {
    if (!started_) return;
    SDL_GameControllerUpdate();
    // Only the pads' own events: the window's stay queued for the window.
    events_.resize(64);
    int n = 0;
    while ((n = SDL_PeepEvents(events_.data(), static_cast<int>(events_.size()), SDL_GETEVENT,
                               SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE)) > 0)
        for (int i = 0; i < n; ++i) handle(events_[static_cast<std::size_t>(i)]);
    // Joystick events that no one reads would only fill SDL's queue.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED);
    // A push is an event or a button found down that was up at the last look (a pad that came
    // with it held, or events that went to a reader before the pad was open).
    const unsigned now_held = held();
    const unsigned pressed = pressed_ | (now_held & ~was_held_);
    pressed_ = 0;
    was_held_ = now_held;
    keys_.look(now_us, now_held, pressed, keys);
}

}  // namespace volley
