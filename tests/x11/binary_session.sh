#!/bin/sh
# Runs inside the X server of binary_test.sh.
set -eu
bin=$1
tmp=$2
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }

"$bin" >"$tmp/out.txt" 2>&1 &
pid=$!

wid=""
for _ in $(seq 1 300); do
    wid=$(xdotool search --onlyvisible --name '^Tandrel$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$tmp/out.txt")"
    sleep 0.1
done
[ -n "$wid" ] || fail "no main window titled Tandrel"
echo "found main window $wid: $(xdotool getwindowname "$wid")"

settings="$XDG_CONFIG_HOME/Korvath's programs/Tandrel.conf"
[ ! -e "$settings" ] || fail "settings written before exit"

# File > Exit from the keyboard: Alt+F opens the menu, x is Exit's access key.
# A loaded machine may be slow to open the menu, so try a few times.
for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
    sleep 0.3
    xdotool key --clearmodifiers alt+f
    sleep 0.7
    xdotool key x
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break 2
        sleep 0.1
    done
    xdotool key Escape Escape 2>/dev/null || true
done
if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end after File > Exit"
fi
wait "$pid" || fail "exit status $? ($(cat "$tmp/out.txt"))"

[ -f "$settings" ] || fail "no settings file at $settings"
for pair in ResizeWidth=640 ResizeHeight=480 ResizeLockAspect=1 ResizeWindowOnZoom=1; do
    grep -qx "$pair" "$settings" || fail "settings lack $pair: $(cat "$settings")"
done
grep -qx '\[Settings\]' "$settings" || fail "no [Settings] section"
echo "PASS: settings written at exit"
cat "$settings"
