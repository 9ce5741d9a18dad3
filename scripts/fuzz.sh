#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one for
# SECONDS (default 20) on its seeds: fuzz/corpus/<target>/, and examples/ for
# the script target. Any crash, leak or input slower than 10 s fails the run;
# the input that did it is kept as build-fuzz/artifacts/<target>-*.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs go to build-fuzz/corpus/<target>/, never into the seeds; a longer
# campaign goes on from them. fuzz/<target>.options adds a target's own
# libFuzzer options (OSS-Fuzz's form: key = value under [libfuzzer]).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
seconds=${1:-20}
shift || true
case $seconds in
    ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac
kv5_ensure_packages "$KV5_BUILD_PACKAGES" "$KV5_FUZZ_PACKAGES"
dir=$KV5_ROOT/build-fuzz
CC=clang CXX=clang++ kv5_build "$dir" -DKV5_FUZZ=ON -DKV5_BUILD_TESTS=OFF -DKV5_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$KV5_ROOT"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi
mkdir -p "$dir/artifacts"
failed=0
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
for target in "${targets[@]}"; do
    corpus=$dir/corpus/$target
    seeds=()
    [ -d "$KV5_ROOT/fuzz/corpus/$target" ] && seeds+=("$KV5_ROOT/fuzz/corpus/$target")
    [ "$target" = fuzz_tool_script ] && seeds+=("$KV5_ROOT/examples")
    options=()
    if [ -f "$KV5_ROOT/fuzz/$target.options" ]; then
        while IFS='= ' read -r key value; do
            [[ $key =~ ^[a-z_]+$ ]] && options+=("-$key=$value")
        done < <(sed -n '/^\[libfuzzer\]/,/^\[/p' "$KV5_ROOT/fuzz/$target.options")
    fi
    mkdir -p "$corpus"
    log=$dir/$target.log
    if (cd "$dir" && "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" "${options[@]}" \
            "$corpus" "${seeds[@]}") >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$target: ${runs:-?} inputs in ${seconds} s, no failure"
    else
        failed=1
        echo "FAILED $target (the input is in build-fuzz/artifacts/; the log ${log#"$KV5_ROOT"/} ends:)"
        tail -n 40 "$log" | cut -c1-"$(kv5_width)"
    fi
done
exit "$failed"
