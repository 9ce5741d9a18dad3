#!/usr/bin/env bash
# ./test.sh's short form of CTest's output (scripts/ctest-quiet.awk), on the
# output of a real CTest run: a test that passes, one that is skipped, one
# that fails with a long line. The short form names the failing test with all
# its output and ends with CTest's summary; nothing of the passing or skipped
# tests; no line wider than the terminal; the whole output in the log.
#   test_ctest_quiet.sh <source dir> <scratch dir>
set -euo pipefail
source=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/project"
long=$(printf 'x%.0s' $(seq 1 300))
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(quiet NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo output-of-a-passing-test")
add_test(NAME is_skipped COMMAND sh -c "echo output-of-a-skipped-test; exit 77")
set_tests_properties(is_skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME AVeryLongNameOfAFailingTestThatIsWiderThanTheTerminalOnItsOwnBecauseOfItsParameters/fails
         COMMAND sh -c "echo the-reason-of-the-failure; echo é$long; exit 1")
CMAKE
cmake -S "$scratch/project" -B "$scratch/build" >/dev/null
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Each case: the terminal flag and width given to the filter.
for case in "0 0" "1 60" "1 100"; do
    read -r tty width <<<"$case"
    log=$scratch/ctest-$tty-$width.log
    (cd "$scratch/build" && ctest --progress --output-on-failure 2>&1) \
        | LC_ALL=C awk -v logfile="$log" -v width="$width" -v tty="$tty" -f "$source/scripts/ctest-quiet.awk" \
        >"$scratch/out" || true
    shown=$(sed 's/.*\r//; s/\x1b\[K//g' "$scratch/out")
    grep -q '^FAILED AVeryLongNameOfAFailingTest' <<<"$shown" || fail "[$case] the failing test is not named"
    [ "$(tr -d '\n' <<<"$shown" | grep -o 'x*' | awk '{ n += length($0) } END { print n }')" -ge 300 ] \
        || fail "[$case] the failing test's long line is not shown whole"
    grep -q '^    the-reason-of-the-failure$' <<<"$shown" || fail "[$case] the failing test's output is not shown"
    grep -q 'tests passed, 1 tests failed out of 3' <<<"$shown" || fail "[$case] no summary"
    grep -q 'output-of-a-\|Start \|Passed\|is_skipped \.' <<<"$shown" \
        && fail "[$case] a passing or skipped test is shown: $(grep 'output-of-a-\|Start \|Passed' <<<"$shown")"
    grep -q 'output-of-a-passing-test\|Start .*passes' "$log" || fail "[$case] the log lacks the passing test"
    if [ "$width" -gt 0 ]; then
        widest=$(tr '\r' '\n' <"$scratch/out" | sed 's/\x1b\[K//g' | LC_ALL=C.UTF-8 wc -L)
        [ "$widest" -le "$width" ] || fail "[$case] a line of $widest columns on a terminal of $width"
        grep -q $'\r\e\[K  testing: 3 of 3 done, 1 failed' "$scratch/out" || fail "[$case] no progress line"
    else
        grep -q "x\{300\}" <<<"$shown" || fail "[$case] a line is wrapped without a terminal"
        grep -q $'\r' "$scratch/out" && fail "[$case] a progress line without a terminal"
    fi
done
[ "$failures" -eq 0 ] && echo "the short form holds in every case"
exit $((failures > 0))
