#!/usr/bin/env bash
# The player on a real Wayland compositor (Weston, with Qt's Wayland platform):
#
#   tests/wayland/run-wayland.sh [BUILD_DIR]
#
# On Weston's headless back-end the window maps cut to its outline (what lies outside
# it shows the desktop through), a song named on the command line plays, and the
# media controls' Quit ends the player with its recording complete. The headless
# back-end has no input devices at all (no seat), so nothing here can press the drag
# strip or the menu spot. Pictures are taken with weston-screenshooter and kept in
# BUILD_DIR/wayland.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
player=$build/karaphon
[ -x "$player" ] || { echo "wayland: $player is not built" >&2; exit 1; }
for tool in weston weston-screenshooter convert sox dbus-run-session dbus-send busctl; do
    command -v "$tool" >/dev/null || { echo "wayland: $tool is missing" >&2; exit 1; }
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
    ls /usr/lib/*/qt6/plugins/platforms/libqwayland* >/dev/null 2>&1 ||
    { echo "wayland: Qt's Wayland platform (qt6-wayland) is missing" >&2; exit 1; }

work=$(mktemp -d)
keep=$build/wayland
rm -rf "$keep" && mkdir -p "$keep"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$work"
sox -n -r 44100 -c 2 -b 16 song.wav synth 30 sine 440 sine 660

# A plain desktop: one colour, no panel, no animations, so that two pictures differ
# only where a window is.
background=3050a0
cat >weston.ini <<INI
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff$background
animation=none
startup-animation=none
focus-animation=none
close-animation=none
locking=false
INI

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
width=800 height=600

# start_weston BACKEND SOCKET: runs Weston until the script ends.
start_weston() {
    weston --config="$work/weston.ini" --backend="$1" --use-pixman --socket="$2" \
        --width=$width --height=$height --debug >"weston-$2.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$2" ] && return 0; sleep 0.1; done
    echo "wayland: Weston ($1) did not start:" >&2
    cat "weston-$2.log" >&2
    exit 1
}
# shot NAME: the compositor's picture of its output as NAME.png.
shot() {
    rm -f wayland-screenshot-*.png
    weston-screenshooter >/dev/null 2>&1 || true
    local f
    f=$(ls wayland-screenshot-*.png 2>/dev/null | head -1)
    [ -n "$f" ] || { fail "no screenshot"; return 1; }
    mv "$f" "$1.png"
    cp "$1.png" "$keep/$1.png"
}
# changed A B: the box WxH+X+Y where B differs from A (the bottom-right corner, where
# a pointer may sit, left out), or nothing.
changed() {
    convert "$1.png" "$2.png" -compose difference -composite -crop $((width - 40))x$((height - 40))+0+0 \
        +repage -threshold 2% -format "%@" info: 2>/dev/null | grep -v '^0x0' || true
}
# on_desktop X Y PICTURE: whether that pixel shows the desktop's colour.
on_desktop() {
    [ "$(convert "$3.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6 | tr A-F a-f)" = "$background" ]
}

# --- 1. headless -------------------------------------------------------------------
start_weston headless-backend.so karaphon-headless
export WAYLAND_DISPLAY=karaphon-headless QT_QPA_PLATFORM=wayland
sleep 0.5
shot desktop
cat >play.sh <<SH
"$player" song.wav 2>player-headless.log &
p=\$!
for _ in \$(seq 200); do
    busctl --user get-property org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Player PlaybackStatus 2>/dev/null | grep -q Playing && break
    sleep 0.1
done
sleep 2
touch playing
for _ in \$(seq 100); do [ -e shot-taken ] && break; sleep 0.1; done
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null
wait \$p
SH
KARAPHON_AUDIO="virtual,record=$work/played.wav" dbus-run-session -- bash play.sh 2>/dev/null &
session=$!
for _ in $(seq 300); do [ -e playing ] && break; sleep 0.1; done
[ -e playing ] || fail "the player did not report playing"
shot headless
touch shot-taken
wait $session || fail "the player did not end cleanly after Quit"
box=$(changed desktop headless)
echo "headless: window at $box"
if [ -z "$box" ]; then
    fail "no window on the headless output"
else
    w=${box%%x*} rest=${box#*x} h=${rest%%+*} rest=${rest#*+} x=${rest%%+*} y=${rest#*+}
    # The outline is 290 x 150 of the 290 x 152 picture; its corners are round.
    [ "$w" -ge 286 ] && [ "$w" -le 292 ] && [ "$h" -ge 146 ] && [ "$h" -le 152 ] ||
        fail "the window shows ${w}x$h, not its outline"
    on_desktop "$x" "$y" headless || fail "the top-left corner outside the outline is not translucent"
    on_desktop $((x + w - 1)) $((y + h - 1)) headless ||
        fail "the bottom-right corner outside the outline is not translucent"
    on_desktop $((x + 5)) $((y + h - 5)) headless ||
        fail "the cut-out below the seek slider is not translucent"
    on_desktop $((x + w / 2)) $((y + 30)) headless && fail "the window's body is not drawn"
fi
played=$(stat -c %s played.wav 2>/dev/null || echo 0)
[ "$played" -gt $((176400 * 2)) ] || fail "only $played bytes were played"
echo "headless: $played bytes played"

echo "wayland: pictures in $keep"
if [ "$failures" -gt 0 ]; then
    [ -s player-headless.log ] && { echo "--- the player said:" >&2; cat player-headless.log >&2; }
    echo "wayland: $failures failures" >&2
    exit 1
fi
echo "wayland: all passed"
