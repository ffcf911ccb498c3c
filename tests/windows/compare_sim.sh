#!/usr/bin/env bash
# volley-sim.exe under Wine and the Linux volley-sim, on the same keys and time of day: the trace,
# the screenshot, the sound and the replay must be the same bytes, and each one's replay must
# play in the other to the same trace.
#   compare_sim.sh LINUX_SIM WINDOWS_SIM KEYS_DIR WORK_DIR [RANDOM_GAMES]
set -euo pipefail
linux_sim=$1 windows_sim=$2 keys_dir=$3 work=$4 random_games=${5:-12}
: "${VOLLEY_WINE:?the command that runs a Windows program (env WINEPREFIX=... wine)}"
read -r -a wine <<<"$VOLLEY_WINE"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The recorded games at the times they were made for, then random games: mostly paddle keys and
# serves, now and then another byte, and the bytes a text mode would change (CR LF, 0x1A),
# seeded so that a failure can be played again.
cases=("10:00:00.00 $keys_dir/player_point.keys" "13:50:42.14 $keys_dir/double_hit.keys")
python3 - "$random_games" <<'PY'
import random, sys
rng = random.Random(11)
for n in range(int(sys.argv[1])):
    keys = bytearray()
    for _ in range(rng.randrange(200, 6000)):
        r = rng.random()
        keys.append(rng.choice(b"qa") if r < 0.8 else 32 if r < 0.97 else rng.randrange(256))
    at = rng.randrange(len(keys))
    keys[at:at] = b"\r\n\x1a"
    open(f"random{n}.keys", "wb").write(bytes(keys))
    print(f"{rng.randrange(24):02}:{rng.randrange(60):02}:{rng.randrange(60):02}.{rng.randrange(100):02}",
          file=open(f"random{n}.time", "w"))
PY
for ((n = 0; n < random_games; ++n)); do cases+=("$(cat "random$n.time") $work/random$n.keys"); done

failed=0
for c in "${cases[@]}"; do
    read -r time keys <<<"$c"
    name=$(basename "$keys" .keys)
    for side in linux windows; do mkdir -p "$side/$name"; done
    "$linux_sim" --quiet --time "$time" --keys "$keys" --trace "linux/$name/trace.jsonl" \
        --screenshot "linux/$name/screen.png" --wav "linux/$name/sound.wav" \
        --record "linux/$name/game.rpl"
    # Relative names: Wine maps the current folder, and the keys come through standard input
    # to show that it is read as bytes.
    (cd "windows/$name" && "${wine[@]}" "$windows_sim" --quiet --time "$time" --keys - \
        --trace trace.jsonl --screenshot screen.png --wav sound.wav --record game.rpl <"$keys")
    for f in trace.jsonl screen.png sound.wav game.rpl; do
        if ! cmp -s "linux/$name/$f" "windows/$name/$f"; then
            echo "$name: $f differs between Linux and Windows" >&2
            failed=1
        fi
    done
    "$linux_sim" --quiet --replay "windows/$name/game.rpl" --trace "windows/$name/replayed.jsonl"
    (cd "linux/$name" && "${wine[@]}" "$windows_sim" --quiet --replay game.rpl \
        --trace replayed.jsonl)
    for side in windows linux; do
        if ! cmp -s "linux/$name/trace.jsonl" "$side/$name/replayed.jsonl"; then
            echo "$name: a replay made on one plays differently on the other ($side's)" >&2
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && echo "${#cases[@]} games the same on Linux and Windows"
exit "$failed"
