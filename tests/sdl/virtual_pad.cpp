// A gamepad for the window's tests, loaded into volley with LD_PRELOAD: SDL's virtual joystick,
// driven by lines read from the FIFO named by VOLLEY_TEST_PAD ("attach", "detach", "button
// a|back|start|up|down 0|1", "stick Y"); each line done is logged, with CLOCK_MONOTONIC
// nanoseconds, to VOLLEY_TEST_PAD_LOG.
#include <SDL2/SDL.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int button_of(const char* name) {
    if (!std::strcmp(name, "a")) return SDL_CONTROLLER_BUTTON_A;
    if (!std::strcmp(name, "back")) return SDL_CONTROLLER_BUTTON_BACK;
    if (!std::strcmp(name, "start")) return SDL_CONTROLLER_BUTTON_START;
    if (!std::strcmp(name, "up")) return SDL_CONTROLLER_BUTTON_DPAD_UP;
    if (!std::strcmp(name, "down")) return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    return -1;
}

bool apply(const char* line, SDL_Joystick*& pad) {
    char what[16] = {}, name[16] = {};
    int value = 0;
    SDL_LockJoysticks();
    bool ok = false;
    if (std::sscanf(line, "button %15s %d", name, &value) == 2 && pad && button_of(name) >= 0) {
        ok = SDL_JoystickSetVirtualButton(pad, button_of(name), value ? 1 : 0) == 0;
    } else if (std::sscanf(line, "stick %d", &value) == 1 && pad) {
        ok = SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY,
                                        static_cast<Sint16>(value)) == 0;
    } else if (std::sscanf(line, "%15s", what) == 1 && !std::strcmp(what, "attach") && !pad) {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        ok = pad != nullptr;
    } else if (!std::strcmp(what, "detach") && pad) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        SDL_JoystickClose(pad);
        pad = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) ok = SDL_JoystickDetachVirtual(i) == 0;
    }
    SDL_UnlockJoysticks();
    return ok;
}

void serve(const std::string& fifo, const std::string& log_path) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // volley's stop signals are read by its own loop
    std::FILE* in = std::fopen(fifo.c_str(), "r");
    if (!in) return;
    std::FILE* log = log_path.empty() ? nullptr : std::fopen(log_path.c_str(), "w");
    SDL_Joystick* pad = nullptr;
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        line[std::strcspn(line, "\n")] = 0;
        const bool ok = apply(line, pad);
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        if (log) {
            std::fprintf(log, "%lld %s %s\n", ts.tv_sec * 1'000'000'000LL + ts.tv_nsec,
                         ok ? "ok" : "failed", line);
            std::fflush(log);
        }
    }
    std::fclose(in);
    if (log) std::fclose(log);
}

// The test sends nothing before volley's window is up, and SDL with it.
__attribute__((constructor)) void start() {
    const char* fifo = std::getenv("VOLLEY_TEST_PAD");
    if (!fifo || !*fifo) return;
    const char* log = std::getenv("VOLLEY_TEST_PAD_LOG");
    std::thread(serve, std::string(fifo), std::string(log ? log : "")).detach();
}

}  // namespace
