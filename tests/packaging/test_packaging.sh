#!/usr/bin/env bash
# Checks of what `cmake --install` and `cpack -G DEB` produce.
#   test_packaging.sh <check> <build dir> <scratch dir> [cpack]
# <check>: files (the installed file list), desktop (desktop-file-validate),
# metainfo (appstreamcli validate), deb (the package's files, dependencies,
# and that its kv5 runs). Exit 77 (skipped) when a validator is not installed.
set -euo pipefail
check=$1 build=$2 scratch=$3 cpack=${4:-cpack}
here=$(cd "$(dirname "$0")" && pwd)
id=cz.kv5emulator.Kv5Emulator

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (Debian package $2)"; exit 77; }; }

# The sorted list of files (not folders) under $1, relative to it.
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

compare_list() { # <what> <actual list file>
    if ! diff -u <(LC_ALL=C sort "$here/installed_files.txt") "$2"; then
        fail "$1 differs from tests/packaging/installed_files.txt (- expected, + found)"
    fi
}

rm -rf "$scratch"
mkdir -p "$scratch"
install_into() { cmake --install "$build" --prefix "$1" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install failed"; }; }

case $check in
files)
    install_into "$scratch/prefix"
    files_under "$scratch/prefix" >"$scratch/files.txt"
    compare_list "the installed file list" "$scratch/files.txt"
    for p in bin/Kv5_emulator bin/kv5; do
        [ -x "$scratch/prefix/$p" ] || fail "$p is not executable"
    done
    for page in Kv5_emulator kv5; do
        gzip -t "$scratch/prefix/share/man/man1/$page.1.gz" || fail "$page.1.gz is not a gzip file"
        zcat "$scratch/prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH " || fail "$page.1.gz has no .TH line"
    done
    ;;
desktop)
    need desktop-file-validate desktop-file-utils
    install_into "$scratch/prefix"
    f=$scratch/prefix/share/applications/$id.desktop
    out=$(desktop-file-validate "$f" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate reports: $out"
    grep -qx "StartupWMClass=Kv5_emulator" "$f" || fail "StartupWMClass is not Kv5_emulator"
    grep -qx "Icon=$id" "$f" || fail "Icon is not $id"
    grep -qx "Exec=Kv5_emulator --user-memory" "$f" || fail "Exec does not start Kv5_emulator --user-memory"
    ;;
metainfo)
    need appstreamcli appstream
    install_into "$scratch/prefix"
    f=$scratch/prefix/share/metainfo/$id.metainfo.xml
    appstreamcli validate --no-net "$f" || fail "appstreamcli validate failed on $f"
    grep -q "<id>$id</id>" "$f" || fail "the metainfo's id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$f" || fail "no launchable $id.desktop"
    version=$("$scratch/prefix/bin/kv5" --version | awk '{print $2}')
    grep -q "<release version=\"$version\"" "$f" || fail "no release entry for version $version"
    ;;
deb)
    need dpkg-shlibdeps dpkg-dev
    "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 \
        || { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
    debs=("$scratch"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
    deb=${debs[0]}
    dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/files.txt"
    compare_list "the package's file list" "$scratch/files.txt"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libgif7 qt6-qpa-plugins; do
        [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends lacks $p"
    done
    dpkg -x "$deb" "$scratch/root"
    out=$("$scratch/root/usr/bin/kv5" --version) || fail "the packaged kv5 --version failed"
    [[ $out == "kv5 "* ]] || fail "the packaged kv5 --version printed: $out"
    out=$("$scratch/root/usr/bin/Kv5_emulator" --version) || fail "the packaged Kv5_emulator --version failed"
    [[ $out == "Kv5_emulator "* ]] || fail "the packaged Kv5_emulator --version printed: $out"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "OK: $check"
