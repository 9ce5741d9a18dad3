#!/usr/bin/env bash
# Linters of the shell scripts and the man pages; exit 77 (skipped) when the
# linter is not installed.
#   test_lint.sh shellcheck <source dir>      every shell script, followed into
#                                             what it sources
#   test_lint.sh man <man page>...            mandoc -T lint, style included
set -euo pipefail
check=$1
shift
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (Debian package $2)"; exit 77; }; }
case $check in
shellcheck)
    need shellcheck shellcheck
    cd "$1"
    mapfile -t scripts < <({ ls run.sh test.sh .ci/run; find scripts tests -name '*.sh'; } | LC_ALL=C sort)
    shellcheck -x "${scripts[@]}"
    ;;
man)
    need mandoc mandoc
    messages=$(mandoc -T lint -W style "$@" 2>&1) || true
    if [ -n "$messages" ]; then
        echo "$messages"
        exit 1
    fi
    ;;
*)
    echo "usage: test_lint.sh shellcheck <source dir> | man <man page>..." >&2
    exit 2
    ;;
esac
