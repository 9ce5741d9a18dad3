#!/usr/bin/env bash
# Takes the picture of kv5 serve's page in headless chromium into
# docs/web.png (the picture in docs/web.md).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
kv5_ensure_packages "$KV5_BUILD_PACKAGES" chromium fonts-dejavu-core
dir="$KV5_ROOT/build-tests"
cmake -G Ninja -S "$KV5_ROOT" -B "$dir" >/dev/null
cmake --build "$dir" --target kv5 >/dev/null
kv5_ensure_browser_driver "$dir"
mkdir -p "$KV5_ROOT/docs"
node "$KV5_ROOT/scripts/web-screenshot.mjs" "$dir/kv5" "$dir/browser-driver/node_modules/playwright-core" \
    "$KV5_ROOT/docs/web.png"
echo "written: docs/web.png"
