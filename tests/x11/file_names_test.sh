#!/bin/sh
# Starts the real binary in a real X server with a file whose name is not UTF-8
# (the byte 0xE9) and checks that it opens: the main window's title shows the
# name with U+FFFD. A second start with another such name hands it over the
# session bus to the first, which opens it too.
# usage: file_names_test.sh TANDREL_BINARY
set -eu
bin=$1
for tool in dbus-run-session xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/setup"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
# 2 x 1 plain PPMs, which Qt's plugins read.
first=$(printf 'caf\351.ppm')
second=$(printf 'th\351.ppm')
for name in "$first" "$second"; do
    printf 'P3\n2 1\n255\n255 0 0 0 0 255\n' >"$tmp/$name"
done
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    set -eu
    bin=$1 tmp=$2 first=$3 second=$4
    fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; cat "$tmp/out.txt"; exit 1; }
    # await TITLE: a visible window of that title comes while the program runs.
    await() {
        for _ in $(seq 1 300); do
            for wid in $(xdotool search --onlyvisible --name "^Tandrel" 2>/dev/null || true); do
                [ "$(xdotool getwindowname "$wid" 2>/dev/null || true)" = "$1" ] && { echo "PASS: a window titled $1"; return 0; }
            done
            kill -0 "$pid" 2>/dev/null || fail "the program ended early"
            sleep 0.1
        done
        fail "no window titled $1; windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr "\n" "|")"
    }
    cd "$tmp"
    "$bin" "$first" >"$tmp/out.txt" 2>&1 &
    pid=$!
    await "$(printf "Tandrel - caf\357\277\275.ppm")"
    "$bin" "$second" >"$tmp/out2.txt" 2>&1 || fail "the second start failed: $(cat "$tmp/out2.txt")"
    await "$(printf "Tandrel - th\357\277\275.ppm")"
    kill "$pid"
    wait "$pid" || true
' sh "$bin" "$tmp" "$first" "$second"
