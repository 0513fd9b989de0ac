#!/usr/bin/env bash
# ctest's way into Wine: runs a Windows test program under Wine, as `wine-run.sh WINE PROGRAM ARGS`.
# Under heavy parallel load Wine now and then fails to start a program at all: it ends at once
# with an error code and prints nothing. Such a start is tried once more, and said so. A program
# that ran always prints something (GoogleTest does), so its own failures are reported as they are.
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
    "$wine" "$@" >"$out" 2>"$err"
    rc=$?
    if [[ $rc -eq 0 || -s $out || -s $err || $attempt -eq 2 ]]; then
        cat "$out"
        cat "$err" >&2
        exit $rc
    fi
    echo "wine-run: Wine ended with code $rc without a word before the program ran; once more" >&2
done
