#!/bin/sh
# Starts the real binary in a real X server and drives it like a user, from
# outside, with keys and clicks: open, zoom, resize, undo, redo, save, close,
# linked views, a difference window, transparency shown, exit.
# usage: user_session_test.sh TANDREL_BINARY TANDREL_IMG_BINARY
# TANDREL_KEEP=DIR keeps the screenshots there; QT_SCALE_FACTOR=2 makes the screen dense.
set -eu
bin=$1
img=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
# Not exec: the trap has to outlive the X server to remove the folder.
status=0
xvfb-run -a -s "-screen 0 1280x800x24" "$here/user_session.sh" "$bin" "$img" "$tmp" || status=$?
exit "$status"
