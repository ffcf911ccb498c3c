// Owning handles over libvolley's games and snapshots, and the one error type the module throws:
// the library's status and its one-line message, turned into a Python exception at the edge.
#pragma once

#include <volley/volley.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace volley_py {

struct GameFree {
    void operator()(volley_game* game) const { volley_free(game); }
};
struct SnapshotFree {
    void operator()(volley_snapshot* snapshot) const { volley_snapshot_free(snapshot); }
};
using GamePtr = std::unique_ptr<volley_game, GameFree>;
// Shared: a snapshot is read only, and Python may hold it after its game is gone.
using SnapshotPtr = std::shared_ptr<const volley_snapshot>;

class Error : public std::runtime_error {
  public:
    Error(volley_status status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    volley_status status() const { return status_; }

  private:
    volley_status status_;
};

// What went wrong with the module's own threads (one that cannot start, a lock that a fork left
// held), beside the library's failures.
class ThreadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws unless `status` is VOLLEY_OK, with the game's own message when there is one.
inline void check(volley_status status, const volley_game* game) {
    if (status == VOLLEY_OK) return;
    const char* message = game ? volley_message(game) : nullptr;
    if (!message || !*message) message = volley_status_text(status);
    throw Error(status, message ? message : "libvolley failed");
}

// Whether a game keeps its record of reads: a Game does, for its replay; an environment's game
// does not, so that its memory stays flat however many points it plays.
enum class Record : std::uint8_t { kept, none };

inline GamePtr new_game(const std::string& time_of_day, Record record = Record::kept) {
    if (time_of_day.find('\0') != std::string::npos)
        throw Error(VOLLEY_ERROR_ARGUMENT, "a time of day holds no NUL character");
    volley_options options = {sizeof options, time_of_day.c_str(), 0};
    if (record == Record::none) options.flags = VOLLEY_NO_RECORD;
    volley_game* game = nullptr;
    check(volley_new_with(&options, &game), nullptr);
    return GamePtr(game);
}

inline SnapshotPtr save_game(const volley_game* game) {
    volley_snapshot* snapshot = nullptr;
    check(volley_save(game, &snapshot), game);
    return SnapshotPtr(snapshot, SnapshotFree{});
}

const char* phase_text(volley_phase phase);
const char* outcome_text(volley_outcome outcome);

}  // namespace volley_py
