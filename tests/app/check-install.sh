#!/usr/bin/env bash
# Installs the build into a scratch root and checks that a Linux desktop finds what
# it needs: the programs, the skin module and help, the menu entry and the icon.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" >/dev/null
prefix=$root$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
missing=0
for f in bin/karaphon bin/karaphon-cook share/karaphon/karaphon.rcc share/karaphon/karaphon.chm \
    "${libdir:-lib}/karaphon/karaphon-ffmpeg.so" \
    share/applications/karaphon.desktop share/icons/hicolor/48x48/apps/karaphon.png \
    share/icons/hicolor/256x256/apps/karaphon.png share/icons/hicolor/scalable/apps/karaphon.svg; do
    if [ ! -s "$prefix/$f" ]; then
        echo "not installed: $f"
        missing=1
    fi
done
[ -x "$prefix/bin/karaphon" ] || { echo "bin/karaphon is not executable"; missing=1; }
desktop-file-validate "$prefix/share/applications/karaphon.desktop"
grep -q '^MimeType=.*audio/mpeg;.*audio/x-wav;' "$prefix/share/applications/karaphon.desktop" ||
    { echo "the menu entry does not offer the player for MP3 and WAV files"; missing=1; }
exit $missing
