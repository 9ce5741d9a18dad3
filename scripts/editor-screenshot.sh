#!/usr/bin/env bash
# Renders the schedule editor with a sample week on Qt's offscreen platform
# into docs/editor.png (the picture in the README and docs/window.md).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
kv5_ensure_packages "$KV5_BUILD_PACKAGES" fonts-dejavu-core
cmake -G Ninja -S "$KV5_ROOT" -B "$KV5_ROOT/build-tests" >/dev/null
cmake --build "$KV5_ROOT/build-tests" --target editor_screenshot >/dev/null
mkdir -p "$KV5_ROOT/docs"
QT_QPA_PLATFORM=offscreen "$KV5_ROOT/build-tests/src/frontend/editor/editor_screenshot" "$KV5_ROOT/docs/editor.png"
echo "written: docs/editor.png"
