# An ordinary user, and the RealtimeKit that a desktop gives it: a private system bus with polkitd
# and rtkit-daemon on it, for the tests and the window's figures as a player's account sees them.
# Needs root (to make the user and start the daemons); every process is ended by its PID.
import os
import pwd
import shutil
import subprocess
import tempfile
import threading
import time

from xsession import stop_processes

PLAYER = "volley-player"
GUEST = "volley-guest"  # an account that no rule of ours grants anything
RULES_DIR = "/etc/polkit-1/rules.d"


def ordinary_user(name=PLAYER):
    """The uid and gid of a user with no rights beyond a default account's, made if missing. It is
    kept: a run beside this one may be using it."""
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                            name], capture_output=True, text=True)
        if r.returncode != 0 and "already exists" not in r.stderr:
            raise RuntimeError(f"useradd {name}: {r.stderr.strip()}")
        entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


def is_root():
    return os.geteuid() == 0


class RealtimeKit:
    """A system bus of its own (DBUS_SYSTEM_BUS_ADDRESS) with polkitd and rtkit-daemon. polkit
    grants PLAYER what an active desktop session has (no logind here to say it is one), and
    refuses every other account, as it does one that is not at the machine."""

    DAEMONS = {"dbus-daemon": "dbus-daemon", "dbus-send": "dbus-bin",
               "/usr/lib/polkit-1/polkitd": "polkitd", "/usr/libexec/rtkit-daemon": "rtkit"}

    def __init__(self):
        missing = sorted({package for program, package in self.DAEMONS.items()
                          if not shutil.which(program)})
        if missing:
            raise RuntimeError(f"RealtimeKit's daemons are missing: apt-get install {' '.join(missing)}")
        self.tmp = tempfile.mkdtemp(prefix="volley-rtkit-")
        os.chmod(self.tmp, 0o755)
        self.procs = []
        self.logs = {}
        self.rule = os.path.join(RULES_DIR, f"49-{PLAYER}-{os.getpid()}.rules")
        socket = os.path.join(self.tmp, "system_bus_socket")
        self.address = "unix:path=" + socket
        try:
            self._write_config(socket)
            os.makedirs(RULES_DIR, exist_ok=True)
            with open(self.rule, "w") as f:
                f.write('polkit.addRule(function(action, subject) {\n'
                        '    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 &&\n'
                        f'        subject.user == "{PLAYER}") return polkit.Result.YES;\n'
                        '});\n')
            self._spawn(["dbus-daemon", "--config-file", os.path.join(self.tmp, "bus.conf"),
                         "--nofork", "--nosyslog"])
            self._wait_for(lambda: os.path.exists(socket), "dbus-daemon")
            self._spawn(["/usr/lib/polkit-1/polkitd", "--no-debug"])
            self._wait_for(lambda: self._has_owner("org.freedesktop.PolicyKit1"), "polkitd")
            self._spawn(["/usr/libexec/rtkit-daemon", "--stderr", "--no-canary"])
            self._wait_for(lambda: self._has_owner("org.freedesktop.RealtimeKit1"), "rtkit-daemon")
        except BaseException:
            self.close()
            raise

    def _write_config(self, socket):
        # The system bus's own policy, with its address, no activation, in the foreground.
        with open("/usr/share/dbus-1/system.conf") as f:
            conf = f.read()
        for drop in ("<fork/>", "<syslog/>", "<standard_system_servicedirs/>",
                     "<user>messagebus</user>", "<pidfile>/run/dbus/pid</pidfile>",
                     "<servicehelper>/usr/lib/dbus-1.0/dbus-daemon-launch-helper</servicehelper>"):
            conf = conf.replace(drop, "")
        conf = conf.replace("unix:path=/run/dbus/system_bus_socket", "unix:path=" + socket)
        conf = conf.replace("<includedir>system.d</includedir>",
                            "<includedir>/usr/share/dbus-1/system.d</includedir>")
        with open(os.path.join(self.tmp, "bus.conf"), "w") as f:
            f.write(conf)

    def env(self):
        return dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)

    def _spawn(self, args):
        # Through a pipe: rtkit-daemon forbids itself to write files (RLIMIT_FSIZE 0), and a
        # log file would end it with SIGXFSZ.
        p = subprocess.Popen(args, env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.procs.append(p)
        self.logs[os.path.basename(args[0])] = lines = []
        threading.Thread(target=lambda: lines.extend(p.stdout), daemon=True).start()

    def _has_owner(self, name):
        r = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            f"string:{name}"], env=self.env(), capture_output=True, text=True)
        return "boolean true" in r.stdout

    def _wait_for(self, ready, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not ready():
            if any(p.poll() is not None for p in self.procs) or time.monotonic() > deadline:
                raise RuntimeError(f"{what} did not start: {self.log()}")
            time.sleep(0.05)

    def log(self):
        return "\n".join(f"{name}: {b''.join(lines).decode(errors='replace').strip()[-2000:]}"
                         for name, lines in self.logs.items())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        stop_processes(self.procs)
        self.procs = []
        if os.path.exists(self.rule):
            os.remove(self.rule)
        shutil.rmtree(self.tmp, ignore_errors=True)


def thread_policies(pid):
    """{thread id: (name, scheduling policy)} of a process; policy as sched_setscheduler's."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        name = head.split("(", 1)[1]
        out[int(tid)] = (name, int(rest.split()[38]))  # field 41: policy
    return out
