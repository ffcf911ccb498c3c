// The framebuffer as the game thread hands it to the window: the game holds the lock while
// it runs and lets go only inside its waits, so the window shows only pictures between steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framebuffer.h"

namespace volley {

struct SharedPicture {
    std::mutex mutex;
    const Framebuffer* screen = nullptr;
    // Raised each time the game lets go: a picture that may differ from the last one.
    std::atomic<std::uint64_t> version{0};
    // Rally frames finished, for telling which frame a picture shows.
    std::atomic<std::int64_t> frames_done{0};
};

}  // namespace volley
