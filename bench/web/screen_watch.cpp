// Key to picture on the X screen: presses keys through XTest, as a keyboard would, and reads a
// strip of the screen back until the paddle in it has moved.
//   screen_watch X TOP HEIGHT KEY KEY... -- COUNT GAP_MS
// X, TOP, HEIGHT: a column of the screen through the paddle, in screen pixels. The keys (X key
// names) are pressed by turns, COUNT presses GAP_MS apart. Prints, a line each press, the time
// from the key's event sent to the first read-back with the paddle moved, in milliseconds, or
// "none" when it did not move within 250 ms. Built by bench/web/screen.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleep_ms(double ms) {
    timespec t{
        static_cast<time_t>(ms / 1e3),
        static_cast<long>((ms - static_cast<double>(static_cast<long>(ms / 1e3)) * 1e3) * 1e6)};
    nanosleep(&t, nullptr);
}

// The paddle in a strip: the longest run of bright pixels, as its top row and length.
struct Run {
    int top = -1;
    int length = 0;
};

Run paddle(Display* display, Window root, int x, int top, int height) {
    XImage* image =
        XGetImage(display, root, x, top, 1, static_cast<unsigned>(height), AllPlanes, ZPixmap);
    Run best;
    if (!image) return best;
    int start = -1;
    for (int y = 0; y <= height; ++y) {
        bool bright = false;
        if (y < height) {
            const unsigned long p = XGetPixel(image, 0, y);
            bright = ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 300;
        }
        if (bright && start < 0) start = y;
        if (!bright && start >= 0) {
            if (y - start > best.length) best = {start, y - start};
            start = -1;
        }
    }
    XDestroyImage(image);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int sep = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) sep = i;
    if (argc < 8 || sep < 5 || sep + 3 != argc) {
        std::fprintf(stderr, "usage: screen_watch X TOP HEIGHT KEY KEY... -- COUNT GAP_MS\n");
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int top = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int count = std::atoi(argv[sep + 1]);
    const double gap = std::atof(argv[sep + 2]);
    if (height < 1 || count < 1 || gap < 0) {
        std::fprintf(stderr, "screen_watch: the strip's height and the count must be positive\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_watch: cannot open the X display\n");
        return 1;
    }
    // XTest from its run-time library: Debian's libxtst6, with no need of its headers.
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    using FakeKey = int (*)(Display*, unsigned, Bool, unsigned long);
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    auto fake_key = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    auto fake_motion =
        xtst ? reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
    if (!fake_key || !fake_motion) {
        std::fprintf(stderr, "screen_watch: no XTest (libXtst.so.6)\n");
        return 1;
    }
    std::vector<unsigned> codes;
    for (int i = 4; i < sep; ++i) {
        const KeySym sym = XStringToKeysym(argv[i]);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) {
            std::fprintf(stderr, "screen_watch: no key %s on this display\n", argv[i]);
            return 2;
        }
        codes.push_back(code);
    }
    const Window root = DefaultRootWindow(display);
    // The pointer over the picture: without a window manager the keys go to the window under it.
    fake_motion(display, -1, x, top + height / 2, 0);
    XSync(display, False);
    sleep_ms(100);
    for (int i = 0; i < count; ++i) {
        const Run before = paddle(display, root, x, top, height);
        const unsigned code = codes[static_cast<std::size_t>(i) % codes.size()];
        const double sent = now_ms();
        fake_key(display, code, True, 0);
        XFlush(display);
        double moved = -1;
        while (now_ms() - sent < 250) {
            const Run r = paddle(display, root, x, top, height);
            if (r.length > 0 && std::abs(r.top - before.top) >= 2 &&
                std::abs(r.length - before.length) * 4 < before.length) {
                moved = now_ms() - sent;
                break;
            }
            sleep_ms(0.2);
        }
        fake_key(display, code, False, 0);
        XFlush(display);
        if (moved < 0)
            std::printf("none\n");
        else
            std::printf("%.3f\n", moved);
        std::fflush(stdout);
        sleep_ms(gap);
    }
    XCloseDisplay(display);
    return 0;
}
