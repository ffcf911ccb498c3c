#!/bin/bash
# Remakes the README's clip: docs/clip.vrp, a recorded game (a serve, a rally, the player's
# point), and docs/clip.mp4, its rally's last seconds and the point, made from the replay.
# Usage: scripts/make_clip.sh [VOLLEY_SIM]   (default: build/src/frontends/sim/volley-sim)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim=${1:-$root/build/src/frontends/sim/volley-sim}
"$sim" --keys "$root/tests/sim/keys/player_point.keys" --time 10:00:00.00 \
    --record "$root/docs/clip.vrp" --quiet
"$sim" --replay "$root/docs/clip.vrp" --video "$root/docs/clip.mp4" --from 9 --to 16 --quiet
ls -l "$root/docs/clip.vrp" "$root/docs/clip.mp4"
