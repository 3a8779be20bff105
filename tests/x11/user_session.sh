#!/bin/sh
# Runs inside the X server of user_session_test.sh. Everything goes through
# keys and clicks; what the program did is read off screenshots and files.
set -eu
bin=$1
img=$2
tmp=$3
pics="$tmp/pictures"
orig="$tmp/originals"
shots="$tmp/shots"
check="$tmp/check"
mkdir -p "$pics" "$orig" "$shots" "$check" "$tmp/saved"
settings="$XDG_CONFIG_HOME/Korvath's programs/Tandrel.conf"
keep=${TANDREL_KEEP:-}
# The most any one wait may take: an instrumented build on a slow, loaded machine.
patience=60
pid=""
wid=""

for tool in xdotool xwd xwdtopnm pngtopnm pnmtopng pamcut pamfile pnmtoplainpnm ppmtobmp cjpeg od; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/setup"; exit 1; }
done

keep_shots() {
    [ -n "$keep" ] || return 0
    mkdir -p "$keep"
    for f in "$shots"/*.ppm; do
        [ -e "$f" ] && pnmtopng "$f" >"$keep/$(basename "$f" .ppm).png" 2>/dev/null
    done
    return 0
}

windows() {
    xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do
        echo "  $w $(xdotool getwindowname "$w" 2>/dev/null)"
    done
}

fail() {
    echo "FAIL: $*"
    echo "--- visible windows:"
    windows
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    echo "--- program output:"
    cat "$tmp/out.txt" 2>/dev/null || true
    if [ -f "$settings" ]; then
        echo "--- settings:"
        cat "$settings"
    fi
    if [ -n "$keep" ]; then
        keep_shots
        echo "screenshots kept in $keep"
    else
        echo "(TANDREL_KEEP=DIR keeps the screenshots)"
    fi
    exit 1
}

alive() { kill -0 "$pid" 2>/dev/null; }

. "$(dirname "$0")/await.sh"

key() { xdotool key --clearmodifiers "$@"; }
type_text() { xdotool type --clearmodifiers --delay 40 "$1"; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
title() { xdotool getwindowname "$wid" 2>/dev/null || true; }
title_is() { [ "$(title)" = "$1" ]; }

# A top-level window other than the main one; message boxes are titled like it.
dialog() { xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$wid" | head -1 || true; }
no_dialog() { [ -z "$(dialog "$1")" ]; }
gone() { ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }

# With no window manager the focus stays wherever it was put, so it is put back
# on the main window whenever a dialog has gone.
main_focused() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && return 0
    xdotool windowfocus "$wid" 2>/dev/null || true
    return 1
}
focus_main() {
    await "the keyboard focus on the main window" main_focused
    sleep 0.3
}
dialog_focused() {
    box=$(dialog "$1")
    [ -n "$box" ] || return 1
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && return 0
    xdotool windowfocus "$box" 2>/dev/null || true
    return 1
}

# open_dialog TITLE KEYS [MENU_ITEM_KEYS]: presses KEYS on the main window (then
# the menu item's keys after the menu has had time to open) and waits for the
# dialog TITLE to have the focus, in $box. A slow machine may miss the first
# key, so it tries again.
open_dialog() {
    for attempt in 1 2 3; do
        focus_main
        key $2
        if [ $# -gt 2 ]; then
            sleep 0.7
            key $3
        fi
        end=$(($(date +%s) + patience / 3))
        while [ "$(date +%s)" -lt "$end" ]; do
            if dialog_focused "$1"; then
                sleep 0.3
                return 0
            fi
            alive || fail "the program ended after $2 ${3:-}"
            sleep 0.2
        done
        echo "no dialog \"$1\" after $2 ${3:-} (attempt $attempt)"
        key Escape Escape
    done
    fail "$2 ${3:-} showed no dialog titled $1"
}

a_colours="210 30 60  30 150 90  60 70 220  230 200 20"
b_colours="20 210 220  200 40 210  250 140 10  120 20 130"
c_colours="190 50 40  50 190 60  40 60 190  210 210 50"

# Four solid quadrants, top left, top right, bottom left, bottom right, as plain PPM.
quadrants() {
    awk -v w="$1" -v h="$2" -v c="$3" 'BEGIN {
        split(c, v, " ")
        printf "P3\n%d %d\n255\n", w, h
        for (y = 0; y < h; y++) {
            for (x = 0; x < w; x++) {
                q = (y >= h / 2) * 2 + (x >= w / 2)
                printf "%d %d %d\n", v[3 * q + 1], v[3 * q + 2], v[3 * q + 3]
            }
        }
    }'
}

# Reads a plain PPM screenshot. images holds groups "NAME W H" and four colours,
# one group per image; for each it prints "NAME ok|bad LEFT TOP RIGHT BOTTOM why":
# the extent of the rows and columns holding at least `min` pixels of its
# colours, which must be W x H with the quadrants in their places. With each=1
# it prints each quadrant's own extent instead, "NAME Q LEFT TOP RIGHT BOTTOM".
boxes_awk='
BEGIN {
    groups = split(images, group, ";")
    for (g = 1; g <= groups; g++) {
        split(group[g], f, " ")
        name[g] = f[1]; W[g] = f[2]; H[g] = f[3]
        for (q = 0; q < 4; q++) {
            r = f[4 + 3 * q]; gr = f[5 + 3 * q]; b = f[6 + 3 * q]
            for (dr = -tol; dr <= tol; dr++)
                for (dg = -tol; dg <= tol; dg++)
                    for (db = -tol; db <= tol; db++)
                        near[(r + dr) * 65536 + (gr + dg) * 256 + b + db] = 4 * (g - 1) + q + 1
        }
    }
}
{
    for (i = 1; i <= NF; i++) {
        t++
        if (t <= 4) { if (t == 2) w = $i; if (t == 3) h = $i; continue }
        c = (t - 5) % 3
        if (c == 0) r = $i
        else if (c == 1) gr = $i
        else {
            v = r * 65536 + gr * 256 + $i
            if (v in near) {
                k = near[v]; p = (t - 5 - c) / 3
                n[k]++; rows[k, int(p / w)]++; cols[k, p % w]++
            }
        }
    }
}
END {
    for (g = 1; g <= groups; g++) {
        L = w; T = h; R = -1; B = -1; why = ""
        for (q = 1; q <= 4; q++) {
            k = 4 * (g - 1) + q
            l[q] = w; tp[q] = h; rt[q] = -1; bt[q] = -1
            for (y = 0; y < h; y++) if ((k, y) in rows && rows[k, y] >= min) { if (y < tp[q]) tp[q] = y; bt[q] = y }
            for (x = 0; x < w; x++) if ((k, x) in cols && cols[k, x] >= min) { if (x < l[q]) l[q] = x; rt[q] = x }
            if (l[q] < L) L = l[q]; if (tp[q] < T) T = tp[q]
            if (rt[q] > R) R = rt[q]; if (bt[q] > B) B = bt[q]
            if (each) print name[g], q, l[q], tp[q], rt[q], bt[q]
            if (n[k] + 0 < 0.85 * int(W[g] / 2) * int(H[g] / 2)) why = why " quadrant " q " has " (n[k] + 0) " pixels;"
        }
        if (each) continue
        if (R - L + 1 != W[g] || B - T + 1 != H[g])
            why = why " drawn " (R - L + 1) "x" (B - T + 1) ", not " W[g] "x" H[g] ";"
        if (l[1] != L || tp[1] != T || rt[2] != R || tp[2] != T || l[3] != L || bt[3] != B || rt[4] != R || bt[4] != B)
            why = why " quadrants out of place;"
        print name[g], (why == "" ? "ok" : "bad"), L, T, R, B, why
    }
}'

shoot() { xwd -root -silent | xwdtopnm 2>/dev/null >"$shots/$1.ppm"; }

# strip SHOT X Y N 1|0: N pixels from (X, Y) rightwards (1) or downwards (0), one "R G B" a line.
strip() {
    if [ "$5" = 1 ]; then set -- "$1" "$2" "$3" "$4" 1; else set -- "$1" "$2" "$3" 1 "$4"; fi
    pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$shots/$1.ppm" | pnmtoplainpnm |
        tail -n +4 | tr -s ' \n' '  ' | xargs -n 3 echo
}

# A window sized to its image has its frame right after the image, then the
# empty background of the main window within a few pixels (more on a dense
# screen, QT_SCALE_FACTOR); a larger window would show its white view background first.
edge=$((8 * ${QT_SCALE_FACTOR:-1}))
edge_fits() {
    pixels=$(strip "$@")
    first=$(echo "$pixels" | head -1)
    [ "$first" != "255 255 255" ] && echo "$pixels" | grep -qx "$background"
}

# expect_shot SHOT NAME:WxH[@X,Y]...: screenshots until every image named is
# drawn at W x H (with its top left at X, Y when given), then sets NAME_L,
# NAME_T, NAME_R and NAME_B to where it is.
expect_shot() {
    shot=$1
    shift
    wants="$*"
    images=""
    for want in $wants; do
        name=${want%%:*}
        size=${want#*:}
        size=${size%@*}
        eval "colours=\$${name}_colours"
        images="$images${images:+;}$name ${size%x*} ${size#*x} $colours"
    done
    end=$(($(date +%s) + patience))
    while :; do
        shoot "$shot"
        pnmtoplainpnm "$shots/$shot.ppm" 2>/dev/null |
            awk -v tol=6 -v min=8 -v images="$images" "$boxes_awk" >"$shots/$shot.txt" || true
        good=1
        for want in $wants; do
            set -- $(grep "^${want%%:*} " "$shots/$shot.txt" || echo "- bad")
            [ "$2" = ok ] || good=0
            case $want in
                *@*) [ "$3,$4" = "${want#*@}" ] || good=0 ;;
            esac
        done
        [ "$good" = 1 ] && break
        alive || fail "the program ended before screenshot $shot"
        [ "$(date +%s)" -lt "$end" ] ||
            fail "screenshot $shot never showed $wants; it has: $(cat "$shots/$shot.txt")"
        sleep 0.5
    done
    while read -r name _ left top right bottom _; do
        eval "${name}_L=$left ${name}_T=$top ${name}_R=$right ${name}_B=$bottom"
    done <"$shots/$shot.txt"
}

# The editable zoom box, empty while no image is open: the widest run of
# white, at least 10 rows tall, in the bars at the top.
find_zoom_box() {
    shoot start
    set -- $(pamcut -top 0 -height 100 "$shots/start.ppm" 2>/dev/null | pnmtoplainpnm 2>/dev/null | awk '
        function stop(end) { if (run >= 30) { k = (end - run) " " run; rows[k]++; ys[k] += y } run = 0 }
        { for (i = 1; i <= NF; i++) {
            t++
            if (t <= 4) { if (t == 2) w = $i; continue }
            c = (t - 5) % 3
            if (c == 0) r = $i
            else if (c == 1) g = $i
            else {
                p = (t - 5 - c) / 3
                x = p % w
                if (x == 0) { stop(w); y = int(p / w) }
                if (r == 255 && g == 255 && $i == 255) run++
                else stop(x)
            }
        } }
        END {
            stop(w)
            for (k in rows) if (rows[k] >= 10) { split(k, f, " "); if (f[2] > best) { best = f[2]; at = f[1] + int(f[2] / 2) " " int(ys[k] / rows[k]) } }
            if (best) print at, best
        }')
    [ $# = 3 ] && [ "$3" -le 200 ] || return 1
    zoom_x=$1
    zoom_y=$2
}

# Bit depth 8, colour type 3 in the PNG header.
palette8() { [ "$(od -An -tu1 -j24 -N2 "$1" | tr -s ' ')" = " 8 3" ]; }

# The fixtures: a 24-bit BMP, an 8-bit palette PNG and a JPEG, each of four
# colours no other pixel on the screen has.
{
    quadrants 160 120 "$a_colours" | ppmtobmp -bpp=24 >"$pics/a.bmp" 2>/dev/null &&
        quadrants 200 100 "$b_colours" | ppmtobmp -bpp=8 >"$tmp/b8.bmp" 2>/dev/null &&
        "$img" convert "$tmp/b8.bmp" "$pics/b.png" &&
        quadrants 320 240 "$c_colours" | cjpeg -quality 100 -sample 1x1 >"$pics/c.jpg"
} || fail "could not make the test images"
palette8 "$pics/b.png" || fail "the test image b.png is not an 8-bit palette PNG"
cp "$pics"/* "$orig/"

# Started in the pictures' folder, where the open dialog starts.
(cd "$pics" && exec "$bin") >"$tmp/out.txt" 2>&1 &
pid=$!

main_window() {
    wid=$(xdotool search --onlyvisible --name '^Tandrel$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ]
}
await "the main window titled Tandrel" main_window
echo "main window $wid"
await "the zoom box to be drawn" find_zoom_box
echo "zoom box at $zoom_x,$zoom_y"

# File > Open, three files in one selection.
open_dialog '^Open$' alt+f o
type_text '"a.bmp" "b.png" "c.jpg"'
key Return
await "the open dialog to close" no_dialog '^Open$'
await "the last image opened to be the active one" title_is "Tandrel - c.jpg"
expect_shot opened a:160x120 b:200x100 c:320x240
background=$(strip opened 1270 700 1 1)
for name in a b c; do
    eval "x=\$(((${name}_L + ${name}_R) / 2)) y=\$((${name}_B + 1))"
    edge_fits opened "$x" "$y" "$edge" 0 || fail "the window of $name is taller than its image (screenshot opened)"
done
edge_fits opened $((c_R + 1)) $(((c_T + c_B) / 2)) "$edge" 1 || fail "the window of c is wider than its image"
top_left="$c_L,$c_T"
echo "PASS: three images open, each in a window fitted to it"

# View > Toolbar and Status Bar while an image's frame, which has no bars, comes
# first on the commands' route: drawn enabled and checked while their bars show.
# The open menu is the program's one window besides the main one.
scale=${QT_SCALE_FACTOR:-1}
# For the text items of a plain PPM menu, top to bottom: its first and last row
# and whether a dark check mark stands left of its text, in the first fifth of
# its width or its first `marks` columns. Text in the disabled grey, an empty
# check box and the highlight's blue are all lighter than dark.
items_awk='
{
    for (i = 1; i <= NF; i++) {
        t++
        if (t <= 4) { if (t == 2) w = $i; if (t == 3) h = $i; continue }
        c = (t - 5) % 3
        if (c == 0) r = $i
        else if (c == 1) g = $i
        else if (r + g + $i < 330) {
            p = (t - 5 - c) / 3; x = p % w; y = int(p / w)
            if (x >= w / 4) text[y]++
            else if (x < (marks ? marks : w / 5)) mark[y]++
        }
    }
}
END {
    n = 0
    for (y = 0; y <= h; y++)
        if (y in text) {
            # An access key underline a row or two below its text is that item still.
            if (n && y - bottom[n] <= 3 * scale) bottom[n] = y
            else { n++; top[n] = y; bottom[n] = y }
        }
    for (k = 1; k <= n; k++) {
        m = 0
        for (y = top[k] - 4 * scale; y <= bottom[k] + 4 * scale; y++) if (y in mark) m = 1
        print top[k], bottom[k], m, h
    }
}'
popup() {
    menu=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$wid" | head -1 || true)
    [ -n "$menu" ]
}
# view_menu SHOT TOOLBAR STATUS [TRANSPARENCY]: opens View with its keys and expects
# its last three items, Toolbar, Status Bar and Show Transparency, drawn in dark
# text, with a check mark where 1.
view_menu() {
    focus_main
    key alt+v
    await "the View menu to open" popup
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    shoot "$1"
    # The check boxes end well before the text, some 27 pixels in (twice that when dense).
    pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" "$shots/$1.ppm" | pnmtoplainpnm |
        awk -v scale="$scale" -v marks=$((24 * scale)) "$items_awk" >"$shots/$1.txt"
    set -- "$1" "$2" "$3" "${4:-0}" $(tail -3 "$shots/$1.txt" | tr '\n' ' ')
    # The last item in dark text must be the menu's last: Show Transparency, enabled.
    [ $# = 16 ] && [ "${14}" -ge $((${16} - ${16} / 8)) ] ||
        fail "View > Toolbar, Status Bar and Show Transparency are not drawn enabled (screenshot $1: $(tr '\n' ';' <"$shots/$1.txt"))"
    [ "$7 ${11} ${15}" = "$2 $3 $4" ] ||
        fail "View > Toolbar, Status Bar and Show Transparency have check marks $7 ${11} ${15}, not $2 $3 $4 (screenshot $1)"
}
# The pure yellow of the toolbar's Open button, in the rows above the images.
bar_yellow() {
    shoot "$1"
    pamcut -top 0 -height "$a_T" "$shots/$1.ppm" | pnmtoplainpnm |
        awk '{ for (i = 1; i <= NF; i++) { t++; if (t <= 4) continue; v[(t - 5) % 3] = $i
               if ((t - 5) % 3 == 2 && v[0] == 255 && v[1] == 255 && v[2] == 0) n++ } } END { print n + 0 }'
}
toolbar_hidden() { [ "$(bar_yellow toolbar_hidden)" = 0 ]; }
toolbar_shown() { [ "$(bar_yellow toolbar_shown)" -gt 0 ]; }
toolbar_shown || fail "no toolbar in the screenshot toolbar_shown"
view_menu view_menu 1 1
key t
await "View > Toolbar to hide the toolbar" toolbar_hidden
view_menu view_menu_hidden 0 1
key t
await "View > Toolbar to show the toolbar again" toolbar_shown
echo "PASS: View > Toolbar and Status Bar enabled, checked while shown; Toolbar hides and shows its bar"

# Zoom in, in, out: 100% -> 150% -> 200% -> 150%, the window refitted each time.
# An image narrower than a window's caption (its buttons; twice as wide on a
# dense screen) leaves the window wider than it, so only its height can fit.
narrowest=$((120 * ${QT_SCALE_FACTOR:-1}))
fitted() {
    { [ $((c_R - c_L + 1)) -lt "$narrowest" ] || edge_fits "$1" $((c_R + 1)) $(((c_T + c_B) / 2)) "$edge" 1; } &&
        edge_fits "$1" $(((c_L + c_R) / 2)) $((c_B + 1)) "$edge" 0 ||
        fail "after $2 the window of c does not fit its image (screenshot $1)"
}
focus_main
key plus
expect_shot zoom150 "c:480x360@$top_left"
fitted zoom150 "Zoom in"
key plus
expect_shot zoom200 "c:640x480@$top_left"
fitted zoom200 "a second Zoom in"
key minus
expect_shot zoom150b "c:480x360@$top_left"
fitted zoom150b "Zoom out"
echo "PASS: zoom in, in, out"

# 50 typed into the zoom box takes effect when the box loses the focus, here to
# a click into the image; Return before it changes nothing, and the box must not
# complete "50" from its list (to "500%").
click "$zoom_x" "$zoom_y"
key ctrl+a
type_text 50
key Return
click $((c_L + 20)) $((c_T + 20))
expect_shot zoom50 "c:160x120@$top_left"
fitted zoom50 "typing 50 into the zoom box"
echo "PASS: 50% typed into the zoom box"

# Edit > Resize: a width of 250 with the ratio locked gives 250 x 188 (187.5 rounded).
open_dialog '^Resize image$' shift+r
key alt+w ctrl+a
type_text 250
key Return
await "the resize dialog to close" no_dialog '^Resize image$'
expect_shot resized "c:125x94@$top_left"
echo "PASS: resized to 250 x 188, drawn at 50%"

focus_main
key ctrl+z
expect_shot undone "c:160x120@$top_left"
key alt+e
sleep 0.7
key r
expect_shot redone "c:125x94@$top_left"
echo "PASS: undo, then Edit > Redo"

saved="$tmp/saved/c-250.png"
open_dialog '^Save As$' alt+f a
key ctrl+a
type_text "$saved"
key Return
await "the save dialog to close" no_dialog '^Save As$'
await "the window to take the saved name" title_is "Tandrel - c-250.png"
[ -s "$saved" ] || fail "Save As wrote nothing at $saved"
echo "PASS: saved as $saved"

# The second image, resized from its height this time, and left unsaved.
click $(((b_L + b_R) / 2)) $(((b_T + b_B) / 2))
await "b.png to become the active image" title_is "Tandrel - b.png"
open_dialog '^Resize image$' shift+r
key alt+h ctrl+a
type_text 50
key Return
await "the resize dialog to close" no_dialog '^Resize image$'
expect_shot resized_b "b:100x50@$b_L,$b_T"
echo "PASS: b.png resized to 100 x 50"

# Window > Close all images asks about b.png alone; Yes saves it in place.
# The item has no access key; the menu opens on Cascade, four above it.
open_dialog '^Tandrel$' alt+w "Down Down Down Down Return"
title_is "Tandrel - b.png" || fail "the question came with $(title) active, not b.png"
key alt+y
await "the question to go" gone "$box"
closed_or_asked() { title_is Tandrel || [ -n "$(dialog '^Tandrel$')" ]; }
await "all images to close" closed_or_asked
no_dialog '^Tandrel$' || fail "a second question came after saving b.png; only b.png was changed"
title_is Tandrel || fail "images are still open: $(title)"
echo "PASS: Close all images asked once and saved b.png"

# Link Views over two images of different sizes, d 400 x 300 and e 300 x 200.
d_colours="170 80 30  90 20 170  20 180 150  240 120 200"
e_colours="60 200 110  220 160 40  130 40 90  10 90 250"
{
    quadrants 400 300 "$d_colours" | ppmtobmp -bpp=24 >"$pics/d.bmp" 2>/dev/null &&
        quadrants 300 200 "$e_colours" | ppmtobmp -bpp=24 >"$pics/e.bmp" 2>/dev/null
} || fail "could not make the test images d and e"
for name in d.bmp e.bmp; do
    open_dialog '^Open$' alt+f o
    type_text "$name"
    key Return
    await "the open dialog to close" no_dialog '^Open$'
    await "$name to be the active image" title_is "Tandrel - $name"
done
# The pointer keeps off the views, whose pixel under it the linked ones would mark.
xdotool mousemove --sync "$zoom_x" "$zoom_y"

# window_menu [SHOT MARK]: opens Window with its keys; with SHOT, expects Link Views,
# the item above Difference and the two windows' entries, with a check mark where MARK
# is 1. The menu is narrow: its text starts within a fifth of its width.
window_menu() {
    focus_main
    key alt+w
    await "the Window menu to open" popup
    sleep 0.5
    [ $# = 2 ] || return 0
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    shoot "$1"
    pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" "$shots/$1.ppm" | pnmtoplainpnm |
        awk -v scale="$scale" -v marks=$((24 * scale)) "$items_awk" >"$shots/$1.txt"
    set -- "$1" "$2" $(tail -4 "$shots/$1.txt" | head -1)
    [ $# = 6 ] && [ "$5" = "$2" ] ||
        fail "Window > Link Views has not check mark $2 (screenshot $1: $(tr '\n' ';' <"$shots/$1.txt"))"
}
window_menu window_menu 0
key l
focus_main
key plus plus plus
window_menu
key s
# Tiling leaves d active; e comes back by its entry in the list.
window_menu
key 2
await "e.bmp to be the active image again" title_is "Tandrel - e.bmp"

# At 300% with the windows side by side, Ctrl+End takes e to its bottom-right
# corner: its right and bottom halves show whole, 450 and 300 pixels, and d, at
# the same zoom and the same image pixel at its top left, has its quadrants'
# corner (200, 150) 150 pixels further right and down in its view than e has its
# (150, 100).
near() { [ $(($1 - $2)) -le 1 ] && [ $(($2 - $1)) -le 1 ]; }
views_linked() {
    shoot linked
    pnmtoplainpnm "$shots/linked.ppm" 2>/dev/null |
        awk -v tol=6 -v min=8 -v each=1 -v images="d 400 300 $d_colours;e 300 200 $e_colours" \
            "$boxes_awk" >"$shots/linked.txt" && [ "$(wc -l <"$shots/linked.txt")" = 8 ] || return 1
    eval "$(awk '{ printf "%s%s_L=%d %s%s_T=%d %s%s_R=%d %s%s_B=%d\n", $1, $2, $3, $1, $2, $4, $1, $2, $5, $1, $2, $6 }' \
        "$shots/linked.txt")"
    seen="e's right half $((e2_R - e2_L + 1)) wide, bottom half $((e3_B - e3_T + 1)) tall;"
    seen="$seen corners at +$((e2_L - e1_L)),+$((e3_T - e1_T)) in e, +$((d2_L - d1_L)),+$((d3_T - d1_T)) in d"
    near $((e2_R - e2_L + 1)) 450 && near $((e3_B - e3_T + 1)) 300 &&
        [ $((e2_L - e1_L)) -gt 0 ] && [ $((e2_L - e1_L)) -lt 440 ] &&
        near $((d2_L - d1_L - e2_L + e1_L)) 150 && near $((d3_T - d1_T - e3_T + e1_T)) 150 && return 0
    [ "$seen" = "${last_seen:-}" ] || echo "  linked views so far: $seen (screenshot linked)"
    last_seen=$seen
    return 1
}
key ctrl+End
await "both views to show the same region at 300% after Ctrl+End" views_linked
echo "PASS: Link Views ticked; zoom and Ctrl+End in e.bmp took d.bmp to the same zoom and top-left pixel"

# Window > Difference of e and d, the one active before it, saved as a PNG.
window_menu window_menu_linked 1
key d
await "the difference window to be the active one" title_is "Tandrel - Difference 1"
difference="$tmp/saved/difference.png"
open_dialog '^Save As$' alt+f a
key ctrl+a
type_text "$difference"
key Return
await "the save dialog to close" no_dialog '^Save As$'
await "the difference window to take the saved name" title_is "Tandrel - difference.png"
[ -s "$difference" ] || fail "Save As wrote nothing at $difference"
echo "PASS: Window > Difference opened Difference 1, saved as $difference"

# View > Show Transparency over t.png, whose right half is clear: unchecked, its
# stored colours show; checked, the grey checkerboard shows through there.
t_colours="200 60 60  60 200 60  60 60 200  200 200 60"
{
    awk 'BEGIN { printf "P2\n200 100\n255\n"; for (y = 0; y < 100; y++) for (x = 0; x < 200; x++) print (x < 100 ? 255 : 0) }' \
        >"$tmp/mask.pgm" &&
        quadrants 200 100 "$t_colours" | pnmtopng -alpha="$tmp/mask.pgm" >"$pics/t.png" 2>/dev/null
} || fail "could not make the test image t.png"
# Alone, so that it opens in sight; nothing open is changed, so no question comes.
focus_main
key alt+w
sleep 0.7
key Down Down Down Down Return
await "Close all images to close d, e and the difference" title_is Tandrel
open_dialog '^Open$' alt+f o
type_text t.png
key Return
await "the open dialog to close" no_dialog '^Open$'
await "t.png to be the active image" title_is "Tandrel - t.png"
expect_shot transparency_off t:200x100
# count_grey SHOT V: pixels of grey V within t's right half.
count_grey() {
    pamcut -left $(((t_L + t_R) / 2 + 2)) -top "$t_T" -width $(((t_R - t_L) / 2 - 3)) -height $((t_B - t_T + 1)) \
        "$shots/$1.ppm" | pnmtoplainpnm | awk -v v="$2" '{ for (i = 1; i <= NF; i++) { t++; if (t <= 4) continue
            c[(t - 5) % 3] = $i; if ((t - 5) % 3 == 2 && c[0] == v && c[1] == v && c[2] == v) n++ } } END { print n + 0 }'
}
checkerboard() {
    shoot transparency_on
    light=$(count_grey transparency_on 153)
    dark=$(count_grey transparency_on 102)
    [ "$light" -gt 2000 ] && [ "$dark" -gt 2000 ]
}
view_menu view_menu_transparency 1 1 0
key r
await "View > Show Transparency to draw t.png's clear half over a checkerboard" checkerboard
view_menu view_menu_transparency_on 1 1 1
key Escape
echo "PASS: View > Show Transparency checked: t.png's clear half shows the checkerboard ($light light, $dark dark pixels)"

# File > Exit, tried again while the window stays. The process outlives its
# window a while, the sanitizers' checks at exit being slow.
tries=0
end=$(($(date +%s) + patience))
while alive; do
    if [ "$tries" -lt 5 ] && ! gone "$wid"; then
        tries=$((tries + 1))
        xdotool windowfocus "$wid" 2>/dev/null || true
        sleep 0.3
        key alt+f
        sleep 0.7
        key x
        for _ in $(seq 1 50); do
            alive && ! gone "$wid" || break
            sleep 0.1
        done
        gone "$wid" || key Escape Escape
    fi
    [ "$(date +%s)" -lt "$end" ] || fail "the program did not end after File > Exit"
    sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status"
echo "PASS: File > Exit, status 0"

# The files, read by netpbm's decoder.
decode() { pngtopnm "$1" >"$2" 2>/dev/null || fail "$1 is no PNG netpbm can read"; }
at() { pamcut -left "$2" -top "$3" -width 1 -height 1 "$1" | pnmtoplainpnm | tail -n +4 | xargs; }
close_to() {
    set -- $1 $2
    [ $((($1 - $4) * ($1 - $4) <= 36 && ($2 - $5) * ($2 - $5) <= 36 && ($3 - $6) * ($3 - $6) <= 36)) = 1 ]
}
# check_saved FILE W H COLOURS exact|close SOURCE: FILE is W x H, shows COLOURS
# at its quadrants' centres and holds what tandrel-img resample, the path
# Edit > Resize takes, makes of SOURCE.
check_saved() {
    decode "$1" "$check/got.ppm"
    size=$(pamfile -size "$check/got.ppm")
    [ "$size" = "$2 $3" ] || fail "$1 is $size, not $2 $3"
    q=0
    for xy in "$(($2 / 4)) $(($3 / 4))" "$((3 * $2 / 4)) $(($3 / 4))" \
        "$(($2 / 4)) $((3 * $3 / 4))" "$((3 * $2 / 4)) $((3 * $3 / 4))"; do
        want=$(echo $4 | cut -d' ' -f$((3 * q + 1))-$((3 * q + 3)))
        got=$(at "$check/got.ppm" $xy)
        if [ "$5" = exact ]; then
            [ "$got" = "$want" ] || fail "$1 has $got at $xy, not $want"
        else
            close_to "$got" "$want" || fail "$1 has $got at $xy, far from $want"
        fi
        q=$((q + 1))
    done
    "$img" resample "$6" "$2" "$3" "$check/expected.png" || fail "tandrel-img resample $6 failed"
    decode "$check/expected.png" "$check/expected.ppm"
    cmp -s "$check/got.ppm" "$check/expected.ppm" || fail "$1 differs from $6 resampled to $2 x $3"
}

check_saved "$saved" 250 188 "$c_colours" close "$orig/c.jpg"
echo "PASS: $saved holds c.jpg resampled to 250 x 188"
check_saved "$pics/b.png" 100 50 "$b_colours" exact "$orig/b.png"
palette8 "$pics/b.png" || fail "b.png was not saved as an 8-bit palette PNG"
for f in a.bmp c.jpg; do
    cmp -s "$pics/$f" "$orig/$f" || fail "$f changed, though it was never saved"
done
echo "PASS: b.png saved over itself at 100 x 50, 8-bit palette; a.bmp and c.jpg untouched"

# The difference of d and e over their common 300 x 200: nine areas where their
# quadrants meet, each channel |d - e| scaled so the largest, over them all, is
# 255, rounded half up.
decode "$difference" "$check/difference.ppm"
size=$(pamfile -size "$check/difference.ppm")
[ "$size" = "300 200" ] || fail "$difference is $size, not 300 200"
awk -v d="$d_colours" -v e="$e_colours" 'BEGIN {
    split(d, D, " "); split(e, E, " "); split("75 175 250", X, " "); split("50 125 175", Y, " ")
    for (j = 1; j <= 3; j++) for (i = 1; i <= 3; i++) {
        p = 3 * ((Y[j] >= 150) * 2 + (X[i] >= 200)); q = 3 * ((Y[j] >= 100) * 2 + (X[i] >= 150))
        for (c = 1; c <= 3; c++) {
            v = D[p + c] - E[q + c]; v = v < 0 ? -v : v
            diff[i, j, c] = v; if (v > largest) largest = v
        }
    }
    for (j = 1; j <= 3; j++) for (i = 1; i <= 3; i++) {
        printf "%d %d", X[i], Y[j]
        for (c = 1; c <= 3; c++) printf " %d", int((510 * diff[i, j, c] + largest) / (2 * largest))
        printf "\n"
    }
}' >"$check/difference.txt"
while read -r x y want; do
    got=$(at "$check/difference.ppm" "$x" "$y")
    [ "$got" = "$want" ] || fail "$difference has $got at $x $y, not $want"
done <"$check/difference.txt"
echo "PASS: $difference holds the scaled difference of d.bmp and e.bmp over 300 x 200"

[ -f "$settings" ] || fail "no settings file at $settings"
grep -qx '\[Settings\]' "$settings" || fail "no [Settings] section"
for pair in ResizeWidth=100 ResizeHeight=50 ResizeLockAspect=1 ResizeWindowOnZoom=1 LinkViews=1 ShowTransparency=1; do
    grep -qx "$pair" "$settings" || fail "settings lack $pair"
done
echo "PASS: the last resize, Link Views and Show Transparency are remembered in the settings"
keep_shots
