#!/bin/sh
# Starts the real binary in a real X server, finds its main window "Tandrel",
# ends it through File > Exit, and checks the settings it wrote; then, under a
# window manager, starts it with an image larger than the screen.
# usage: binary_test.sh TANDREL_BINARY
set -eu
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$here/binary_session.sh" "$bin" "$tmp"
xvfb-run -a -s "-screen 0 1280x800x24" "$here/startup_fit_session.sh" "$bin" "$tmp"
