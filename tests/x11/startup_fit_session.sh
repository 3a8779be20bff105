#!/bin/sh
# Runs inside the X server of binary_test.sh, with a window manager, which
# maximises the main window after it shows and so shrinks it by its caption.
# An image larger than the screen, named on the command line, must end up in a
# window that lies inside the main window's area for windows, with a gap of that
# area's background to the right and below it, and no scroll bar of that area.
set -eu
bin=$1
tmp=$2
patience=60
pid=""
wm=""
shot="$tmp/startup_fit.ppm"
fail() {
    echo "FAIL: $*"
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    cat "$tmp/fit_out.txt" 2>/dev/null || true
    exit 1
}
alive() { kill -0 "$pid" 2>/dev/null; }
. "$(dirname "$0")/await.sh"
for tool in openbox xprop xdotool xwininfo xwd xwdtopnm ppmmake pnmtopng pamcut pamdepth pnmtoplainpnm; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/setup"; exit 1; }
done

openbox >"$tmp/wm.txt" 2>&1 &
wm=$!
pid=$wm
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
await "the window manager" wm_running

# A colour nothing else on the screen has.
ppmmake rgb:1e/3c/c8 4000 3000 | pnmtopng >"$tmp/big.png"
"$bin" "$tmp/big.png" >"$tmp/fit_out.txt" 2>&1 &
pid=$!

wid=""
main_window() {
    wid=$(xdotool search --onlyvisible --name '^Tandrel - big.png$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ]
}
await "the main window" main_window
# Where the main window is once maximised: smaller than the screen by its caption.
geometry() {
    set -- $(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
    X=$1 Y=$2 W=$3 H=$4
    [ "$Y" -gt 0 ]
}
await "the window manager to maximise the main window" geometry
echo "main window $wid at $X,$Y ${W}x$H"

# pixels X Y N 1|0: N pixels from (X, Y) rightwards (1) or downwards (0), one "R G B" a line.
pixels() {
    if [ "$4" = 1 ]; then set -- "$1" "$2" "$3" 1; else set -- "$1" "$2" 1 "$3"; fi
    pamcut -left "$1" -top "$2" -width "$3" -height "$4" "$shot" | pnmtoplainpnm |
        awk '{ for (i = 1; i <= NF; i++) { t++; if (t <= 4) continue; v = v " " $i; if ((t - 5) % 3 == 2) { print substr(v, 2); v = "" } } }'
}
image="30 60 200"
# The lowest row of the image at the main window's middle column.
image_bottom() {
    xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$shot"
    mid=$((X + W / 2))
    bottom=$(pixels "$mid" "$Y" "$H" 0 | awk -v c="$image" '$0 == c { b = NR - 1 } END { print b + 0 }')
    [ "$bottom" -gt 0 ]
}
# The program settles after the maximising; a gap of the background below and
# right of the window tells that it has (or, failing, shows what it settled at).
background=""
settled() {
    image_bottom || return 1
    right=$(pixels $((X + W - 2)) $((Y + H / 2)) 2 1 | sort -u)
    [ "$(echo "$right" | wc -l)" = 1 ] || return 1
    # Between the image and the bottom of the main window: the view's scroll bar,
    # the window's border, the gap, the status bar.
    pixels "$mid" $((Y + bottom + 1)) $((H - bottom - 1)) 0 | grep -qx "$right" || return 1
    background=$right
}
end=$(($(date +%s) + patience / 2))
until settled; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    [ "$(date +%s)" -lt "$end" ] || break
    sleep 0.3
done

# The area's background, seen once the image's window is closed: File > Close.
cp "$shot" "$tmp/with_image.ppm"
closed() { xdotool search --onlyvisible --name '^Tandrel$' 2>/dev/null | grep -qx "$wid"; }
for _ in 1 2 3 4 5; do
    xdotool windowfocus "$wid" 2>/dev/null || true
    sleep 0.3
    xdotool key --clearmodifiers alt+f
    sleep 0.7
    xdotool key c
    sleep 0.7
    closed && break
    xdotool key Escape Escape 2>/dev/null || true
done
closed || fail "File > Close did not close the image"
xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$shot"
bg=$(pixels $((X + W / 2)) $((Y + H / 2)) 1 1)
[ "$bg" != "$image" ] || fail "the image is still drawn after File > Close"
echo "the area's background is $bg"
cp "$tmp/with_image.ppm" "$shot"
[ "$background" = "$bg" ] ||
    fail "the image's window reaches the main window's right edge or bottom (right edge shows $(pixels $((X + W - 2)) $((Y + H / 2)) 2 1 | sort -u | tr '\n' ';'), background $bg)"
echo "PASS: an image larger than the screen, opened at start-up, fits inside the maximised main window"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
kill "$wm" 2>/dev/null || true
