#!/usr/bin/env python3
"""Runs the examples of a Markdown document and compares what they print with
what the document shows.

An example is a fenced block right after an HTML comment:

    <!-- example -->           commands and their output: a line "$ COMMAND"
                               (continued by a trailing backslash) runs
                               COMMAND with sh, the lines after it up to the
                               next "$ " line are its standard output and
                               error, and a line "..." stands for any lines
    <!-- example status=N -->  the same, each command ending with status N
    <!-- example file=NAME --> the block is written to NAME, for the
                               commands of later blocks

The blocks of one document run in order in one scratch folder that holds a
copy of examples/, build/kv5 and build/Kv5_emulator; kv5 and Kv5_emulator are
also on PATH. The document's relative links must name files that exist, and
README.md, the page a new user reads first, stays within one page.

usage: check_examples.py DOCUMENT SOURCE_DIR KV5 KV5_EMULATOR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

README_MAX_LINES = 200
MARKER = re.compile(r"^<!-- example(?: (status|file)=(\S+))? -->$")
LINK = re.compile(r"\]\(([^)#\s]+)(?:#[^)]*)?\)")


def examples(lines):
    """Yields (line number, kind, argument, block lines) for each marked block."""
    i = 0
    while i < len(lines):
        match = MARKER.match(lines[i])
        if not match:
            i += 1
            continue
        start = i + 1
        if start >= len(lines) or not lines[start].startswith("```"):
            raise SystemExit(f"line {i + 1}: an example marker is not followed by a fenced block")
        end = start + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        if end == len(lines):
            raise SystemExit(f"line {start + 1}: the example's block is not closed")
        yield start + 1, match.group(1) or "status", match.group(2) or "0", lines[start + 1:end]
        i = end + 1


def commands(block, first_line):
    """Splits a block into (line number, command, expected output lines)."""
    result = []
    i = 0
    while i < len(block):
        if not block[i].startswith("$ "):
            raise SystemExit(f"line {first_line + i + 1}: output before any command: {block[i]!r}")
        number = first_line + i + 1
        command = block[i][2:]
        while command.endswith("\\") and i + 1 < len(block):
            i += 1
            command = command[:-1] + "\n" + block[i]
        i += 1
        expected = []
        while i < len(block) and not block[i].startswith("$ "):
            expected.append(block[i])
            i += 1
        result.append((number, command, expected))
    return result


def matches(expected, actual):
    """Whether the lines match, "..." standing for any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def scratch_folder(source, kv5, emulator):
    folder = tempfile.mkdtemp(prefix="kv5-doc-examples-")
    shutil.copytree(os.path.join(source, "examples"), os.path.join(folder, "examples"))
    os.mkdir(os.path.join(folder, "build"))
    for program in (kv5, emulator):
        os.symlink(program, os.path.join(folder, "build", os.path.basename(program)))
    return folder


def check_links(path, lines):
    errors = []
    base = os.path.dirname(path)
    for number, line in enumerate(lines, 1):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            if not os.path.exists(os.path.join(base, target)):
                errors.append(f"{path}:{number}: the link to {target} names no file")
    return errors


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__.strip().splitlines()[-1])
    path, source, kv5, emulator = (os.path.abspath(a) for a in sys.argv[1:])
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    errors = check_links(path, lines)
    if os.path.basename(path) == "README.md" and len(lines) > README_MAX_LINES:
        errors.append(f"{path}: {len(lines)} lines; the README fits on a page, "
                      f"at most {README_MAX_LINES} lines: move detail to docs/")
    folder = scratch_folder(source, kv5, emulator)
    env = dict(os.environ, PATH=os.path.join(folder, "build") + os.pathsep + os.environ["PATH"],
               TZ="UTC", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    try:
        for first_line, kind, argument, block in examples(lines):
            if kind == "file":
                with open(os.path.join(folder, argument), "w", encoding="utf-8") as f:
                    f.write("\n".join(block) + "\n")
                continue
            for number, command, expected in commands(block, first_line):
                done = subprocess.run(["sh", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                actual = done.stdout.decode("utf-8", "replace").split("\n")
                if actual and actual[-1] == "":
                    actual.pop()
                if done.returncode != int(argument):
                    errors.append(f"{path}:{number}: `{command}` ended with status {done.returncode}, "
                                  f"the text says {argument}; it printed:\n" + "\n".join(actual))
                elif not matches(expected, actual):
                    errors.append(f"{path}:{number}: `{command}` printed what the text does not show.\n"
                                  "The text shows:\n" + "\n".join(expected) +
                                  "\nIt printed:\n" + "\n".join(actual))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
