// The game's phase names and keys as the native build compiles them, as JSON, for the test that
// holds the page's copies (made by the build from the same headers) to them.
#include <cstdio>

#include "game.h"

namespace {

struct NamedKey {
    const char* name;
    char code;
};

}  // namespace

int main() {
    using namespace volley;
    const NamedKey keys[] = {{"up", key_up},
                             {"up_shifted", key_up_shifted},
                             {"down", key_down},
                             {"down_shifted", key_down_shifted},
                             {"serve", key_serve},
                             {"escape", key_escape},
                             {"quit_at_pause", key_quit_at_pause}};
    std::printf("{\"phases\": [");
    const char* sep = "";
    for (const char* name : phase_names) {
        std::printf("%s\"%s\"", sep, name);
        sep = ", ";
    }
    std::printf("], \"keys\": {");
    sep = "";
    for (const NamedKey& k : keys) {
        std::printf("%s\"%s\": %d", sep, k.name, static_cast<unsigned char>(k.code));
        sep = ", ";
    }
    std::printf("}}\n");
    return 0;
}
