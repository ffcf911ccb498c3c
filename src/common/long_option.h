// One word of a command line as a long option: "--name=value" parts in two, anything else is a
// name alone. Shared by volley and volley-sim, so that both take options the same way.
#pragma once

#include <optional>
#include <string>

namespace volley {

struct LongOption {
    std::string name;
    std::optional<std::string> value;  // given after '=' in the same word
};

inline LongOption split_long_option(const std::string& word) {
    LongOption o{word, std::nullopt};
    if (const auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
        o.value = word.substr(eq + 1);
        o.name.resize(eq);
    }
    return o;
}

}  // namespace volley
