// Loaded by name, as SDL loads it: volley neither links the library nor needs it installed. The
// handle stays open, so the handler outlives SDL's own loads and unloads of the library.
#include "quiet_alsa.h"

#include <dlfcn.h>

namespace volley {

namespace {
// The shape of the library's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
using SetHandler = int (*)(AlsaErrorHandler);

void ignore(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void silence_alsa_messages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    const auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&ignore);
}

}  // namespace volley
