#!/usr/bin/env bash
# Builds the benchmarks in Release, makes the test photo once and prints every figure.
# BENCH_BUILD_DIR overrides the build folder (default build/bench in the source tree).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build/bench}
data=$build/data
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

for tool in cjpeg djpeg; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian package libjpeg-turbo-progs; scripts/setup installs it)" >&2; exit 1; }
done

# The yardsticks (OpenCV, Pillow, ImageMagick) come from scripts/setup; a benchmark whose
# yardstick is missing is skipped with a word saying which package, and the rest still run.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_SANITIZE=OFF \
    -DTANDREL_TESTS=OFF -DTANDREL_BENCH=ON >/dev/null
ninja -C "$build" make_photo repaint_bench jpeg_bench pages_bench halftone_bench orientation_bench colour_bench jpeg_memory hostile_bench open_bench zoom_bench large_bench undo_bench \
    save_bench linked_bench background_bench giga_bench feh_bench tandrel-img >/dev/null
# CMake leaves resample_bench and difference_bench out when OpenCV is missing.
have_opencv=0
if ninja -C "$build" -t query resample_bench >/dev/null 2>&1; then
    ninja -C "$build" resample_bench difference_bench >/dev/null
    have_opencv=1
fi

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
# About 300 MB of PNG, 550 MiB decoded; a minute to make the first time. Image::Save writes it
# whole or not at all, so an interrupted run leaves no truncated file behind.
large=$data/photo-16000x12000.png
if [[ ! -s $large ]]; then
    "$build/bench/make_photo" "$data/large.ppm" 16000 12000
    "$build/tandrel-img" convert "$data/large.ppm" "$large"
    rm -f "$data/large.ppm"
fi
wide=$data/photo-12000x8400.jpg
if [[ ! -s $wide ]]; then
    "$build/bench/make_photo" "$data/wide.ppm" 12000 8400
    cjpeg -quality 90 -outfile "$wide" "$data/wide.ppm"
    rm -f "$data/wide.ppm"
fi
for size in 11547x8660 16000x12000; do
    if [[ ! -s $data/photo-$size.jpg ]]; then
        "$build/bench/make_photo" "$data/big.ppm" "${size%x*}" "${size#*x}"
        cjpeg -quality 90 -outfile "$data/photo-$size.jpg" "$data/big.ppm"
        rm -f "$data/big.ppm"
    fi
done
echo "Test photo: $photo ($(( $(stat -c %s "$photo") / 1024 )) KiB, cjpeg -quality 90)"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo
"$build/bench/repaint_bench" "$photo"
echo
"$build/bench/jpeg_bench" "$photo"
echo
"$build/bench/pages_bench" "$photo" "$data/photo-11547x8660.jpg" "$data/photo-16000x12000.jpg"
echo
# An Xvfb of its own, whatever QT_QPA_PLATFORM says.
"$build/bench/feh_bench" "$photo" "$data/photo-11547x8660.jpg" "$data/photo-16000x12000.jpg"
echo
"$build/bench/halftone_bench"
echo
"$build/bench/orientation_bench" "$photo"
echo
"$build/bench/colour_bench" "$photo"
echo
"$build/bench/jpeg_memory" "$photo"
echo
hostile=${TANDREL_TESTDATA:-$root/../shared/testdata}/hostile
if [[ -d $hostile ]]; then
    "$build/bench/hostile_bench" "$hostile"
else
    echo "hostile_bench skipped: no folder $hostile"
fi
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
if [[ $QT_QPA_PLATFORM == offscreen ]]; then
    QT_QPA_PLATFORM="offscreen:configfile=$screen" "$build/bench/large_bench" "$large" "$many"
else
    "$build/bench/large_bench" "$large" "$many"
fi
echo
if [[ $QT_QPA_PLATFORM == offscreen ]]; then
    QT_QPA_PLATFORM="offscreen:configfile=$screen" "$build/bench/linked_bench" "$photo"
else
    "$build/bench/linked_bench" "$photo"
fi
echo
"$build/bench/undo_bench"
echo
if [[ $QT_QPA_PLATFORM == offscreen ]]; then
    QT_QPA_PLATFORM="offscreen:configfile=$screen" "$build/bench/background_bench" "$large" "$wide"
else
    "$build/bench/background_bench" "$large" "$wide"
fi
echo
if [[ $have_opencv == 1 ]]; then
    # Pillow's BOX on the same photo, decoded by Pillow; its medians go beside ours in the table.
    # Debian's python3-pil is only seen by Debian's python3, which may not be first on PATH.
    pillow=$data/pillow-box.txt
    rm -f "$pillow"
    py=""
    for cand in python3 /usr/bin/python3; do
        if "$cand" -c 'from PIL import Image; Image.Resampling.BOX' 2>/dev/null; then py=$cand; break; fi
    done
    if [[ -n $py ]]; then
        "$py" - "$photo" "$pillow" <<'PY'
import statistics, sys, time
from PIL import Image

photo = Image.open(sys.argv[1]).convert("RGB")
photo.load()
with open(sys.argv[2], "w") as out:
    for w, h in ((1920, 1280), (600, 400), (7000, 5000)):
        for _ in range(3):
            photo.resize((w, h), Image.Resampling.BOX)
        ms = []
        for _ in range(15):
            t0 = time.perf_counter()
            photo.resize((w, h), Image.Resampling.BOX)
            ms.append((time.perf_counter() - t0) * 1000)
        out.write(f"{w}x{h} {statistics.median(ms):.3f}\n")
PY
    else
        echo "Pillow: skipped (python3-pil is not installed; scripts/setup installs it)"
    fi
    "$build/bench/resample_bench" "$photo" "$pillow"
    echo
    "$build/bench/difference_bench" "$photo"
else
    echo "resample_bench, difference_bench: skipped (OpenCV not found; Debian package libopencv-dev, which scripts/setup installs)"
fi
echo
# Debian 12 has ImageMagick 6; its convert is called by its own name, as a `convert` first on
# PATH may be another.
if command -v convert-im6.q16 >/dev/null; then
    "$build/bench/save_bench" "$photo" "$build/tandrel-img" "$(command -v convert-im6.q16)" "$large"
else
    echo "save_bench: skipped (ImageMagick's convert-im6.q16 not found; Debian package imagemagick, which scripts/setup installs)"
fi
echo
# The same photo as an LZW TIFF (ImageMagick, with its horizontal predictor) and a lossy WebP
# (cwebp -q 90), each made once; tiff_webp_bench times ours against tiff2rgba and dwebp.
# The same scene as AVIF, HEIF, JPEG XL (each made once by the format's own encoder, at its
# default quality) and a DNG (make_dng); formats_bench times ours against each library's own tool.
missing=""
for tool in avifenc avifdec heif-enc heif-convert cjxl djxl dcraw_emu; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [[ -n $missing ]]; then
    echo "formats_bench: skipped (not found:$missing; Debian packages libavif-bin, libheif-examples, libjxl-tools, libraw-bin, which scripts/setup installs)"
else
    ninja -C "$build" make_dng formats_bench >/dev/null
    if [[ ! -s $data/photo.avif || ! -s $data/photo.heic || ! -s $data/photo.jxl || ! -s $data/photo.dng ]]; then
        "$build/bench/make_photo" "$data/formats.ppm" 6000 4000
        avifenc -j all -s 6 "$photo" "$data/photo.avif" >/dev/null
        heif-enc "$photo" -o "$data/photo.heic" >/dev/null
        cjxl "$data/formats.ppm" "$data/photo.jxl" >/dev/null 2>&1
        "$build/bench/make_dng" "$data/formats.ppm" "$data/photo.dng"
        rm -f "$data/formats.ppm"
    fi
    scratch=$(mktemp -d)
    "$build/bench/formats_bench" "$scratch" "$data/photo.avif" "$data/photo.heic" "$data/photo.jxl" "$data/photo.dng"
    rm -rf "$scratch"
fi
echo
if command -v tiff2rgba >/dev/null && command -v dwebp >/dev/null && command -v cwebp >/dev/null \
    && command -v convert-im6.q16 >/dev/null; then
    ninja -C "$build" tiff_webp_bench >/dev/null
    [[ -s $data/photo.tif ]] || convert-im6.q16 "$photo" -compress lzw "$data/photo.tif"
    [[ -s $data/photo.webp ]] || cwebp -quiet -q 90 "$photo" -o "$data/photo.webp"
    scratch=$(mktemp -d)
    "$build/bench/tiff_webp_bench" "$scratch" "$data/photo.tif" "$data/photo.webp"
    rm -rf "$scratch"
else
    echo "tiff_webp_bench: skipped (needs tiff2rgba, cwebp, dwebp and ImageMagick; Debian packages libtiff-tools, webp and imagemagick, which scripts/setup installs)"
fi
echo
# A 40000 x 25000 panorama: 3 GB of pixels, made once, where the machine has the memory for it.
avail_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if [[ ${avail_kib:-0} -gt $((12 * 1024 * 1024)) ]]; then
    panorama=$data/panorama-40000x25000.jpg
    if [[ ! -s $panorama ]]; then
        "$build/bench/make_photo" "$data/panorama.ppm" 40000 25000
        cjpeg -quality 90 -outfile "$panorama" "$data/panorama.ppm"
        rm -f "$data/panorama.ppm"
    fi
    "$build/bench/giga_bench" "$panorama"
else
    echo "giga_bench skipped: it needs 12 GiB of available memory, this machine has $((avail_kib / 1024)) MiB"
fi
