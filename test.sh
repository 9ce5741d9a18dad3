#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
#   ./test.sh             the normal build (build-tests/)
#   ./test.sh --sanitize  the same suite under AddressSanitizer and
#                         UndefinedBehaviorSanitizer (build-sanitize/)
#   --verbose             CTest's own output, a line for every test
# By default it prints one progress line, each failing test with its output,
# and CTest's summary; CTest's whole output goes to <build dir>/ctest.log.
# Under CI (CI set and not "false") the build treats warnings as errors.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/scripts/common.sh"
usage="usage: ./test.sh [--sanitize] [--verbose]"
sanitize=0
verbose=0
for arg in "$@"; do
    case $arg in
        --sanitize) sanitize=1 ;;
        --verbose) verbose=1 ;;
        -h|--help) echo "$usage"; exit 0 ;;
        *) echo "error: unknown option: $arg" >&2; echo "$usage" >&2; exit 2 ;;
    esac
done
kv5_ensure_packages "$KV5_BUILD_PACKAGES" "$KV5_TEST_PACKAGES"
kv5_ensure_packages "$KV5_CHECK_PACKAGES" || echo "note: the checks that need them will be skipped"
if [ "$sanitize" = 1 ]; then
    dir="$KV5_ROOT/build-sanitize"
    kv5_build "$dir" -DCMAKE_BUILD_TYPE=Debug -DKV5_SANITIZE=ON -DKV5_BUILD_BENCH=OFF "${KV5_CI_OPTIONS[@]}"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    dir="$KV5_ROOT/build-tests"
    kv5_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${KV5_CI_OPTIONS[@]}"
fi
kv5_ensure_browser_driver "$dir"
kv5_ensure_mcp_client "$dir"
cd "$dir"
export QT_QPA_PLATFORM=offscreen
ctest=(ctest --progress --output-on-failure --parallel "$KV5_JOBS" --timeout 600)
if [ "$verbose" = 1 ]; then
    exec "${ctest[@]}"
fi
log=$dir/ctest.log
echo "Testing in ${dir#"$KV5_ROOT"/}/ (log: ${log#"$KV5_ROOT"/})"
tty=0 width=0
if [ -t 1 ]; then
    tty=1
    width=$(kv5_width)
fi
set +e
"${ctest[@]}" 2>&1 | LC_ALL=C awk -v logfile="$log" -v width="$width" -v tty="$tty" -f "$KV5_ROOT/scripts/ctest-quiet.awk"
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || echo "error: tests failed; the whole log: ${log#"$KV5_ROOT"/}" >&2
exit "$status"
