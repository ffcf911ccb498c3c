// The rally's routines run every frame, so they are plain calls rather than coroutines: a routine
// that has to wait stops there, and called again goes on from that wait. Its place is kept in the
// game, so that a copy of the game's bytes is a copy of the waiting rally.
//
// Written as the coroutines are, in the game's order, with VOLLEY_AWAIT for co_await: the body is
// one switch on the place, and each wait a case label of its own line. So locals declared inside
// the body cannot live across a wait (the compiler refuses the jump); those declared before it
// are fresh at every call and may hold only what is set again after the last wait. A coroutine
// calls the routine in a loop, awaiting RoutineWaits while it gives nothing (rally_loop).
#pragma once

#include <cstdint>

#include "platform.h"

namespace volley {

// What a resumable routine gives: its result, or none while it waits. One byte, as the game's
// results are, so that it comes back in one register and nothing is packed.
template <class T>
class Resumable {
    static_assert(sizeof(T) == 1, "a result of one byte");

  public:
    Resumable() = default;  // none: the routine waits
    // Implicit, so that a routine returns its result as it is.
    // cppcheck-suppress noExplicitConstructor
    Resumable(T value) : byte_(static_cast<std::uint8_t>(value)) {}
    explicit operator bool() const { return byte_ != waits; }
    T operator*() const { return static_cast<T>(byte_); }

  private:
    static constexpr std::uint8_t waits = 0xFF;  // beyond every enum of the game
    std::uint8_t byte_ = waits;
};

// Where a resumable routine stands: 0 at its start, else the line of the wait it stopped at.
using Place = std::uint16_t;

// Awaited by the coroutine that called a resumable routine which stopped at a wait: the game
// yields with that wait, and once resumed ends it, so that the routine goes on when called again.
class RoutineWaits : public Platform::Awaited {
  public:
    explicit RoutineWaits(Platform& p) : Awaited(p, false) {}
    void await_resume() { p_.end_wait(); }
};

}  // namespace volley

// The body of a resumable routine lies between these two, its place given first. No `break` may
// leave the body: it would leave the switch.
#define VOLLEY_RESUMABLE(place)              \
    ::volley::Place& volley_place = (place); \
    switch (volley_place) {                  \
        case 0:
#define VOLLEY_RESUMABLE_END \
    }                        \
    return {}

// Awaits one of the platform's calls that may wait: on a wait the routine stops here, and goes
// on from here when called again, the wait ended by RoutineWaits. A read's text is then
// Platform::last_key().
#define VOLLEY_AWAIT(call)       \
    if (!(call).await_ready()) { \
        volley_place = __LINE__; \
        return {};               \
        case __LINE__:           \
            volley_place = 0;    \
    }

// Calls another resumable routine and sets `result` to what it gives; while it waits, this one
// waits with it and calls it again when called again.
#define VOLLEY_CALL(result, call)               \
    for (;;) {                                  \
        if (const auto volley_given = (call)) { \
            (result) = *volley_given;           \
            break;                              \
        }                                       \
        volley_place = __LINE__;                \
        return {};                              \
        case __LINE__:                          \
            volley_place = 0;                   \
    }
