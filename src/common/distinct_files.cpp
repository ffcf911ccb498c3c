/*
 * Compares files by the identity the system gives them, not by how their paths are spelled. Each
 * output is checked against all inputs, then against the outputs before it, and the first clash
 * fills `error` and ends the check. Two inputs are not compared with each other.
 */
#include "distinct_files.h"

#include "system.h"

namespace volley {

namespace {

os::FileIdentity identify(const NamedPath& p, bool output) {
    return p.path == "-" ? os::identify_standard_stream(output) : os::identify_path(p.path);
}

// An existing file never equals one not there yet, and what is not comparable equals nothing, not
// even itself. The volume counts too, as file numbers repeat across volumes.
bool same(const os::FileIdentity& a, const os::FileIdentity& b) {
    if (!a.comparable || !b.comparable || a.by_id != b.by_id) return false;
    return a.by_id ? a.volume == b.volume && a.number == b.number : a.place == b.place;
}

// "--record" with "-" as an output gives "--record (standard output)".
std::string shown(const NamedPath& p, bool output) {
    if (p.path != "-") return p.option + " " + p.path;
    const std::string stream = output ? "standard output" : "standard input";
    return p.option.empty() ? stream : p.option + " (" + stream + ")";
}

}  // namespace

bool check_distinct_files(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs, std::string& error) {
    std::vector<os::FileIdentity> in_ids, out_ids;
    for (const NamedPath& p : inputs) in_ids.push_back(identify(p, false));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const os::FileIdentity id = identify(outputs[i], true);
        for (std::size_t j = 0; j < inputs.size(); ++j) {
            if (same(id, in_ids[j])) {
                error = shown(inputs[j], false) + " and " + shown(outputs[i], true) +
                        " name the same file";
                return false;
            }
        }
        for (std::size_t j = 0; j < out_ids.size(); ++j) {
            if (same(id, out_ids[j])) {
                error = shown(outputs[j], true) + " and " + shown(outputs[i], true) +
                        " name the same file";
                return false;
            }
        }
        // Added only after the loop, so that an output is not compared with itself.
        out_ids.push_back(id);
    }
    return true;
}

}  // namespace volley
