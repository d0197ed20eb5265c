#!/usr/bin/env bash
# kbdhost on a terminal, as scripts/demo runs it: under a pseudo-terminal
# (script), twice. Each line whole, LF only, no console escape sequences, the
# key events after the session is open, and the same bytes both times.
#   terminal_test.sh BUILD_DIR
set -uo pipefail
export KT_BUILD_DIR=$1
source "$(dirname "$0")/../../../scripts/lib.sh"
command -v script >/dev/null || { echo "SKIPPED: no script(1) to make a pseudo-terminal"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The pseudo-terminal's own LF to CRLF mapping is turned off, so that the
# bytes kept are the bytes the host wrote.
for n in 1 2; do
    # script(1) runs the command with $SHELL, which may be a shell without "source" (dash).
    (cd "$work" && WINEPATH= SHELL=$BASH script -qec "stty -onlcr; source '$kt_root/scripts/lib.sh'; kt_wine_run '$kt_build/demo/bin/kbdhost.exe'" \
        /dev/null >"$work/run$n.out" </dev/null)
    rc=$?
    [ $rc -eq 0 ] || fail "run $n ended with $rc: $(head -c 2000 "$work/run$n.out")"
done
out=$work/run1.out
! grep -q $'\e' "$out" || fail "console escape sequences on the terminal: $(grep -c $'\e' "$out") lines"
! grep -q $'\r' "$out" || fail "CR in the output"
cmp -s "$out" "$work/run2.out" || fail "two runs differ: $(diff "$out" "$work/run2.out" | head -20)"
line() { grep -n -m1 -F -x -- "$1" "$out" | cut -d: -f1; }
previous=0
for expected in "  Init: the session is open" "Typing (the port's own script)" \
                "  port      make  1       code 0x004F value 0x00" "  generator key 0x0603 -> <Enter>" \
                "  typed: 12.00" "Text that came out:" "  Ab  [Enter]"; do
    n=$(line "$expected")
    [ -n "$n" ] || fail "no line '$expected' in: $(cat "$out")"
    [ "$n" -gt "$previous" ] || fail "'$expected' (line $n) comes before the line before it (line $previous)"
    previous=$n
done
echo "passed: $(wc -l <"$out") lines, the same in both runs"
