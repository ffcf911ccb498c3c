# The module under threads, fork and limits: calls from several threads run one at a time, a
# forked child gets a working pool or an error at once, a thread that cannot start is an exception.
import multiprocessing
import os
import subprocess
import sys
import textwrap
import threading
import time
import weakref

import numpy as np
import pytest

import volley

ROUNDS = 150


LINE = [3] + [0, 1, 2] * 40


def play(env, actions=LINE, seed=7):
    """The observations of a fixed line of play from reset(seed), to compare games by."""
    seen = [env.reset(seed=seed)[0].copy()]
    for a in actions:
        obs, _, terminated, truncated, _ = env.step(a)
        seen.append(obs.copy())
        if terminated or truncated:
            seen.append(env.reset()[0].copy())
    return np.array(seen)


class Env:
    make = staticmethod(lambda: volley.Env(frame_skip=2, max_episode_steps=50))

    @staticmethod
    def step(env, rng):
        _, _, terminated, truncated, _ = env.step(int(rng.integers(4)))
        if terminated or truncated:
            env.reset()

    reset = staticmethod(lambda env, rng: env.reset(seed=int(rng.integers(100))))
    save = staticmethod(lambda env, rng: env.save())
    replay = staticmethod(play)


class VectorEnv:
    N = 32  # enough games for the pool to share them out
    make = staticmethod(lambda: volley.VectorEnv(VectorEnv.N, frame_skip=2,
                                                 max_episode_steps=50, threads=3))
    step = staticmethod(lambda env, rng: env.step(rng.integers(0, 4, VectorEnv.N)))
    reset = staticmethod(lambda env, rng: env.reset(seed=int(rng.integers(100))))
    save = staticmethod(lambda env, rng: env.save())

    @staticmethod
    def replay(env):
        seen = [env.reset(seed=7)[0].copy()]
        for a in LINE:
            seen.append(env.step(np.full(VectorEnv.N, a))[0].copy())
        return np.array(seen)


class Game:
    make = staticmethod(lambda: volley.Game("10:00:00.00"))
    step = staticmethod(lambda game, rng: game.step(b" " if rng.integers(2) else None))
    reset = staticmethod(lambda game, rng: (game.state(), game.tones(), game.phase))
    save = staticmethod(lambda game, rng: game.save())

    @staticmethod
    def replay(game):
        fresh = volley.Game("10:00:00.00")
        game.restore(fresh.save())  # the start of the same game, replayed into this one
        frames = [game.step(b" ").frames for _ in range(40)]
        return np.concatenate([frames, game.screen().ravel()])


def restore_op():
    """Restores a snapshot that it now and then takes anew."""
    snapshots = []

    def restore(obj, rng):
        if not snapshots or rng.integers(3) == 0:
            snapshots[:] = [obj.save()]
        obj.restore(snapshots[0])
    return restore


OPS = ("step", "reset", "save", "restore")


def op(kind, name):
    return restore_op() if name == "restore" else getattr(kind, name)


def storm(obj, ops, rounds=ROUNDS):
    """Each op on its own thread, all at once on one object; what each call raised."""
    errors, start = [], threading.Barrier(len(ops))

    def run(index, fn):
        rng = np.random.default_rng(index)
        start.wait()
        for _ in range(rounds):
            try:
                fn(obj, rng)
            except volley.VolleyError as e:  # a refusal is allowed; anything else is a fault
                errors.append(e)
            except Exception as e:  # noqa: BLE001
                errors.append(AssertionError(f"{type(e).__name__}: {e}"))

    threads = [threading.Thread(target=run, args=(i, fn)) for i, fn in enumerate(ops)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a call never returned"
    return errors


@pytest.mark.parametrize("kind", [Env, VectorEnv, Game], ids=lambda k: k.__name__)
@pytest.mark.parametrize("name", OPS + ("all four",))
def test_calls_from_four_threads_run_one_at_a_time_and_leave_the_game_whole(kind, name):
    obj = kind.make()
    if kind is not Game:
        obj.reset(seed=1)
    ops = [op(kind, n) for n in OPS] if name == "all four" else [op(kind, name)] * 4
    errors = storm(obj, ops)
    faults = [e for e in errors if isinstance(e, AssertionError)]
    assert not faults, faults[:3]
    # Only the step of an episode that another thread just ended may be refused, and the restore
    # of a snapshot from before another thread's reset began a new game.
    assert all("episode is over" in str(e) or "same game" in str(e) for e in errors), errors[:3]
    # The object plays on exactly as a fresh one does.
    assert np.array_equal(kind.replay(obj), kind.replay(kind.make()))


def test_a_vector_env_serves_threads_that_each_step_it_in_turn():
    env = volley.VectorEnv(8, max_episode_steps=None)
    env.reset(seed=3)
    counts = []

    def steps():
        for _ in range(200):
            env.step(np.zeros(8, dtype=np.int64))
        counts.append(200)

    threads = [threading.Thread(target=steps) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert counts == [200] * 4
    # 800 steps of nothing from seed 3: the same as one thread's 800.
    one = volley.VectorEnv(8, max_episode_steps=None)
    one.reset(seed=3)
    for _ in range(800):
        one.step(np.zeros(8, dtype=np.int64))
    assert np.array_equal(env.step(np.zeros(8, dtype=np.int64))[0],
                          one.step(np.zeros(8, dtype=np.int64))[0])


def wait_child(pid, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    pytest.fail("the forked child hung")


ACTIONS = np.random.default_rng(5).integers(0, 4, (300, 16))


def steps_of(env):
    last = None
    for row in ACTIONS:
        last = env.step(row)[0]
    return last


def forked_env():
    env = volley.VectorEnv(16, max_episode_steps=None, threads=4)
    env.reset(seed=11)
    env.step(np.zeros(16, dtype=np.int64))  # the pool's threads run, and wait
    return env


def test_a_vector_env_steps_in_a_forked_child_as_in_its_parent():
    env = forked_env()
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read)
            os.write(write, steps_of(env).tobytes())
        finally:
            os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as pipe:
        child = pipe.read()
    assert wait_child(pid) == 0
    assert child == steps_of(env).tobytes()


def child_steps(env, queue):
    queue.put(steps_of(env).tobytes())


def test_multiprocessing_s_fork_start_gives_each_child_a_working_vector_env():
    env = forked_env()
    ctx = multiprocessing.get_context("fork")
    queue = ctx.Queue()
    # Daemons: a child that hung would be ended with the test run, not waited for.
    children = [ctx.Process(target=child_steps, args=(env, queue), daemon=True)
                for _ in range(3)]
    for c in children:
        c.start()
    results = [queue.get(timeout=60) for _ in children]
    for c in children:
        c.join(timeout=60)
        assert c.exitcode == 0
    assert results == [steps_of(env).tobytes()] * 3


def test_a_fork_while_another_thread_steps_gives_a_child_that_steps_or_refuses_at_once():
    env = volley.VectorEnv(64, max_episode_steps=None, threads=4)
    env.reset(seed=2)
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            env.step(np.zeros(64, dtype=np.int64))

    stepper = threading.Thread(target=busy)
    stepper.start()
    outcomes = []
    try:
        for _ in range(10):
            pid = os.fork()
            if pid == 0:
                code = 3
                try:
                    env.step(np.zeros(64, dtype=np.int64))
                    code = 0
                except volley.VolleyError as e:
                    code = 1 if "forked" in str(e) else 2
                finally:
                    os._exit(code)
            outcomes.append(wait_child(pid, 30))
    finally:
        stop.set()
        stepper.join()
    assert set(outcomes) <= {0, 1}, outcomes


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=120)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory takes no limit on the address space")
def test_a_thread_that_cannot_start_is_a_volley_error_and_the_process_goes_on():
    # Address space for a few threads' stacks only: the 40th cannot start.
    out = run_python("""
        import resource
        import numpy as np
        import volley
        pages = int(open("/proc/self/statm").read().split()[0])
        room = pages * resource.getpagesize() + 64 * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (room, room))
        try:
            volley.VectorEnv(64, threads=64)
        except volley.VolleyError as e:
            print("refused:", e)
        env = volley.VectorEnv(4, threads=2)
        env.reset(seed=1)
        env.step(np.zeros(4, dtype=np.int64))
        print("stepped")
    """)
    assert out.returncode == 0, out.stderr
    assert "refused: could not start thread" in out.stdout and "stepped" in out.stdout


def test_default_threads_are_the_usable_cpus_at_most_n_and_threads_has_a_bound():
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 3:
        pytest.skip("needs three CPUs")
    out = run_python(f"""
        import os, volley
        os.sched_setaffinity(0, {set(cpus[:3])!r})
        print(volley.VectorEnv(64).threads, volley.VectorEnv(2).threads,
              volley.VectorEnv(64, threads=5).threads, volley.VectorEnv(4, threads=9).threads)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["3", "2", "5", "4"]
    volley.VectorEnv(4, threads=volley.MAX_THREADS)
    with pytest.raises(ValueError, match="threads must be 1 to"):
        volley.VectorEnv(4, threads=volley.MAX_THREADS + 1)


def test_numpy_integers_stand_wherever_ints_do():
    options = dict(frame_skip=2, max_episode_steps=3, noop_max=4, auto_serve=0,
                   points_per_episode=2)
    env = volley.Env(**options)
    numpy_env = volley.Env(**{k: np.int16(v) for k, v in options.items()})
    assert np.array_equal(env.reset(seed=5)[0], numpy_env.reset(seed=np.uint64(5))[0])
    for a in range(3):
        mine, theirs = env.step(a), numpy_env.step(np.int8(a))
        assert np.array_equal(mine[0], theirs[0]) and mine[1:4] == theirs[1:4]
    assert theirs[3]  # truncated after max_episode_steps
    venv = volley.VectorEnv(np.int64(3), frame_skip=np.int16(2), threads=np.uint8(2))
    assert venv.num_envs == 3 and venv.threads == 2
    venv.reset(seed=np.int64(4))
    venv.reset(seed=np.array([1, 2, 3], dtype=np.uint32))
    venv.reset(seed=[np.int64(1), 2, np.uint8(3)])
    for dtype in (np.int8, np.uint8, np.int32, np.uint64):
        venv.step(np.array([0, 1, 3], dtype=dtype))
    venv.step([np.int64(0), 1, np.int32(2)])
    game = volley.Game()
    game.step(np.int64(32))


def refusal_cases():
    env = volley.Env()
    env.reset(seed=1)
    venv = volley.VectorEnv(2)
    venv.reset(seed=1)
    game = volley.Game()
    return [
        (lambda: volley.Env(frame_skip=1.5), TypeError, "frame_skip"),
        (lambda: volley.Env(frame_skip=0), ValueError, "frame_skip"),
        (lambda: volley.Env(frame_skip=2**40), ValueError, "frame_skip"),
        (lambda: volley.Env(max_episode_steps=-1), ValueError, "max_episode_steps"),
        (lambda: volley.Env(max_episode_steps="9"), TypeError, "max_episode_steps"),
        (lambda: volley.Env(max_episode_steps=2**70), ValueError, "max_episode_steps"),
        (lambda: volley.Env(noop_max=1.0), TypeError, "noop_max"),
        (lambda: volley.Env(noop_max=-1), ValueError, "noop_max"),
        (lambda: volley.Env(auto_serve="1"), TypeError, "auto_serve"),
        (lambda: volley.Env(points_per_episode=0), ValueError, "points_per_episode"),
        (lambda: volley.Env(repeat_action_probability="x"), TypeError,
         "repeat_action_probability"),
        (lambda: volley.Env(repeat_action_probability=1.5), ValueError,
         "repeat_action_probability"),
        (lambda: volley.Env(obs=3), TypeError, "obs"),
        (lambda: volley.Env(obs="pixels"), ValueError, "obs"),
        (lambda: volley.Env(copy_obs="yes"), TypeError, "copy_obs"),
        (lambda: env.step("1"), TypeError, "action"),
        (lambda: env.step(1.0), TypeError, "action"),
        (lambda: env.step(None), TypeError, "action"),
        (lambda: env.step(4), ValueError, "action"),
        (lambda: env.step(2**70), ValueError, "action"),
        (lambda: env.reset(seed=-1), ValueError, "seed"),
        (lambda: env.reset(seed=1.0), TypeError, "seed"),
        (lambda: env.restore(None), TypeError, "snapshot"),
        (lambda: env.restore(venv), TypeError, "snapshot"),
        (lambda: volley.VectorEnv("3"), TypeError, "num_envs"),
        (lambda: volley.VectorEnv(0), ValueError, "num_envs"),
        (lambda: volley.VectorEnv(2**40), ValueError, "num_envs"),
        (lambda: volley.VectorEnv(2, threads=0), ValueError, "threads"),
        (lambda: volley.VectorEnv(2, threads=2.0), TypeError, "threads"),
        (lambda: venv.step([0.5, 0]), TypeError, "actions"),
        (lambda: venv.step(np.array([True, False])), TypeError, "actions"),
        (lambda: venv.step(["a", "b"]), TypeError, "actions"),
        (lambda: venv.step([0, 1, 2]), ValueError, "actions"),
        (lambda: venv.step([0, 9]), ValueError, "action"),
        (lambda: venv.reset(seed="12"), TypeError, "seed"),
        (lambda: venv.reset(seed=1.5), TypeError, "seed"),
        (lambda: venv.reset(seed=[1]), ValueError, "seed"),
        (lambda: venv.reset(seed=[1, -1]), ValueError, "seed"),
        (lambda: venv.reset(seed=[1, "x"]), TypeError, "seed"),
        (lambda: venv.restore(5), TypeError, "snapshots"),
        (lambda: venv.restore([None, None]), TypeError, "snapshot"),
        (lambda: venv.restore(venv.save()[:1]), ValueError, "snapshots"),
        (lambda: volley.Game(5), TypeError, "time"),
        (lambda: game.step(3.5), TypeError, "key"),
        (lambda: game.step(300), ValueError, "key"),
        (lambda: game.restore("x"), TypeError, "snapshot"),
        (lambda: game.restore(env.save()), TypeError, "snapshot"),
    ]


def test_every_wrong_argument_is_refused_by_its_name():
    for i, (call, error, name) in enumerate(refusal_cases()):
        with pytest.raises(error) as caught:
            call()
        message = str(caught.value)
        assert name in message, (i, message)
        assert "Unable to cast" not in message and "incompatible" not in message, (i, message)


def env_step(env):
    """A step's observation, and the next episode's first one when the step ended it."""
    obs, _, terminated, truncated, _ = env.step(3)
    return [obs, env.reset()[0]] if terminated or truncated else [obs]


def vector_step(env):
    obs, _, _, _, info = env.step(np.array([3, 0, 1, 2]))
    ended = np.flatnonzero(info.get("_final_obs", []))
    return [obs] + [info["final_obs"][i] for i in ended]


@pytest.mark.parametrize("make,step,ends", [
    (lambda copy: volley.Env(max_episode_steps=5, copy_obs=copy), env_step, True),
    (lambda copy: volley.VectorEnv(4, max_episode_steps=5, copy_obs=copy), vector_step, False),
    (lambda copy: volley.VectorEnv(4, max_episode_steps=5, autoreset_mode="SameStep",
                                   copy_obs=copy), vector_step, True),
], ids=["Env", "VectorEnv-NextStep", "VectorEnv-SameStep"])
def test_observations_kept_by_reference_stay_as_they_were_unless_copy_obs_is_off(make, step,
                                                                                 ends):
    env = make(True)
    assert env.copy_obs
    env.reset(seed=1)
    # Kept by reference, as a rollout buffer keeps them, beside copies made at the time.
    kept, copies = [], []
    for _ in range(12):
        for o in step(env):
            kept.append(o)
            copies.append(o.copy())
    assert (len(kept) > 12) == ends  # the ends' last observations among them
    assert all(np.array_equal(k, c) for k, c in zip(kept, copies))

    reused = make(False)
    first = reused.reset(seed=1)[0]
    assert step(reused)[0] is first


def keep_plainly(a):
    return a


def keep_a_view(a):
    return a[:]


def keep_a_buffer(a):
    return memoryview(a)


def keep_a_weak_reference(a):
    return weakref.ref(a)


def keep_nothing_but_make_it_read_only(a):
    a.setflags(write=False)


def keep_nothing_but_reshape_it(a):
    a.shape = (1,) + a.shape


@pytest.mark.parametrize("keep", [keep_plainly, keep_a_view, keep_a_buffer, keep_a_weak_reference,
                                  keep_nothing_but_make_it_read_only, keep_nothing_but_reshape_it])
@pytest.mark.parametrize("make,results", [
    (lambda: volley.Env(max_episode_steps=None), lambda out: [out[0]]),
    (lambda: volley.VectorEnv(2, max_episode_steps=None), lambda out: list(out[:4]) +
     [out[4]["phase"]]),
], ids=["Env", "VectorEnv"])
def test_arrays_dropped_by_the_caller_come_back_only_when_nothing_shows_them(keep, make, results):
    # The arrays of earlier steps are written over for later ones once nothing refers to them:
    # whatever still shows one keeps what it showed, and an array changed in place is not used
    # again.
    env = make()
    env.reset(seed=2)
    fresh = [(a.shape, a.dtype) for a in results(env.step(env.action_space.sample()))]
    kept = []
    for t in range(8):
        for a in results(env.step(env.action_space.sample())):
            kept.append((keep(a), a.copy()))
    for t in range(8):
        arrays = results(env.step(env.action_space.sample()))
        assert [(a.shape, a.dtype) for a in arrays] == fresh
        assert all(a.flags.writeable for a in arrays)
    for held, copy in kept:
        if isinstance(held, weakref.ref):
            held = held()
        if held is not None:
            assert np.array_equal(np.asarray(held).reshape(copy.shape), copy)


def test_a_vector_env_s_snapshots_branch_and_come_back():
    env = volley.VectorEnv(4, max_episode_steps=None)
    env.reset(seed=9)
    saved = env.save()
    first = [env.step(row)[0].copy() for row in ACTIONS[:80, :4]]
    env.step(np.full(4, 3))
    back = env.restore(saved)
    assert back.shape == (4, len(volley.STATE_FIELDS))
    again = [env.step(row)[0].copy() for row in ACTIONS[:80, :4]]
    assert np.array_equal(np.array(first), np.array(again))
    # Snapshots swapped between two envs are refused before any env is restored.
    mixed = env.save()
    mixed[2], mixed[3] = mixed[3], mixed[2]
    for row in ACTIONS[80:120, :4]:
        env.step(row)  # every env moves on from `mixed`
    after = env.save()
    with pytest.raises(volley.VolleyError, match="environment 2's snapshot"):
        env.restore(mixed)
    went_on = env.step(ACTIONS[0, :4])[0].copy()
    env.restore(after)
    assert np.array_equal(env.step(ACTIONS[0, :4])[0], went_on)


def test_a_vector_env_plays_the_same_on_any_number_of_threads():
    # The pool changes how many threads a step takes as it times them; no count may change a game.
    def run(threads):
        env = volley.VectorEnv(96, threads=threads, max_episode_steps=40, frame_skip=2,
                               autoreset_mode="SameStep")
        out = [env.reset(seed=4)[0]]
        for row in np.random.default_rng(5).integers(0, 4, (600, 96)):
            obs, rewards, terminated, truncated, info = env.step(row)
            out += [obs, rewards, terminated, truncated, info["episode"]["l"] if "episode" in info
                    else np.zeros(96)]
        return out

    expected = run(1)
    for threads in (3, 12):
        assert all(np.array_equal(a, b) for a, b in zip(run(threads), expected)), threads


def test_the_pool_s_threads_sleep_between_steps():
    env = volley.VectorEnv(64, max_episode_steps=None, threads=8)
    env.reset(seed=1)
    for _ in range(20):
        env.step(np.zeros(64, dtype=np.int64))
    before = time.process_time()
    time.sleep(0.5)
    # Seven threads spinning on would burn 3.5 s of processor time here; asleep they burn none.
    assert time.process_time() - before < 0.1
