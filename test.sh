#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
#   ./test.sh             the normal build (build-tests/)
#   ./test.sh --sanitize  the same suite under AddressSanitizer and
#                         UndefinedBehaviorSanitizer (build-sanitize/)
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
usage="usage: ./test.sh [--sanitize]"
case "$#:${1:-}" in
    0:|1:--sanitize) ;;
    1:-h|1:--help) echo "$usage"; exit 0 ;;
    *) echo "error: unknown option: $*" >&2; echo "$usage" >&2; exit 2 ;;
esac
kv5_ensure_packages $KV5_BUILD_PACKAGES $KV5_TEST_PACKAGES
kv5_ensure_packages $KV5_CHECK_PACKAGES || echo "note: the checks that need them will be skipped"
if [ "${1:-}" = "--sanitize" ]; then
    dir="$KV5_ROOT/build-sanitize"
    kv5_build "$dir" -DCMAKE_BUILD_TYPE=Debug -DKV5_SANITIZE=ON -DKV5_BUILD_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    dir="$KV5_ROOT/build-tests"
    kv5_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
kv5_ensure_browser_driver "$dir"
kv5_ensure_mcp_client "$dir"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --progress --output-on-failure --parallel "$KV5_JOBS" --timeout 600
