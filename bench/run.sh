#!/usr/bin/env bash
# Builds the benchmarks in Release, makes the test photo once and prints every figure.
# BENCH_BUILD_DIR overrides the build folder (default build/bench in the source tree).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build/bench}
data=$build/data
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

for tool in cjpeg djpeg; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian package libjpeg-turbo-progs)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_SANITIZE=OFF \
    -DTANDREL_TESTS=OFF -DTANDREL_BENCH=ON >/dev/null
ninja -C "$build" make_photo repaint_bench jpeg_bench jpeg_memory open_bench zoom_bench undo_bench >/dev/null

mkdir -p "$data"
photo=$data/photo-6000x4000.jpg
if [[ ! -s $photo ]]; then
    "$build/bench/make_photo" "$data/photo.ppm" 6000 4000
    cjpeg -quality 90 -outfile "$photo" "$data/photo.ppm"
    rm -f "$data/photo.ppm"
fi
many=$data/open200
if [[ ! -s $many/img-199.jpg ]]; then
    mkdir -p "$many"
    "$build/bench/make_photo" "$data/small.ppm" 1000 750
    cjpeg -quality 90 -outfile "$many/img-000.jpg" "$data/small.ppm"
    rm -f "$data/small.ppm"
    for i in $(seq -w 1 199); do cp "$many/img-000.jpg" "$many/img-$i.jpg"; done
fi
echo "Test photo: $photo ($(( $(stat -c %s "$photo") / 1024 )) KiB, cjpeg -quality 90)"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo
"$build/bench/repaint_bench" "$photo"
echo
"$build/bench/jpeg_bench" "$photo"
echo
"$build/bench/jpeg_memory" "$photo"
echo
"$build/bench/open_bench" "$many"
echo
# A 1920 x 1080 screen for the offscreen platform, so the maximised window is that large.
screen=$data/screen-1920x1080.json
cat >"$screen" <<'JSON'
{ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
if [[ $QT_QPA_PLATFORM == offscreen ]]; then
    QT_QPA_PLATFORM="offscreen:configfile=$screen" "$build/bench/zoom_bench" "$photo"
else
    "$build/bench/zoom_bench" "$photo"
fi
echo
"$build/bench/undo_bench"
