#!/usr/bin/env bash
# Draws the week chart of examples/week.json (rooms 1 to 4) with
# `kv5 memory chart` into docs/week-chart.png (the picture in docs/window.md).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
kv5_ensure_packages "$KV5_BUILD_PACKAGES" fonts-dejavu-core
cmake -G Ninja -S "$KV5_ROOT" -B "$KV5_ROOT/build-tests" >/dev/null
cmake --build "$KV5_ROOT/build-tests" --target kv5 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kv5=$KV5_ROOT/build-tests/kv5
"$kv5" memory import "$KV5_ROOT/examples/week.json" -o "$work/memory.bin"
mkdir -p "$KV5_ROOT/docs"
"$kv5" memory chart "$work/memory.bin" --room 1 --room 2 --room 3 --room 4 -o "$KV5_ROOT/docs/week-chart.png"
echo "written: docs/week-chart.png"
