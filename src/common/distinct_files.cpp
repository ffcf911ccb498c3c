// A file that does not exist yet is known by its folder's real path and its name, so that "x"
// and "./x" are seen to be one.
#include "distinct_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace volley {

namespace {

struct Identity {
    bool comparable = false;
    bool by_inode = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string place;
};

Identity from_stat(const struct stat& st) {
    Identity id;
    if (S_ISCHR(st.st_mode)) return id;  // a terminal or /dev/null: shared freely
    id.comparable = true;
    id.by_inode = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

Identity identify(const NamedPath& p, bool output) {
    struct stat st {};
    if (p.path == "-") {
        if (fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) != 0) return {};
        return from_stat(st);
    }
    if (stat(p.path.c_str(), &st) == 0) return from_stat(st);
    Identity id;
    id.comparable = true;
    const auto slash = p.path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : p.path.substr(0, slash));
    const std::string name = slash == std::string::npos ? p.path : p.path.substr(slash + 1);
    char resolved[PATH_MAX];
    id.place = realpath(folder.c_str(), resolved) ? std::string(resolved) + "/" + name : p.path;
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (!a.comparable || !b.comparable || a.by_inode != b.by_inode) return false;
    return a.by_inode ? a.dev == b.dev && a.ino == b.ino : a.place == b.place;
}

std::string shown(const NamedPath& p, bool output) {
    if (p.path != "-") return p.option + " " + p.path;
    const std::string stream = output ? "standard output" : "standard input";
    return p.option.empty() ? stream : p.option + " (" + stream + ")";
}

}  // namespace

bool check_distinct_files(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs, std::string& error) {
    std::vector<Identity> in_ids, out_ids;
    for (const NamedPath& p : inputs) in_ids.push_back(identify(p, false));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Identity id = identify(outputs[i], true);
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
        out_ids.push_back(id);
    }
    return true;
}

}  // namespace volley
