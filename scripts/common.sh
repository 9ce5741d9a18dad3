#!/usr/bin/env bash
# Shared by run.sh, test.sh and scripts/: install what is missing, configure,
# build. Sourced, not run.
# shellcheck disable=SC2034 # the lists are read by the scripts that source it

KV5_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel jobs of the build and of ctest; KV5_JOBS=N sets fewer on a shared machine.
KV5_JOBS=${KV5_JOBS:-$(nproc)}

# The Debian packages the build needs, and the ones each command adds.
KV5_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev libcsv-dev qt6-websockets-dev libboost-dev libgif-dev libical-dev libyaml-cpp-dev libmosquitto-dev zlib1g-dev pybind11-dev python3-dev"
KV5_RUN_PACKAGES="qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core"
KV5_TEST_PACKAGES="mosquitto python3-paho-mqtt python3-icalendar python3-yaml libgtest-dev libbenchmark-dev xvfb chromium librsvg2-bin openbox dbus at-spi2-core python3-pyatspi python3 python3-pytest python3-numpy"
# The validators of the installed files and the package tools; a test that
# needs one that cannot be installed says so and is skipped.
KV5_CHECK_PACKAGES="desktop-file-utils appstream dpkg-dev file lintian devscripts shellcheck mandoc"
# The fuzz targets' compiler and its libFuzzer (scripts/fuzz.sh).
KV5_FUZZ_PACKAGES="clang libclang-rt-14-dev"
# Under CI (CI set, and not "false") the builds treat warnings as errors.
KV5_CI_OPTIONS=()
if [ -n "${CI:-}" ] && [ "${CI:-}" != false ]; then
    KV5_CI_OPTIONS=(-DKV5_WERROR=ON)
fi

# The terminal's width, 80 when it is not a terminal.
kv5_width() {
    local cols
    cols=$( { [ -t 1 ] || [ -t 2 ]; } && tput cols 2>/dev/null) || cols=80
    echo "${cols:-80}"
}

# kv5_ensure_packages <list>...: each argument a package or a list of them.
kv5_ensure_packages() {
    local missing=() wanted=() p
    read -ra wanted <<<"$*"
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}" | fold -s -w "$(kv5_width)"
        export DEBIAN_FRONTEND=noninteractive
        if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
            echo "error: could not install ${missing[*]}" >&2
            return 1
        fi
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}

# The browser tests' driver: Node.js with npm (Debian's, unless a Node.js
# that brings its own npm is there already), then the driver that
# tests/frontend/web/browser/package-lock.json pins, installed into <build dir>/browser-driver
# whenever the lock file changes.
kv5_ensure_browser_driver() {
    kv5_ensure_npm_lock "$KV5_ROOT/tests/frontend/web/browser" "$1/browser-driver" "the browser tests' driver"
}

# The MCP tests' client: the official MCP SDK that
# tests/frontend/mcp/client/package-lock.json pins, into <build dir>/mcp-client.
kv5_ensure_mcp_client() {
    kv5_ensure_npm_lock "$KV5_ROOT/tests/frontend/mcp/client" "$1/mcp-client" "the MCP tests' client"
}

# kv5_ensure_npm_lock <folder of package.json and package-lock.json> <install dir> <what>:
# npm ci of exactly the lock file's packages, again whenever it changes.
kv5_ensure_npm_lock() {
    local src=$1 dir=$2 what=$3
    command -v npm >/dev/null 2>&1 || kv5_ensure_packages nodejs npm || return 1
    if [ -d "$dir/node_modules" ] && cmp -s "$src/package-lock.json" "$dir/package-lock.json"; then
        return 0
    fi
    echo "Installing $what (${src#"$KV5_ROOT"/}/package-lock.json) into ${dir#"$KV5_ROOT"/}/"
    if ! { mkdir -p "$dir" && cp "$src/package.json" "$src/package-lock.json" "$dir/" \
               && (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >npm.log 2>&1); }; then
        echo "error: npm ci failed; its log is $dir/npm.log" >&2
        cat "$dir/npm.log" >&2
        return 1
    fi
}

# kv5_build <build dir> [cmake options...]: configures and builds, with every
# line of both in <build dir>/build.log. The terminal gets one line of
# progress; a failure prints the whole log.
kv5_build() {
    local dir=$1; shift
    local log=$dir/build.log
    mkdir -p "$dir"
    echo "Building in ${dir#"$KV5_ROOT"/}/ (log: ${log#"$KV5_ROOT"/})"
    if { cmake -G Ninja -S "$KV5_ROOT" -B "$dir" "$@" && cmake --build "$dir" --parallel "$KV5_JOBS"; } 2>&1 \
           | kv5_progress "$log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then
        return 0
    fi
    echo "error: the build failed; its log ($log) follows." >&2
    cat "$log" >&2
    echo "error: the build failed; the log above is also in $log" >&2
    return 1
}

# Copies its input to the log file $1; on a terminal it shows Ninja's step
# counter ("[12/170]") on one line that it rewrites.
kv5_progress() {
    local log=$1 line
    if [ ! -t 1 ]; then
        cat >"$log"
        return
    fi
    : >"$log"
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        [[ $line =~ ^\[([0-9]+/[0-9]+)\] ]] && printf '\r  building: step %s ' "${BASH_REMATCH[1]}"
    done
    printf '\r\033[K'
}
