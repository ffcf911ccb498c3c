// A read cut short by a stop's signal is the stop, not an error of the input.
#include "sim_host.h"

#include <cerrno>

#include "game.h"
#include "paced_runner.h"

namespace volley {

KeySupply ByteKeys::next(Time) {
    if (!keys_ || (stopped_ && stopped_())) return KeySupply::end();
    for (;;) {
        errno = 0;
        const int c = std::getc(keys_);
        if (c != EOF) return KeySupply::text(KeyText::character(static_cast<std::uint8_t>(c)));
        if (!std::ferror(keys_)) return KeySupply::end();
        const int err = errno;
        std::clearerr(keys_);
        if (stopped_ && stopped_()) return KeySupply::end();
        if (err == EINTR) continue;  // a signal that asks for nothing
        input_error_ = err ? err : EIO;
        return KeySupply::end();
    }
}

int run_on_virtual_clock(GameRunner& runner, SimHost& host, const std::function<bool()>& stopped) {
    PacedRunner<GameRunner> paced(runner, host, runner.game().platform.keyboard());
    const auto advance = [&host](Time t) { host.advance_to(t); };
    const auto asked = [&stopped] { return stopped && stopped(); };
    for (;;) {
        const Wake wake = run_on_virtual_clock(paced, host.now(), advance, asked);
        if (wake.kind == Wake::Kind::ended) return runner.exit_status();
        paced.stop();  // nobody at a keyboard: waiting would be for ever
    }
}

}  // namespace volley
