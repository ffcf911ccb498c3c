// Refuses a command line that names one file twice where one of the two is written: the output
// would destroy the input, or two outputs would mix.
#pragma once

#include <string>
#include <vector>

namespace volley {

struct NamedPath {
    std::string option;  // "--record", ...; empty for a standard stream that no option names
    std::string path;    // "-": standard input for an input, standard output for an output
};

// False, with one line in `error`, when an output names the same file as an input or as another
// output: the same device and inode, or the same place where no file is yet. Devices such as
// /dev/null are no one's file and may be named more than once.
bool check_distinct_files(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs, std::string& error);

}  // namespace volley
