# A private X display (Xvfb), optionally a private PulseAudio, and the real volley under them,
# for the end-to-end tests and the bench scripts. Every process it starts is ended by its PID.
import ctypes
import ctypes.util
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import numpy as np

SCREEN_W, SCREEN_H = 1920, 1080


def stop_processes(procs):
    """Ends the processes a session started, the last started first; a deaf one is killed."""
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=5)


def realtime_prefix():
    """`chrt -f 1` where the system grants real-time priority (root), else nothing.

    volley's threads ask for the lowest real-time priority themselves, but its loop waits on the X
    server and its sound on the sound server: ordinary processes that a loaded machine wakes late,
    so that a frame ends late and the sound server asks for buffers late and in bunches. At the
    same priority as the game they are not delayed by the load either."""
    try:
        ok = subprocess.run(["chrt", "-f", "1", "true"], capture_output=True).returncode == 0
    except OSError:
        ok = False
    return ["chrt", "-f", "1"] if ok else []


class Session:
    def __init__(self, volley, pulse=False, display=True, realtime=False, user=None, env=None):
        self.volley = volley
        # As an ordinary account (uid, gid): the X server, the sound server and the game all its
        # own, with no priority it does not ask for itself.
        self.user = user
        # Given to every process started (a private system bus's address, say).
        self.extra_env = dict(env or {})
        # For a case that measures the game's timing: the X server and the sound server at the
        # game's own priority (see realtime_prefix), or the game would wait on their delays. For
        # an ordinary account, the X server alone, as the system's (root's) own; its sound server
        # asks RealtimeKit itself.
        self.realtime = realtime_prefix() if realtime else []
        self.tmp = tempfile.mkdtemp(prefix="volley-sdl-")
        if user:
            os.chown(self.tmp, *user)
        self.procs = []
        self.display = None
        self.pulse_socket = None
        self.pulse_fifo = None
        self.game = None
        # ctest's timeout sends SIGTERM: turn it into an exception so that cleanup runs.
        signal.signal(signal.SIGTERM, self._terminated)
        try:
            if display:
                self._start_xvfb()
            if pulse:
                self._start_pulse()
        except BaseException:
            self.close()
            raise

    @staticmethod
    def _terminated(signum, frame):
        raise SystemExit(f"terminated by signal {signum}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, args, as_root=False, **kw):
        if self.user and not as_root:
            kw.update(user=self.user[0], group=self.user[1], extra_groups=[])
        kw["env"] = dict(kw.get("env") or os.environ, **self.extra_env)
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def _start_xvfb(self):
        # -noreset: a reset when the last client leaves refuses connections meanwhile, and
        # under load the next volley then finds no display.
        r, w = os.pipe()
        self._spawn([*self.realtime, "Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                     "-nolisten", "tcp", "-r", "-noreset"],
                    as_root=bool(self.realtime), pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb exited at start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def _start_pulse(self):
        home = os.path.join(self.tmp, "pulse-home")
        runtime = os.path.join(self.tmp, "pulse-run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        if self.user:
            os.chown(home, *self.user)
            os.chown(runtime, *self.user)
        self.pulse_socket = os.path.join(runtime, "native")
        self.pulse_fifo = os.path.join(self.tmp, "speaker.fifo")
        config = os.path.join(self.tmp, "pulse.pa")
        with open(config, "w") as f:
            # The pipe sink paces itself by the system clock, so its FIFO holds every sample.
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 "
                    f"socket={self.pulse_socket}\n"
                    f"load-module module-pipe-sink file={self.pulse_fifo} sink_name=speaker "
                    f"format=s16le rate=48000 channels=1 use_system_clock_for_timing=yes\n"
                    f"set-default-sink speaker\n")
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime)
        self._spawn([*([] if self.user else self.realtime), "pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                     "--disallow-exit", "--log-target=stderr"] + (["-v"] if os.environ.get("VOLLEY_PULSE_VERBOSE") else []),
                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self.tmp, "pulse.log"), "wb"))
        deadline = time.monotonic() + 20
        while not (os.path.exists(self.pulse_socket) and os.path.exists(self.pulse_fifo)):
            if time.monotonic() > deadline:
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.05)
        if self.user and self.realtime:
            # A desktop's sound card sink asks RealtimeKit for its thread; the pipe sink that
            # stands in for it here does not, so root gives it what RealtimeKit would.
            pulse = self.procs[-1].pid
            for tid in os.listdir(f"/proc/{pulse}/task"):
                with open(f"/proc/{pulse}/task/{tid}/comm") as f:
                    if f.read().strip() == "pipe-sink":
                        os.sched_setscheduler(int(tid), os.SCHED_RR, os.sched_param(1))

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER",
                            "PULSE_SERVER")}
        if self.display:
            env["DISPLAY"] = self.display
        if self.pulse_socket:
            env["PULSE_SERVER"] = "unix:" + self.pulse_socket
            env["SDL_AUDIODRIVER"] = "pulseaudio"
        else:
            env["SDL_AUDIODRIVER"] = "dummy"
        # The player's own settings are never read or written by a test.
        env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        env.update(extra)
        return env

    def start(self, stdin=subprocess.DEVNULL, args=(), **extra_env):
        out = open(os.path.join(self.tmp, "stdout"), "wb")
        err = open(os.path.join(self.tmp, "stderr"), "wb")
        if self.user:
            # Its settings folder, which it may write.
            os.makedirs(os.path.join(self.tmp, "config"), exist_ok=True)
            os.chown(os.path.join(self.tmp, "config"), *self.user)
        self.game = self._spawn([self.volley, *args], stdin=stdin, stdout=out, stderr=err,
                                env=self.env(**extra_env))
        return self.game

    def output(self):
        with open(os.path.join(self.tmp, "stdout"), "rb") as f:
            out = f.read()
        with open(os.path.join(self.tmp, "stderr"), "rb") as f:
            err = f.read()
        return out, err

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)}: {r.stderr.decode().strip()}")
        return r.stdout.decode()

    def windows(self):
        return self.xdotool("search", "--name", "^Volley$", check=False).split()

    def find_window(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows()
            if found:
                win = found[0]
                self.xdotool("windowfocus", "--sync", win)
                return win
            if self.game and self.game.poll() is not None:
                out, err = self.output()
                raise RuntimeError(f"volley ended with {self.game.returncode} before its window: "
                                   f"stdout {out!r} stderr {err!r}")
            time.sleep(0.05)
        raise RuntimeError("no window named Volley")

    def key(self, *keys, delay_ms=30):
        self.xdotool("key", "--delay", str(delay_ms), *keys)

    def window_size(self, win):
        r = subprocess.run(["xwininfo", "-id", win], env=self.env(), capture_output=True,
                           text=True, timeout=20)
        size = {}
        for line in r.stdout.splitlines():
            line = line.strip()
            for name in ("Width", "Height"):
                if line.startswith(name + ":"):
                    size[name] = int(line.split(":")[1])
        return size["Width"], size["Height"]

    def screenshot(self, win, name="shot"):
        """The window's pixels as an array of rows of RGB, read straight from the X server (an
        image tool run for each picture cost the window tests most of their CPU). With
        VOLLEY_KEEP_TMP set, each picture stays in the session's folder as a PPM."""
        rgb = window_pixels(self.display, int(win, 0))
        if os.environ.get("VOLLEY_KEEP_TMP"):
            h, w = rgb.shape[:2]
            with open(os.path.join(self.tmp, f"{name}-{time.monotonic_ns()}.ppm"), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (w, h) + rgb.tobytes())
        return rgb

    def wait_exit(self, timeout=10):
        return self.game.wait(timeout=timeout)

    def close(self):
        stop_processes(self.procs)
        self.procs = []
        if os.environ.get("VOLLEY_KEEP_TMP"):
            print("kept", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)


class _XImage(ctypes.Structure):
    # The head of Xlib's XImage, up to the masks: what a ZPixmap read needs.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    # The head of XWindowAttributes: the size.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("rest", ctypes.c_byte * 256)]


_xlib = None
_x_errors = []


def _load_xlib():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(_XWindowAttributes)]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # Xlib's default handler ends the process on an error (a window gone, say): note it and
        # let the call that caused it fail instead.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        lib.XSetErrorHandler.argtypes = [handler_type]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib._volley_handler = handler_type(lambda display, event: _x_errors.append(1) or 0)
        lib.XSetErrorHandler(lib._volley_handler)
        _xlib = lib
    return _xlib


def window_pixels(display, win):
    """Window `win` of X display `display` as an array of rows of RGB (ZPixmap, 24 or 32 bits
    a pixel, as Xvfb's 24-bit screens give)."""
    lib = _load_xlib()
    dpy = lib.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        del _x_errors[:]
        attrs = _XWindowAttributes()
        if not lib.XGetWindowAttributes(dpy, win, ctypes.byref(attrs)) or _x_errors:
            raise RuntimeError(f"no window {win:#x} on {display}")
        z_pixmap, all_planes = 2, (1 << (8 * ctypes.sizeof(ctypes.c_ulong))) - 1
        image = lib.XGetImage(dpy, win, 0, 0, attrs.width, attrs.height, all_planes, z_pixmap)
        lib.XSync(dpy, 0)
        if not image or _x_errors:
            raise RuntimeError(f"cannot read window {win:#x} on {display}")
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:
                raise RuntimeError(f"window {win:#x}: {im.bits_per_pixel} bits a pixel, "
                                   f"byte order {im.byte_order}")
            raw = np.ctypeslib.as_array(im.data, shape=(im.height * im.bytes_per_line,))
            rows = raw.reshape(im.height, im.bytes_per_line)[:, :4 * im.width]
            pixels = rows.reshape(im.height, im.width, 4)
            # Least significant byte first: blue, green, red (the masks Xvfb's 24-bit visual has).
            if (im.red_mask, im.green_mask, im.blue_mask) != (0xFF0000, 0xFF00, 0xFF):
                raise RuntimeError(f"window {win:#x}: masks {im.red_mask:#x} {im.green_mask:#x} "
                                   f"{im.blue_mask:#x}")
            return pixels[:, :, 2::-1].copy()
        finally:
            lib.XFree(im.data)
            lib.XFree(image)
    finally:
        lib.XCloseDisplay(dpy)


def read_ppm(data):
    # P6 <w> <h> <max>\n<bytes>
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    w, h = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[i + 1:i + 1 + w * h * 3], dtype=np.uint8)
    return pixels.reshape(h, w, 3)


class FifoReader(threading.Thread):
    """The samples that the sound server's pipe sink receives, 48 kHz signed 16-bit mono."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        # Room for seconds of sound: the sound server's writes never wait on this reader, an
        # ordinary thread that a loaded machine may leave unscheduled for a while.
        try:
            fcntl.fcntl(self.fd, fcntl.F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        self.chunks = []
        self.stop = False

    def run(self):
        while not self.stop:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                time.sleep(0.005)
                continue
            if data:
                self.chunks.append(data)

    def samples(self):
        return np.frombuffer(b"".join(self.chunks), dtype="<i2").astype(np.float64)
