// The ALSA library writes its own lines to standard error when it finds no sound card; the player
// is told once, by volley, that there is no sound. This silences the library's lines only.
#pragma once

namespace volley {

// Before SDL opens audio. Does nothing where the library is not installed.
void silence_alsa_messages();

}  // namespace volley
