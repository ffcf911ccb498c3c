// Runs the volley-sim binary on key bytes and reads back its trace, screenshot and WAV.
// Shared by the end-to-end tests of the headless runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "scratch_dir.h"

namespace volley::test {

// One trace line, an object. at() gives a string field's text, any other field as JSON text,
// and "" for a field that is missing.
struct Event {
    nlohmann::json fields;
    std::string ev() const { return at("ev"); }
    std::string at(const std::string& k) const {
        const auto it = fields.find(k);
        if (it == fields.end()) return {};
        return it->is_string() ? it->get<std::string>() : it->dump();
    }
    double num(const std::string& k) const { return fields.at(k).get<double>(); }
    float f32(const std::string& k) const { return static_cast<float>(num(k)); }
};

struct SimResult {
    int status = -1;
    std::string out, err;
    std::vector<Event> events;
    std::vector<Event> of(const std::string& ev) const;
    std::vector<std::string> phases() const;
};

// Writes `keys` to a file in `dir` and runs volley-sim with the trace on, plus `extra` options,
// in which "@name" is a file in `dir`. Without `dir`, the run's files go with it.
SimResult run_sim(const std::string& keys, const std::vector<std::string>& extra = {},
                  const ScratchDir* dir = nullptr, const std::string& time = "10:00:00.00");

// Runs volley-sim with exactly these arguments (no trace), capturing output and status.
SimResult run_sim_args(const std::vector<std::string>& args);

std::vector<std::int16_t> read_wav_mono16(const std::string& path, int& rate);

}  // namespace volley::test
