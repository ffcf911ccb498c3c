// Process running and small readers for the end-to-end tests.
#include "sim_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#ifndef VOLLEY_SIM_PATH
#error "VOLLEY_SIM_PATH must name the volley-sim binary"
#endif

namespace volley::test {

namespace {

// Runs the volley-sim binary through the shell and turns what it leaves behind into values that
// tests can compare. run_sim stores the key bytes, builds the options and passes them to
// run_sim_args, which captures status and output; the trace is then parsed line by line into
// events, which of() and phases() filter in trace order. A line that is not a JSON object throws,
// so a damaged trace cannot pass as a shorter one.
Event parse_line(const std::string& line) {
    Event e{nlohmann::json::parse(line)};
    if (!e.fields.is_object()) throw std::runtime_error("not an object: " + line);
    return e;
}

// A word for the shell, whatever it holds: the scratch folder comes from $TMPDIR.
std::string quoted(const std::string& word) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::vector<Event> SimResult::of(const std::string& ev) const {
    std::vector<Event> found;  // not `out`: that is the captured standard output
    for (const Event& e : events)
        if (e.ev() == ev) found.push_back(e);
    return found;
}

std::vector<std::string> SimResult::phases() const {
    std::vector<std::string> names;
    for (const Event& e : of("phase")) names.push_back(e.at("name"));
    return names;
}

SimResult run_sim_args(const std::vector<std::string>& args) {
    const ScratchDir dir;
    std::string cmd = quoted(VOLLEY_SIM_PATH);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " >" + quoted(dir.path("out")) + " 2>" + quoted(dir.path("err")) + " </dev/null";
    const int raw = std::system(cmd.c_str());
    SimResult r;
    // system() gives a wait status, not the exit code: on Linux, exit code 2 arrives as 512. Real
    // codes run from 0 to 255, so -1 cannot be mistaken for one.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir.path("out"));
    r.err = read_file(dir.path("err"));
    return r;
}

SimResult run_sim(const std::string& keys, const std::vector<std::string>& extra,
                  const ScratchDir* dir, const std::string& time) {
    // Declared out here so that a folder made for this run lasts until the trace has been read.
    std::optional<ScratchDir> own;
    if (!dir) dir = &own.emplace();
    write_file(dir->path("keys"), keys);
    std::vector<std::string> args = {"--time",          time,      "--keys",
                                     dir->path("keys"), "--trace", dir->path("trace.jsonl"),
                                     "--quiet"};
    for (std::string a : extra) {
        if (a.rfind('@', 0) == 0) a = dir->path(a.substr(1));  // @name: a file in the folder
        args.push_back(a);
    }
    SimResult r = run_sim_args(args);
    std::istringstream lines(read_file(dir->path("trace.jsonl")));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) r.events.push_back(parse_line(line));
    return r;
}

std::vector<std::int16_t> read_wav_mono16(const std::string& path, int& rate) {
    const std::string b = read_file(path);
    // The length check also keeps the fixed offsets 24 and 40 read below inside the data.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("not a WAV file: " + path);
    // Each byte passes through unsigned char because a plain char may be signed: 0x80 would widen
    // to 0xFFFFFF80 and swamp the higher bytes.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
    };
    rate = static_cast<int>(u32(24));
    // Offset 40 is the data size only when a plain 44-byte header comes first; no search for
    // chunks is made.
    const std::uint32_t n = u32(40) / 2;
    std::vector<std::int16_t> s(n);
    // The smaller size wins, so a file cut short leaves zero samples at the end instead of a read
    // past the data.
    std::memcpy(s.data(), b.data() + 44, std::min<std::size_t>(n * 2, b.size() - 44));
    return s;
}

}  // namespace volley::test
