#!/usr/bin/env bash
# Live keyboard test: xdotool types on a virtual X display; the keys go through the port's hook, the driver's
# relay and the generator, whose output must land in the window of `kbdhost run --live`.
#
#   live_test.sh DEMO_BIN WORK_DIR     exit 0 passed, 1 failed, 77 skipped
# Starts its own Xvfb and its own wineserver (its own prefix in WORK_DIR) and stops both;
# long-lived children get no handle on the caller's output. Artefacts in WORK_DIR/artefacts:
# live.png (or live.xwd) of the window with a key down, host.out, xdotool.log.
set -u
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; status=1; }

for tool in Xvfb xdotool wine wineserver; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs xvfb and xdotool as root)"
done
mkdir -p "$2"
demo=$(cd "$1" && pwd)
work=$(cd "$2" && pwd)
[ -f "$demo/kbdhost.exe" ] || { echo "FAILED: no $demo/kbdhost.exe"; exit 1; }

art="$work/artefacts"
run="$work/run"
rm -rf "$art" "$run"
mkdir -p "$art" "$run"
cp -r "$demo" "$run/bin"

export WINEPREFIX="$work/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
host_pid=
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    wineserver -k >/dev/null 2>&1 </dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$run/display" >"$run/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { echo "FAILED: Xvfb did not start: $(cat "$run/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -1 "$run/display")"
echo "display $DISPLAY"

# The prefix once (kept in WORK_DIR), then a server for this run, detached from our output.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 </dev/null
    wineserver -w >/dev/null 2>&1 </dev/null
fi
wineserver -p >/dev/null 2>&1 </dev/null

wine "$run/bin/kbdhost.exe" run --live --trace --seconds 90 >"$art/host.out" 2>"$run/host.err" </dev/null &
host_pid=$!
win=
for _ in $(seq 150); do
    win=$(xdotool search --onlyvisible --name "kbdhost live" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.2
done
[ -n "$win" ] || { echo "FAILED: the live window did not appear"; cat "$art/host.out" "$run/host.err"; exit 1; }
xdotool windowfocus --sync "$win"
sleep 0.5

# The keypad digits, Insert as the double zero, the decimal point, the four arithmetic keys and the
# keypad Enter (both mapped in KEYLINE.INI); then 5 held down for the picture, and Return.
status=0
{
    xdotool key --delay 80 KP_1 KP_2 KP_3 KP_4 KP_5 KP_6 KP_7 KP_8 KP_9 KP_0 Insert KP_Decimal \
        KP_Add KP_Subtract KP_Multiply KP_Divide KP_Enter
    sleep 0.3
    xdotool keydown KP_5
    sleep 0.25
    xwd -id "$win" -silent >"$art/live.xwd" 2>/dev/null || xwd -root -silent >"$art/live.xwd" 2>/dev/null
    xdotool keyup KP_5
    sleep 0.1
    xdotool key Return
    sleep 0.5
} >"$art/xdotool.log" 2>&1
# Its Close button ends the run (client coordinates of the button's middle).
xdotool mousemove --window "$win" 459 357 click 1 >>"$art/xdotool.log" 2>&1
for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$host_pid" 2>/dev/null; then
    fail "the window did not close on its Close button"
    kill "$host_pid" 2>/dev/null
fi
wait "$host_pid" 2>/dev/null
host_rc=$?
host_pid=

if [ -s "$art/live.xwd" ] && command -v xwdtopnm >/dev/null && command -v pnmtopng >/dev/null; then
    xwdtopnm "$art/live.xwd" 2>/dev/null | pnmtopng >"$art/live.png" 2>/dev/null && rm -f "$art/live.xwd"
fi
[ -s "$art/live.png" ] || [ -s "$art/live.xwd" ] || echo "note: no screenshot (xwd from x11-apps is not installed)"

# The relay saw each key go down and come up, in order (other events, such as the
# Num Lock that xdotool presses around keypad keys, may come between).
expected="4F 50 51 4B 4C 4D 47 48 49 52 5252 53 4E 4A 37 E035 1C 4C 1C"
relayed=$(grep -o 'driver    KeyEvent(handle 0x[0-9A-F]*, code 0x[0-9A-F]*, value 0x0[01])' "$art/host.out" |
          sed 's/.*code 0x0*\([0-9A-F]*\), value 0x0\(.\))/\1:\2/' | tr '\n' ' ')
rest=" $relayed"
for code in $expected; do
    for half in 0 1; do
        case "$rest" in
            *" $code:$half "*) rest=" ${rest#* $code:$half }" ;;
            *) fail "the relay did not pass on $( [ $half = 0 ] && echo make || echo break ) of 0x$code in order" ;;
        esac
    done
done
echo "relayed: $relayed"

# The generator's output reached the window: the host prints what its text field held.
window=$(tr -d '\r' <"$art/host.out" | sed -n '/^Text in the window:/,$p')
want=$'Text in the window:\n  123456789000.+-*/  [Enter]\n  5  [Enter]'
[ "$window" = "$want" ] || fail "the window's text is not the typed keys:"$'\n'"$window"
[ $host_rc -eq 0 ] || fail "kbdhost ended with $host_rc: $(cat "$run/host.err")"

echo "--- kbdhost"
cat "$art/host.out"
[ $status -eq 0 ] && echo "PASSED: every key relayed; the window holds the generator's text; picture in $art"
exit $status
