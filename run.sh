#!/usr/bin/env bash
# Installs what is missing, builds the emulator and starts it.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/scripts/common.sh"
kv5_ensure_packages "$KV5_BUILD_PACKAGES" "$KV5_RUN_PACKAGES"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "error: no display to show the window on; run it in a desktop session, or under a virtual one: xvfb-run -s '-screen 0 1280x800x24' ./run.sh" >&2
    exit 1
fi
kv5_build "$KV5_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV5_BUILD_TESTS=OFF -DKV5_BUILD_BENCH=OFF
exec "$KV5_ROOT/build/Kv5_emulator" "$@"
