// What a run of the game may do besides being played: play a replay instead of the keyboard,
// record one, write the trace. Shared by volley and volley-sim, so that both write the same.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distinct_files.h"
#include "game.h"
#include "output_file.h"
#include "recording_host.h"
#include "replay_file.h"
#include "replay_host.h"
#include "trace.h"

namespace volley {

struct ExtrasOptions {
    std::optional<std::string> play_path;  // a replay to play instead of the keyboard
    bool paced = false;                    // hold each text back to its recorded moment
    std::optional<std::string> record_path;
    std::optional<std::string> trace_path;  // "-" is standard output
    // The front end's own files, checked against these so that no file is named twice.
    std::vector<NamedPath> inputs{};
    std::vector<NamedPath> outputs{};
    const char* play_option = "--play";  // how the command line names play_path
};

// Passes the game's events to several observers, in order.
class ObserverFan : public GameObserver {
  public:
    void add(GameObserver* o) {
        if (o) observers_.push_back(o);
    }
    void phase_entered(Phase phase) override {
        for (GameObserver* o : observers_) o->phase_entered(phase);
    }
    void frame_ended(const GameState& state, BallOutcome outcome) override {
        for (GameObserver* o : observers_) o->frame_ended(state, outcome);
    }

  private:
    std::vector<GameObserver*> observers_;
};

class RunExtras {
  public:
    RunExtras() = default;
    RunExtras(const RunExtras&) = delete;
    RunExtras& operator=(const RunExtras&) = delete;
    ~RunExtras();

    // Checks that no file is named twice, reads the replay and opens every output (each in a
    // temporary file beside it), before the game starts; false with one line, no file changed.
    bool open(const ExtrasOptions& options, std::string& error);
    // The host for the platform, around the front end's own; the front end's when nothing is on.
    Host& wrap(Host& front_end);
    // `other` together with the trace.
    GameObserver* observer(GameObserver* other);
    // From here on the replay gives no more texts (a safety stop).
    void close_input();
    bool playing() const { return replay_.has_value(); }
    const Replay* replay() const { return replay_ ? &*replay_ : nullptr; }
    // A write of the trace failed (a full disk, a reader that went away).
    bool trace_failed() const { return trace_ && trace_->write_error() != 0; }

    // The recording's end written and the replay put in place; false with one line.
    bool finish_recording(std::string& error);
    // The trace's exit event with the status the program ends with, and the trace put in place.
    bool finish_trace(int status, std::string& error);
    // Both, in that order; a recording that failed makes the status 2.
    bool finish(int status, std::string& error);

  private:
    class TraceTap;

    ExtrasOptions options_;
    std::optional<Replay> replay_;
    OutputFile trace_file_;
    std::vector<char> trace_buffer_;
    OutputFile record_file_;
    std::unique_ptr<TraceWriter> trace_;
    std::unique_ptr<ReplayHost> replay_host_;
    std::unique_ptr<RecordingHost> recording_host_;
    std::unique_ptr<Host> trace_tap_;
    ObserverFan fan_;
    bool recording_finished_ = false;
    bool trace_finished_ = false;
};

}  // namespace volley
