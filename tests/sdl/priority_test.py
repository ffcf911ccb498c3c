# The real volley as an ordinary account: the loop's priority it gets from RealtimeKit where that
# is offered, and its one line where not. Needs root, to make the account and start the daemons
# (else skipped). Usage: priority_test.py VOLLEY CASE
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realtime_kit import GUEST, PLAYER, RealtimeKit, is_root, ordinary_user, thread_policies  # noqa: E402
from xsession import Session  # noqa: E402

SCHED_OTHER, SCHED_RR = 0, 2
LINE = b"volley: no real-time priority for the game ("

# Whether a RealtimeKit runs, the account (which it grants or refuses), the loop's policy, and
# the reason its line gives (None: no line).
CASES = {
    "granted": (True, PLAYER, SCHED_RR, None),
    "no_bus": (False, PLAYER, SCHED_OTHER, b"(no system bus to ask RealtimeKit on)"),
    "refused": (True, GUEST, SCHED_OTHER, b"(RealtimeKit: "),
}


def run(volley, kit, name, want_policy, want_reason):
    user = ordinary_user(name)
    address = kit.address if kit else "unix:path=/nonexistent/system_bus_socket"
    with Session(volley, pulse=True, user=user, env={"DBUS_SYSTEM_BUS_ADDRESS": address}) as s:
        s.start()
        s.find_window()
        s.key("space")  # a rally: the sound device's thread as well as the loop's
        # Its priority is asked for once its first buffer has come: a loaded machine may take
        # a while.
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.2)
            policies = thread_policies(s.game.pid)
            sound = [policy & ~0x40000000 for name, policy in policies.values()
                     if name.startswith("SDLAudio")]
            if time.monotonic() > deadline or (sound and (want_policy != SCHED_RR or
                                                          all(p == SCHED_RR for p in sound))):
                break
        s.key("Escape")
        status = s.wait_exit(10)
        _, err = s.output()
    # The loop is the program's first thread. The flag that RealtimeKit adds is not the policy.
    loop = policies[s.game.pid][1] & ~0x40000000
    assert status == 0, (status, err)
    assert loop == want_policy, (policies, err, kit.log() if kit else "")
    # The sound device's thread, which RealtimeKit's priority does not pass on to, gets it too.
    assert sound, policies
    if want_policy == SCHED_RR:
        assert all(policy == SCHED_RR for policy in sound), policies
    if want_reason is None:
        assert LINE not in err, err
    else:
        lines = err.decode().splitlines()
        assert err.count(LINE) == 1 and want_reason in err, err  # once, not per thread
        print(err.decode().strip())
        assert all(line.startswith("volley: ") for line in lines), err


def main():
    volley, case = sys.argv[1], sys.argv[2]
    if not is_root():
        print("skipped: making an account and starting the system's daemons needs root")
        sys.exit(77)
    kit, name, policy, reason = CASES[case]
    if not kit:
        run(volley, None, name, policy, reason)
    else:
        with RealtimeKit() as k:
            run(volley, k, name, policy, reason)
    print(f"ok {case}")


if __name__ == "__main__":
    main()
