# Shared by run.sh and test.sh: install what is missing, configure, build.
# Sourced, not run.

KV5_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The Debian packages the build needs, and the ones each command adds.
KV5_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev xvfb"
KV5_RUN_PACKAGES="qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core"

kv5_ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
            || { echo "error: could not install ${missing[*]}" >&2; return 1; }
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}

# kv5_build <build dir> [cmake options...]
kv5_build() {
    local dir=$1; shift
    cmake -G Ninja -S "$KV5_ROOT" -B "$dir" "$@" >/dev/null || return 1
    cmake --build "$dir" --parallel "$(nproc)" || return 1
}
