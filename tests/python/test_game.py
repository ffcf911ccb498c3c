# volley.Game: stepping, the state record, the screen's view, snapshots, replays and refusals.
import concurrent.futures
import gc
import subprocess

import numpy as np
import pytest

import volley

TRACE_FIELDS = volley.STATE_FIELDS[:-1]  # the state vector ends with the phase


def rally(game, keys):
    """Steps each key; the states after each."""
    out = []
    for key in keys:
        game.step(key)
        out.append(game.state())
    return out


def test_a_new_game_waits_at_the_serve_and_space_starts_the_rally():
    game = volley.Game(time="10:00:00.00")
    assert (game.phase, game.ended, game.exit_status) == ("serve", False, None)
    r = game.step(b" ")
    assert (r.phase, r.ended) == ("rally", False)
    r = game.step(b"")
    assert (r.phase, r.outcome, r.frames) == ("rally", "in_court", 1)
    assert r.time == game.time and game.frames == 1


def test_state_holds_the_trace_fields_as_exact_single_precision():
    game = volley.Game("12:34:56.78")
    game.step(" ")
    for key in [b"q"] * 7 + [b""] * 30:
        game.step(key)
    s = game.state()
    assert set(TRACE_FIELDS) <= set(s)
    for name in TRACE_FIELDS:
        assert float(np.float32(s[name])) == s[name], name
    assert s["player_y"] == 160 - 70 and s["last_move"] == 1
    spin = np.float32(0)
    for _ in range(7):
        spin = np.float32(spin + np.float32(0.01))
    assert s["spin"] == spin  # seven single-precision sums, not 0.07
    assert s["rally_key"] == b""


@pytest.mark.parametrize("key", [b"q", "q", ord("q"), bytearray(b"q")])
def test_a_key_is_bytes_str_or_character_code(key):
    a, b = volley.Game("01:00:00"), volley.Game("01:00:00")
    a.step(" "), b.step(" ")
    a.step(b"q"), b.step(key)
    assert a.state() == b.state()


def test_same_time_and_keys_give_the_same_game_and_another_time_another():
    keys = [b" "] + [b"", b"a", b"", b"q"] * 500
    first, again, other = (volley.Game(t) for t in ("08:00:00.00", "08:00:00.00", "08:00:00.01"))
    states = rally(first, keys)
    assert states == rally(again, keys)
    assert np.array_equal(first.screen(), again.screen())
    assert [s["ai_roll"] for s in states] != [s["ai_roll"] for s in rally(other, keys)]


def test_games_step_on_threads_at_once_as_they_do_alone():
    keys = [b" "] + [b"", b"a", b"q"] * 3000
    alone = rally(volley.Game("06:00:00"), keys)[-1]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(lambda _: rally(volley.Game("06:00:00"), keys)[-1], range(4)))
    assert runs == [alone] * 4


def test_screen_is_a_read_only_view_that_follows_the_game_and_keeps_it_alive():
    game = volley.Game("09:00:00")
    screen = game.screen()
    assert screen.shape == (350, 640) and screen.dtype == np.uint8
    assert not screen.flags.writeable and not screen.flags.owndata
    assert np.shares_memory(screen, game.screen())
    assert set(np.unique(screen)) <= set(range(16))
    before = screen.copy()
    rally(game, [b" "] + [b""] * 50)
    assert not np.array_equal(before, screen)  # the ball moved, seen through the old view
    after = screen.copy()
    del game
    gc.collect()
    assert np.array_equal(screen, after)
    with pytest.raises(ValueError):
        screen[0, 0] = 1


def test_tones_are_rows_of_hz_start_end_on_the_game_clock():
    game = volley.Game("10:00:00")
    game.step(" ")
    # The level serve meets the computer's paddle: its bounce tone.
    while game.step(b"").tones == 0:
        pass
    tones = game.tones()
    assert tones.dtype == np.int64 and tones.shape[1] == 3
    hz, start, end = tones[-1]
    assert hz == 400 and start <= end <= game.time + volley.TIME_PER_SECOND


def test_restore_branches_and_comes_back():
    game = volley.Game("11:11:11.11")
    rally(game, [b" "] + [b"a"] * 20)
    snap = game.save()
    at_snap = game.state()
    screen = game.screen().copy()
    keys = [b"", b"q"] * 300
    first = rally(game, keys)
    rally(game, [b"a"] * 100)  # another branch
    game.restore(snap)
    assert np.array_equal(game.screen(), screen)
    assert rally(game, keys) == first
    # Into another game the snapshot is replayed: the same game again.
    other = volley.Game("00:00:01")
    other.restore(snap)
    assert other.state() == at_snap and np.array_equal(other.screen(), screen)
    assert rally(other, keys) == first


def test_replay_bytes_and_file_agree_and_volley_sim_plays_the_file(tmp_path, volley_sim):
    game = volley.Game("07:30:00.25")
    rally(game, [b" "] + [b"", b"a"] * 400)
    data = game.replay_bytes()
    path = tmp_path / "game.vrp"
    game.save_replay(path)
    assert path.read_bytes() == data
    run = subprocess.run([str(volley_sim), "--replay", str(path)], capture_output=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr


def test_refusals_raise_with_the_library_message(tmp_path):
    for time in ("25:00:00", "10:00", "", "10:00:00\0"):
        with pytest.raises(ValueError):
            volley.Game(time)
    game = volley.Game("10:00:00")
    for key, error in [(b"abc", ValueError), (256, ValueError), (-1, ValueError),
                       ("\u0100", ValueError), (1.5, TypeError), (b"ab", ValueError)]:
        with pytest.raises(error):
            game.step(key)
    with pytest.raises(volley.VolleyError) as failed:
        game.save_replay(tmp_path / "no such folder" / "game.vrp")
    assert str(failed.value) and "\n" not in str(failed.value)
    assert not (tmp_path / "no such folder").exists()
    with pytest.raises(TypeError):
        game.restore(object())
    game.step(b"\x1b")  # Escape at the serve ends the program
    assert game.ended and game.phase == "ended" and game.exit_status == 0
    with pytest.raises(volley.VolleyError) as failed:
        game.step(b"")
    assert isinstance(failed.value, RuntimeError) and str(failed.value)
