// What a run of the game may do besides being played: play a replay instead of the front end's
// keys, record one, write the trace. Shared by every front end, so that all write the same.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distinct_files.h"
#include "game.h"
#include "output_file.h"
#include "recorder.h"
#include "replay_file.h"
#include "replay_keys.h"
#include "trace.h"

namespace volley {

struct RecordsOptions {
    std::optional<std::string> play_path;  // a replay to play instead of the front end's keys
    bool paced = false;                    // hold each text back to its recorded moment
    std::optional<std::string> record_path;
    std::optional<std::string> trace_path;  // "-" is standard output
    // The front end's own files, checked against these so that no file is named twice. The
    // braces keep g++'s -Wmissing-field-initializers quiet where a designated initializer
    // leaves them out.
    std::vector<NamedPath> inputs{};     // NOLINT(readability-redundant-member-init)
    std::vector<NamedPath> outputs{};    // NOLINT(readability-redundant-member-init)
    const char* play_option = "--play";  // how the command line names play_path
};

class RunRecords {
  public:
    RunRecords() = default;
    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;
    ~RunRecords();

    // Checks that no file is named twice, reads the replay and opens every output (each in a
    // temporary file beside it), before the game starts; false with one line, no file changed.
    bool open(const RecordsOptions& options, std::string& error);
    // Wires the platform for the run: its keys from the replay when there is one, else from
    // `keys` (nullptr: the keyboard); watched by the trace, the recording and `observer`.
    void attach(Platform& platform, KeySource* keys, GameObserver* observer);
    // For a front end whose game is not wired by attach (the replay player): the trace's
    // observer, made at the first call; nullptr without a trace.
    GameObserver* trace_observer();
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
    RecordsOptions options_;
    std::optional<Replay> replay_;
    OutputFile trace_file_;
    std::vector<char> trace_buffer_;
    OutputFile record_file_;
    std::unique_ptr<TraceWriter> trace_;
    std::unique_ptr<ReplayKeys> replay_keys_;
    std::unique_ptr<Recorder> recorder_;
    ObserverFan fan_;
    bool recording_finished_ = false;
    bool trace_finished_ = false;
};

}  // namespace volley
