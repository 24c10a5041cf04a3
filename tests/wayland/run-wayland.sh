#!/usr/bin/env bash
# The player on a real Wayland compositor (Weston, with Qt's Wayland platform):
#
#   tests/wayland/run-wayland.sh [BUILD_DIR]
#
# 1. Weston's headless back-end: the window maps cut to its outline (what lies
#    outside it shows the desktop through), a song named on the command line plays,
#    and the media controls' Quit ends the player with its recording complete.
# 2. The headless back-end has no input devices at all (no seat), so the mouse and
#    the keyboard are tried on Weston's X11 back-end on a virtual X display (Xvfb),
#    which gives the compositor a pointer and a keyboard: dragging the strip moves the
#    window through the compositor, the menu spot opens the popup menu below it, its
#    About item opens the about box beside the window, Esc closes it.
# Pictures are taken with weston-screenshooter and kept in BUILD_DIR/wayland.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
player=$build/karaphon
[ -x "$player" ] || { echo "wayland: $player is not built" >&2; exit 1; }
for tool in weston weston-screenshooter convert sox dbus-run-session dbus-send busctl Xvfb xdotool; do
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
[ "$played" -gt 176400 ] || fail "only $played bytes were played"
echo "headless: $played bytes played"

# --- 2. X11 back-end, with a pointer and a keyboard -----------------------------------
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >xvfb.log 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
start_weston x11-backend.so karaphon-x11
export WAYLAND_DISPLAY=karaphon-x11
# The compositor's output is an X window at the display's top-left corner, but the
# X11 back-end follows the X pointer's movements rather than its place, so the
# pointer is calibrated against where the compositor draws it (once a client is
# there) and every place below is corrected by that offset. Between steps the
# pointer waits near the bottom-right corner, which the pictures leave out.
ox=0 oy=0
point() { xdotool mousemove $(($1 - ox)) $(($2 - oy)); }
park() {
    # Two moves: a move to where the pointer already is tells the compositor nothing.
    point $((width - 14)) $((height - 14))
    sleep 0.05
    point $((width - 10)) $((height - 10))
    sleep 0.3
}
# drawn NAME [BOX]: the box WxH+X+Y of everything not desktop in NAME.png (with BOX
# painted over as desktop), or nothing.
drawn() {
    local cover=(-fill "#$background")
    if [ -n "${2:-}" ]; then
        local w=${2%%x*} r=${2#*x}
        local h=${r%%+*} r2=${r#*+}
        local x0=${r2%%+*} y0=${r2#*+}
        cover+=(-draw "rectangle $x0,$y0 $((x0 + w)),$((y0 + h))")
    fi
    convert "$1.png" "${cover[@]}" -crop $((width - 40))x$((height - 40))+0+0 +repage -fuzz 3% \
        -fill black -opaque "#$background" -format "%@" info: 2>/dev/null | grep -v '^0x0' || true
}
# No song: a window that stays still between two pictures.
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus KARAPHON_AUDIO=virtual "$player" \
    2>player-x11.log &
pids+=($!)
box=""
# Until the window shows (the pointer starts in the top-left corner: left out).
for _ in $(seq 100); do
    shot mapped
    box=$(drawn mapped 40x40+0+0)
    [ -n "$box" ] && break
    sleep 0.2
done
sleep 0.5
shot mapped
box=$(drawn mapped 40x40+0+0)
# Where the pointer is drawn when it is asked to 300,100: the one thing left once
# the window's box is painted over. The tip of the arrow is the box's corner.
for attempt in 1 2 3; do
    point 298 98
    sleep 0.05
    point 300 100
    sleep 0.5
    shot calibrate
    cursor=$(drawn calibrate "$box")
    if [ -n "$cursor" ]; then
        rest=${cursor#*x} cx=${rest#*+} cx=${cx%%+*} cy=${rest##*+}
        ox=$((ox + cx - 300)) oy=$((oy + cy - 100))
        [ "$cx" = 300 ] && [ "$cy" = 100 ] && break
    fi
done
echo "x11: pointer offset $ox,$oy"
park
shot mapped
box=$(drawn mapped)
echo "x11: window at $box"
[ -n "$box" ] || fail "no window on the X11 output"
if [ -n "$box" ]; then
    rest=${box#*x} x=${rest#*+} x=${x%%+*} y=${rest##*+}
    # Drag by the strip (window point 120,19) 100 to the right and 120 up.
    point $((x + 120)) $((y + 19))
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    for i in $(seq 1 10); do
        point $((x + 120 + 10 * i)) $((y + 19 - 12 * i))
        sleep 0.05
    done
    sleep 0.3
    xdotool mouseup 1
    park
    shot moved
    moved=$(drawn moved)
    echo "x11: after the drag at $moved"
    rest=${moved#*x} mx=${rest#*+} mx=${mx%%+*} my=${rest##*+}
    if [ "${moved%%+*}" = "${box%%+*}" ] && [ $((mx - x)) -ge 98 ] && [ $((mx - x)) -le 102 ] &&
        [ $((my - y)) -ge -122 ] && [ $((my - y)) -le -118 ]; then
        x=$mx y=$my
    else
        fail "the drag strip did not move the window by (100, -120): $box -> $moved"
    fi

    # The menu spot opens the popup menu below it.
    point $((x + 30)) $((y + 20))
    xdotool click 1
    park
    sleep 0.5
    shot menu
    menu=$(changed moved menu)
    echo "x11: the menu at $menu"
    rest=${menu#*x} nx=${rest#*+} nx=${nx%%+*} ny=${rest##*+}
    if [ -n "$menu" ] && [ "${menu%%x*}" -ge 60 ] && [ $((nx - x)) -ge 0 ] &&
        [ $((nx - x)) -le 60 ] && [ $((ny - y)) -ge 10 ] && [ $((ny - y)) -le 60 ]; then
        # Its first item, About, opens the about box.
        point $((nx + 40)) $((ny + 14))
        xdotool click 1
        park
        sleep 1
        shot about
        about=$(changed moved about)
        echo "x11: the about box at $about (window at +$x+$y)"
        aw=${about%%x*} rest=${about#*x} ah=${rest%%+*} rest=${rest#*+} ax=${rest%%+*} ay=${rest#*+}
        [ -n "$about" ] && [ "$aw" -ge 100 ] && [ "$ah" -ge 60 ] &&
            [ "$ax" -le $((x + 290 + 200)) ] && [ $((ax + aw)) -ge $((x - 200)) ] &&
            [ "$ay" -le $((y + 152 + 200)) ] && [ $((ay + ah)) -ge $((y - 200)) ] ||
            fail "no about box beside the window: $about (window at +$x+$y)"
        xdotool key Escape
        park
        sleep 0.5
        shot closed
        [ -z "$(changed moved closed)" ] || fail "Esc did not close the about box"
    else
        fail "no menu below the menu spot: $menu (window at +$x+$y)"
    fi
fi

echo "wayland: pictures in $keep"
if [ "$failures" -gt 0 ]; then
    for f in player-headless.log player-x11.log; do
        [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
    echo "wayland: $failures failures" >&2
    exit 1
fi
echo "wayland: all passed"
