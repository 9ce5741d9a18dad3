#!/usr/bin/env bash
# Records the walk of examples/walk-a1-to-b4.kv5 (A1 -> B1 -> B2 -> B3 -> B4
# and back) with kv5 run into docs/walk.gif (the animation in the README and docs/scripts.md).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
kv5_ensure_packages "$KV5_BUILD_PACKAGES"
cmake -G Ninja -S "$KV5_ROOT" -B "$KV5_ROOT/build-tests" >/dev/null
cmake --build "$KV5_ROOT/build-tests" --target kv5 >/dev/null
mkdir -p "$KV5_ROOT/docs"
"$KV5_ROOT/build-tests/kv5" run --quiet --record "$KV5_ROOT/docs/walk.gif" --record-scale 2 \
    "$KV5_ROOT/examples/walk-a1-to-b4.kv5"
echo "written: docs/walk.gif"
