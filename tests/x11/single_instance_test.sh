#!/bin/sh
# One instance per session, with the real binary in a real X server: a second start with two
# files hands both to the running instance and ends with status 0; without a session bus each
# start runs on its own.
# usage: single_instance_test.sh TANDREL_BINARY
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ "${2:-}" != inside ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    trap 'exit 1' INT TERM
    export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM
    for tool in dbus-run-session xvfb-run xdotool ppmmake pnmtopng; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/setup"; exit 1; }
    done
    status=0
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$bin" inside "$tmp" || status=$?
    exit "$status"
fi

tmp=$3
patience=60
pids=""

fail() {
    echo "FAIL: $*"
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    for f in "$tmp"/out*.txt; do
        [ -e "$f" ] && { echo "--- $f:"; cat "$f"; }
    done
    exit 1
}

. "$(dirname "$0")/await.sh"

main_windows() { xdotool search --onlyvisible --name '^Tandrel( - .*)?$' 2>/dev/null | wc -l; }
titled() { xdotool search --onlyvisible --name "^Tandrel - $1\$" >/dev/null 2>&1; }
count_is() { [ "$(main_windows)" -eq "$1" ]; }

for n in a b c; do
    ppmmake rgb:20/80/c0 40 30 | pnmtopng >"$tmp/$n.png" 2>/dev/null || fail "could not make $n.png"
done

# The first start owns the session's name.
(cd "$tmp" && exec "$bin" a.png) >"$tmp/out1.txt" 2>&1 &
first=$!
pids=$first
first_alive() { kill -0 "$first" 2>/dev/null || fail "the first instance has ended"; }
first_titled() { first_alive && titled "$1"; }
await "the first window" first_titled a.png

# A second start from another folder: relative names are its own folder's.
mkdir -p "$tmp/elsewhere"
mv "$tmp/b.png" "$tmp/c.png" "$tmp/elsewhere/"
start=$(date +%s%N)
status=0
(cd "$tmp/elsewhere" && exec timeout 30 "$bin" b.png c.png) >"$tmp/out2.txt" 2>&1 || status=$?
took=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || fail "the second start ended with status $status"
echo "second start handed over and ended in $took ms"
[ "$took" -le 2000 ] || fail "the second start took $took ms to hand over and end"
await "the running instance to show c.png" first_titled c.png
count_is 1 || fail "$(main_windows) main windows; the second start must not show one"
kill -0 "$first" 2>/dev/null || fail "the first instance has ended"
echo "PASS: a second start hands its files to the running instance"

kill "$first"
wait "$first" 2>/dev/null || true
pids=""
await "the first window to go" count_is 0

# Without a session bus every start is on its own.
(cd "$tmp" && DBUS_SESSION_BUS_ADDRESS= exec "$bin" a.png) >"$tmp/out3.txt" 2>&1 &
pids=$!
(cd "$tmp" && DBUS_SESSION_BUS_ADDRESS= exec "$bin" a.png) >"$tmp/out4.txt" 2>&1 &
pids="$pids $!"
await "two windows that run alone" count_is 2
for p in $pids; do kill "$p" 2>/dev/null || true; done
echo "PASS: without a session bus each start runs alone"
