#!/usr/bin/env bash
# Checks of what `cmake --install --strip` and `cpack -G DEB` produce.
#   test_packaging.sh <check> <build dir> <scratch dir> [cpack]
# <check>: files (the installed file list, stripped programs, man pages,
# the copyright file, the examples), desktop (desktop-file-validate),
# metainfo (appstreamcli validate), deb (the package's files, fields,
# changelog and dependencies, and that its programs run), lintian (lintian
# accepts the package at error and warning level), hardening
# (hardening-check on its programs). Exit 77 (skipped) when a validator is
# not installed.
set -euo pipefail
check=$1 build=$2 scratch=$3 cpack=${4:-cpack}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
id=cz.kv5emulator.Kv5Emulator

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (Debian package $2)"; exit 77; }; }

# The sorted list of files (not folders) under $1, relative to it.
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

compare_list() { # <what> <expected list file> <actual list file>
    if ! diff -u <(LC_ALL=C sort "$2") "$3"; then
        fail "$1 differs from tests/packaging/installed_files.txt (- expected, + found)"
    fi
}

# The files that only the package carries, besides what `cmake --install` installs.
deb_only_files() { printf '%s\n' share/doc/kv5-emulator/changelog.Debian.gz share/lintian/overrides/kv5-emulator; }

rm -rf "$scratch"
mkdir -p "$scratch"
install_into() {
    cmake --install "$build" --prefix "$1" --strip >"$scratch/install.log" \
        || { cat "$scratch/install.log"; fail "cmake --install --strip failed"; }
}

# Makes the package in $scratch and sets $deb to it.
make_deb() {
    need dpkg-shlibdeps dpkg-dev
    "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 \
        || { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
    local debs=("$scratch"/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single .deb: ${debs[*]}"; fi
    deb=${debs[0]}
}

# A program stripped as Debian strips it: no symbol table, no debug
# information, no compiler notes.
check_stripped() {
    local sections s
    sections=$(readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p') || fail "readelf cannot read $1"
    [ -n "$sections" ] || fail "readelf lists no sections of $1"
    for s in .symtab .debug_info .comment .note; do
        if grep -qxF -- "$s" <<<"$sections"; then fail "$1 has the section $s: it is not stripped"; fi
    done
}

case $check in
files)
    install_into "$scratch/prefix"
    files_under "$scratch/prefix" >"$scratch/files.txt"
    compare_list "the installed file list" "$here/installed_files.txt" "$scratch/files.txt"
    for p in bin/Kv5_emulator bin/kv5; do
        [ -x "$scratch/prefix/$p" ] || fail "$p is not executable"
        check_stripped "$scratch/prefix/$p"
    done
    for page in man1/Kv5_emulator.1 man1/kv5.1 man5/kv5-memory.5 man5/kv5-state.5; do
        gzip -t "$scratch/prefix/share/man/$page.gz" || fail "$page.gz is not a gzip file"
        zcat "$scratch/prefix/share/man/$page.gz" | grep -q "^\.TH " || fail "$page.gz has no .TH line"
    done
    # kv5(1) leads to the page of the document formats.
    zcat "$scratch/prefix/share/man/man1/kv5.1.gz" | grep -q '^\.BR kv5-memory (5)' \
        || fail "kv5(1) does not refer to kv5-memory(5)"
    # The licence, as a machine-readable Debian copyright file with LICENSE's terms.
    c=$scratch/prefix/share/doc/kv5-emulator/copyright
    head -1 "$c" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "the copyright file is not in the machine-readable format"
    grep -qx 'License: Expat' "$c" || fail "the copyright file does not name the Expat (MIT) licence"
    holder=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")
    [ "$holder" = "2026 The Kv5_emulator developers" ] || fail "LICENSE names the holder \"$holder\""
    grep -qxF "Copyright: $holder" "$c" || fail "the copyright file lacks \"Copyright: $holder\""
    terms=$(sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE")
    [ -n "$terms" ] || fail "LICENSE has no MIT terms"
    [ "$(sed -n '/^License: Expat$/,$p' "$c" | tail -n +2 | sed 's/^ //; s/^\.$//')" = "$terms" ] \
        || fail "the copyright file's terms differ from LICENSE"
    # The examples, as they are in the source.
    for f in "$root"/examples/*.kv5 "$root"/examples/*.json; do
        cmp -s "$f" "$scratch/prefix/share/doc/kv5-emulator/examples/${f##*/}" \
            || fail "the example ${f##*/} is not installed as it is"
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
    grep -q '<url type="homepage">https://[^<]*</url>' "$f" || fail "no homepage"
    grep -q '<update_contact>[^<@]*@[^<]*</update_contact>' "$f" || fail "no update contact"
    head -n 2 "$f" | grep -q '<!-- Copyright [^>]* -->' || fail "no copyright comment at the top"
    version=$("$scratch/prefix/bin/kv5" --version | awk '{print $2}')
    grep -q "<release version=\"$version\"" "$f" || fail "no release entry for version $version"
    ;;
deb)
    make_deb
    dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/files.txt"
    (cat "$here/installed_files.txt"; deb_only_files) >"$scratch/expected.txt"
    compare_list "the package's file list (with its own files)" "$scratch/expected.txt" "$scratch/files.txt"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libgif7 qt6-qpa-plugins; do
        [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends lacks $p"
    done
    # The Maintainer is the configured one: a name and an address at a mail
    # domain (lintian refuses localhost and the like).
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    echo "Maintainer: $maintainer"
    configured=$(sed -n 's/^KV5_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
    [ "$maintainer" = "$configured" ] || fail "Maintainer is \"$maintainer\", not the configured \"$configured\""
    address='^[^<>@]+ <[A-Za-z0-9._+-]+@[a-z0-9-]+(\.[a-z0-9-]+)*\.[a-z]{2,}>$'
    [[ $maintainer =~ $address ]] || fail "Maintainer \"$maintainer\" is not \"Name <address@domain>\""
    case $maintainer in
        *@localhost\> | *.localhost\> | *.invalid\> | *.local\> | *.localdomain\> | *.example\> | *.test\>)
            fail "Maintainer \"$maintainer\" has no real mail domain" ;;
    esac
    dpkg -x "$deb" "$scratch/root"
    # Debian's changelog of this version, signed by the maintainer.
    changelog=$(zcat "$scratch/root/usr/share/doc/kv5-emulator/changelog.Debian.gz") \
        || fail "changelog.Debian.gz is not a gzip file"
    version=$(dpkg-deb -f "$deb" Version)
    [[ $(head -1 <<<"$changelog") == "kv5-emulator ($version) "* ]] || fail "the changelog does not start with $version"
    grep -qF -- " -- $maintainer  " <<<"$changelog" || fail "the changelog is not signed by $maintainer"
    for p in Kv5_emulator kv5; do
        check_stripped "$scratch/root/usr/bin/$p"
        out=$("$scratch/root/usr/bin/$p" --version) || fail "the packaged $p --version failed"
        [[ $out == "$p "* ]] || fail "the packaged $p --version printed: $out"
    done
    # The packaged Python module, from Debian's python3 path, shows B1 after a press.
    check_stripped "$scratch/root/usr/lib/python3/dist-packages/kv5/_kv5.cpython-311-x86_64-linux-gnu.so"
    out=$(cd "$scratch" && PYTHONPATH="$scratch/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
        'import kv5; u = kv5.Unit(); u.press(1); u.wait("1s"); print(u.rows[1])') || fail "the packaged kv5 module failed"
    [[ $out == *"RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY"* ]] || fail "the packaged kv5 module showed: $out"
    ;;
lintian)
    need lintian lintian
    make_deb
    # Every tag is shown, the informational and pedantic ones too; errors and
    # warnings fail the check.
    lintian --fail-on error,warning --info --pedantic --display-info "$deb" || fail "lintian rejects the package (above)"
    ;;
hardening)
    need hardening-check devscripts
    make_deb
    dpkg -x "$deb" "$scratch/root"
    # Control-flow marks survive the link only when the C library's start
    # files carry them too (Debian 12's do not); where they do, they are required.
    options=()
    readelf -n "$(c++ -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'IBT' || options+=(--nocfprotection)
    hardening-check "${options[@]}" "$scratch/root/usr/bin/Kv5_emulator" "$scratch/root/usr/bin/kv5" \
        || fail "hardening-check finds a protection missing (above)"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "OK: $check"
