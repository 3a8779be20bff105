#!/bin/sh
# Builds the Release configuration in RELEASE_BUILD_DIR and makes the Debian package there, both
# through scripts/package, and checks what a user installs: the files, the dependencies read off
# the binaries, and the desktop metadata.
# usage: deb_test.sh RELEASE_BUILD_DIR
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "deb_test: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "needs $tool (scripts/setup installs it)"
done

"$root/scripts/package" "$build" >"$work/package.log" 2>&1 || { tail -n 60 "$work/package.log"; fail "scripts/package failed"; }
# The file cpack names, not any older package left in the folder.
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/package.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$work/package.log"; fail "no package was made"; }

dpkg-deb --field "$deb" Package | grep -qx tandrel || fail "package name"
depends=$(dpkg-deb --field "$deb" Depends)
# The libraries of the other formats, metadata and colour by name alone: their sonames change
# between releases.
for lib in libqt6widgets6 libqt6printsupport6 libpng16-16 libjpeg62-turbo libgif7 libimagequant0 libx11-6 \
           libtiff libwebp libwebpdemux libavif libheif libjxl libraw libexiv2 liblcms2 \
           qt6-qpa-plugins qt6-image-formats-plugins; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr
for f in bin/tandrel bin/tandrel-img \
         share/applications/org.korvath.Tandrel.desktop \
         share/metainfo/org.korvath.Tandrel.metainfo.xml \
         share/icons/hicolor/16x16/apps/org.korvath.Tandrel.png \
         share/icons/hicolor/32x32/apps/org.korvath.Tandrel.png \
         share/icons/hicolor/48x48/apps/org.korvath.Tandrel.png; do
    [ -e "$root/$f" ] || fail "missing /usr/$f"
done

desktop=$root/share/applications/org.korvath.Tandrel.desktop
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
metainfo=$root/share/metainfo/org.korvath.Tandrel.metainfo.xml
for type in image/bmp image/gif image/jpeg image/png image/tiff image/vnd.microsoft.icon image/x-icon \
            image/webp image/avif image/heif image/heic image/jxl image/x-canon-cr2 image/x-canon-cr3 \
            image/x-nikon-nef image/x-sony-arw image/x-adobe-dng image/x-fuji-raf image/x-olympus-orf \
            image/x-panasonic-rw2; do
    grep -q "^MimeType=\(.*;\)\?$type;" "$desktop" || fail "desktop entry does not offer $type"
    grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo does not provide $type"
done
appstreamcli validate --no-net --pedantic "$metainfo" || fail "metainfo does not validate"
echo "deb_test: $(basename "$deb") passed"
