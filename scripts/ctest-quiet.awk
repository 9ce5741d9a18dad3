# Reads CTest's output (ctest --progress --output-on-failure) and prints the
# short form of ./test.sh: one progress line, rewritten in place when `tty`
# is 1; the name, result and output of each test that did not pass or skip;
# then CTest's summary. When `width` is above 0, no line is wider: the
# progress line is cut, the others are wrapped. CTest's whole output goes to the file `logfile`.
#   awk -v logfile=FILE -v width=N -v tty=0|1 -f scripts/ctest-quiet.awk

# The longest head of text that fits in `width` bytes, never ending inside a
# character of several bytes.
function head(text,    part) {
    if (width <= 0 || length(text) <= width)
        return text
    part = substr(text, 1, width)
    if (substr(text, width + 1, 1) ~ /[\200-\277]/) {
        while (part ~ /[\200-\277]$/)
            part = substr(part, 1, length(part) - 1)
        sub(/[\300-\377]$/, "", part)
    }
    return part
}
function cut(text) {
    return head(text)
}
function clear_progress() {
    if (tty && shown) {
        printf "\r\033[K"
        shown = 0
    }
}
function say(text,    part) {
    clear_progress()
    gsub(/\t/, "        ", text)
    # A long line is wrapped, not cut: nothing of a failure is lost.
    do {
        part = head(text)
        print part
        text = substr(text, length(part) + 1)
    } while (text != "")
}

BEGIN { failing = 0; in_output = 0; in_summary = 0; failed = 0 }

{
    print > logfile
}

# " 12/975 Test  #12: name ....   Passed    0.10 sec", or "...***Failed".
match($0, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) {
    in_output = 0
    counts = substr($0, 1, RLENGTH)
    gsub(/[^0-9\/].*$|^ +/, "", counts)
    rest = substr($0, RLENGTH + 1)
    sub(/ +[0-9.]+ sec$/, "", rest)
    name = rest
    sub(/ \.+ *(\*\*\*)?[^.]*$/, "", name)
    result = substr(rest, length(name) + 1)
    sub(/^ \.+ *(\*\*\*)?/, "", result)
    if (result != "Passed" && result != "Skipped") {
        failed++
        say("FAILED " name " (" result ")")
        in_output = 1
    }
    if (tty) {
        split(counts, done, "/")
        progress = sprintf("  testing: %s of %s done%s", done[1], done[2],
                           failed ? sprintf(", %d failed", failed) : "")
        printf "\r\033[K%s", cut(progress)
        shown = 1
        fflush()
    }
    next
}

/^ +Start +[0-9]+: / { in_output = 0; next }

/^[0-9]+% tests passed/ { in_output = 0; in_summary = 1 }

in_summary { say($0); next }

in_output && $0 != "" { say("    " $0) }

END { clear_progress() }
