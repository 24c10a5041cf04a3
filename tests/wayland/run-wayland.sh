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
. scripts/xvfb.sh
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

# until TRIES CHECK...: runs CHECK (which takes its own pictures) until it succeeds,
# at most TRIES times, a fifth of a second apart: every step waits for what it
# expects to see, with a generous bound, however slow the machine is.
until_seen() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# --- 1. headless -------------------------------------------------------------------
start_weston headless-backend.so karaphon-headless
export WAYLAND_DISPLAY=karaphon-headless QT_QPA_PLATFORM=wayland
# The desktop, once the shell has painted it.
desktop_shown() { shot desktop && on_desktop $((width / 2)) $((height / 2)) desktop; }
until_seen 150 desktop_shown || fail "the shell did not paint the desktop"
cat >play.sh <<SH
"$player" song.wav 2>player-headless.log &
p=\$!
# Playing, and 3 s into the song.
for _ in \$(seq 600); do
    busctl --user get-property org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Player Position 2>/dev/null |
        awk '{ ok = \$2 >= 3000000 } END { exit !ok }' && break
    sleep 0.1
done
touch playing
for _ in \$(seq 600); do [ -e shot-taken ] && break; sleep 0.1; done
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null
wait \$p
SH
KARAPHON_AUDIO="virtual,record=$work/played.wav" dbus-run-session -- bash play.sh 2>/dev/null &
session=$!
for _ in $(seq 900); do [ -e playing ] && break; sleep 0.1; done
[ -e playing ] || fail "the player did not report playing"
# The whole window drawn: as wide as the picture.
window_drawn() { shot headless && [ "$(changed desktop headless | cut -dx -f1)" -ge 286 ] 2>/dev/null; }
until_seen 150 window_drawn || true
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

# --- 1b. a song with lyrics: the lyrics window is a top-level of its own --------------
# Wayland lets the compositor place top-levels; a window given a parent is placed by it
# over that parent (Weston centres it there). The protocol log shows what the player
# asked for: two top-levels, neither with a parent, neither a popup or a sub-surface.
# Where Weston puts them is its own choice (at random, each wholly on the output).
mkdir -p lyrics && cp song.wav lyrics/song.wav
printf '[ti:Wayland]\n[00:00.50]The first line\n[00:04.00]The second line\n' >lyrics/song.lrc
(cd lyrics && DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus KARAPHON_AUDIO=virtual \
    WAYLAND_DEBUG=client exec "$player" song.wav) >lyrics.log 2>&1 &
lyrics_player=$!
pids+=($lyrics_player)
both_mapped() { [ "$(grep -c 'xdg_toplevel@[0-9]*\.configure' lyrics.log)" -ge 2 ]; }
until_seen 150 both_mapped || fail "the player and its lyrics window did not both map"
until_seen 50 shot lyrics || true
grep -q 'set_title("Lyrics' lyrics.log || fail "no lyrics window was made"
grep -q 'xdg_toplevel@[0-9]*\.set_parent(xdg_toplevel' lyrics.log &&
    fail "a window was given a parent: $(grep 'set_parent' lyrics.log | head -1)"
grep -q 'xdg_popup\|wl_subcompositor@[0-9]*\.get_subsurface' lyrics.log &&
    fail "a window was made a popup or a part of another"
kill $lyrics_player 2>/dev/null || true
wait $lyrics_player 2>/dev/null || true

# --- 2. X11 back-end, with a pointer and a keyboard -----------------------------------
xvfb_start 1024x768x24 "$work" || { echo "wayland: Xvfb did not start" >&2; exit 1; }
pids+=("$xvfb_pid")
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
start_weston x11-backend.so karaphon-x11
export WAYLAND_DISPLAY=karaphon-x11
# The compositor's output is an X window at the display's top-left corner, so X
# pointer places are output places, once the pointer has entered that window (the
# X11 back-end follows the pointer from its first entry on; Xvfb starts it inside).
# The pointer is checked against where the compositor draws it, and between steps
# waits near the bottom-right corner, which the pictures leave out.
point() { xdotool mousemove "$1" "$2"; }
park() {
    # Two moves: a move to where the pointer already is tells the compositor nothing.
    point $((width - 14)) $((height - 14))
    point $((width - 10)) $((height - 10))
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
# window_box NAME: the box of the biggest thing drawn in NAME.png (not the pointer).
window_box() {
    convert "$1.png" -crop $((width - 40))x$((height - 40))+0+0 +repage -fuzz 3% \
        -fill black -opaque "#$background" -fill white +opaque black \
        -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
        awk '$NF == "srgb(255,255,255)" && $4 + 0 > best { best = $4 + 0; box = $2 } END { print box }'
}
# place BOX: sets bx, by (its top-left corner).
place() {
    local r=${1#*x}
    r=${r#*+}
    bx=${r%%+*} by=${r#*+}
}
# No song: a window that stays still between two pictures.
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus KARAPHON_AUDIO=virtual "$player" \
    2>player-x11.log &
pids+=($!)
# The whole window shows.
mapped() { shot mapped && box=$(window_box mapped) && [ "${box%%+*}" = 290x150 ]; }
box=""
until_seen 150 mapped || fail "no window on the X11 output: $box"
echo "x11: window at $box"
place "$box"
x=$bx y=$by

# Into the compositor's window from outside, then to 300,100: the pointer is drawn
# there (the one thing left once the window's box is painted over; the corner of
# the arrow's box sits a pixel or three from its tip).
xdotool mousemove 1000 740
point 300 100
calibrated() {
    shot calibrate
    local cursor
    cursor=$(drawn calibrate "$box")
    [ -n "$cursor" ] || return 1
    place "$cursor"
    [ $((bx - 300)) -ge -8 ] && [ $((bx - 300)) -le 8 ] && [ $((by - 100)) -ge -8 ] &&
        [ $((by - 100)) -le 8 ]
}
until_seen 100 calibrated || fail "the compositor does not follow the pointer: $(drawn calibrate "$box")"
echo "x11: the pointer drawn at +$bx+$by for 300,100"
# Parked: nothing drawn but the window (the pointer is in the corner left out).
parked_at() { park && shot "$1" && [ "$(drawn "$1")" = "$2" ]; }
until_seen 50 parked_at parked "$box" || fail "the pointer did not leave the window"

if [ "$box" ]; then
    # Drag by the strip (window point 120,19) 100 to the right and 120 up, in ten
    # steps. The compositor takes the window from the press on, once the player
    # has asked it to; if it took it only after the first steps the window ends short,
    # and the drag goes again from where the window is (at most three times).
    dragged() {
        point $((x + 120)) $((y + 19))
        xdotool mousedown 1
        for i in $(seq 1 10); do point $((x + 120 + 10 * i)) $((y + 19 - 12 * i)); done
        xdotool mouseup 1
        local now=""
        settled() { park && shot moved && now=$(window_box moved) && [ "${now%%+*}" = 290x150 ] &&
            [ "$now" = "$(window_box moved)" ]; }
        until_seen 50 settled || return 1
        place "$now"
        x=$bx y=$by
        [ "$x" = "$tx" ] && [ "$y" = "$ty" ]
    }
    tx=$((x + 100)) ty=$((y - 120))
    until_seen 3 dragged || fail "the drag strip did not move the window to +$tx+$ty (it is at +$x+$y)"
    echo "x11: after the drag at +$x+$y"
    shot moved

    # The menu spot opens the popup menu below it.
    point $((x + 30)) $((y + 20))
    xdotool click 1
    park
    menu_open() { shot menu && menu=$(changed moved menu) && [ -n "$menu" ] && [ "${menu%%x*}" -ge 60 ]; }
    menu=""
    until_seen 100 menu_open || fail "no menu opened"
    echo "x11: the menu at $menu"
    place "${menu:-0x0+0+0}"
    nx=$bx ny=$by
    if [ -n "$menu" ] && [ $((nx - x)) -ge 0 ] && [ $((nx - x)) -le 60 ] &&
        [ $((ny - y)) -ge 10 ] && [ $((ny - y)) -le 60 ]; then
        # Its first item, About, opens the about box beside the window.
        point $((nx + 40)) $((ny + 14))
        xdotool click 1
        park
        about=""
        about_open() {
            shot about && about=$(changed moved about) && [ -n "$about" ] &&
                [ "${about%%x*}" -ge 200 ] && [ "$(changed menu about)" ] &&
                [ "$about" = "$(changed moved about)" ]
        }
        until_seen 100 about_open || fail "no about box opened"
        echo "x11: the about box at $about (window at +$x+$y)"
        aw=${about%%x*} rest=${about#*x} ah=${rest%%+*}
        place "${about:-0x0+0+0}"
        [ -n "$about" ] && [ "$ah" -ge 60 ] &&
            [ "$bx" -le $((x + 290 + 200)) ] && [ $((bx + aw)) -ge $((x - 200)) ] &&
            [ "$by" -le $((y + 152 + 200)) ] && [ $((by + ah)) -ge $((y - 200)) ] ||
            fail "no about box beside the window: $about (window at +$x+$y)"
        xdotool key Escape
        closed() { shot closed && [ -z "$(changed moved closed)" ]; }
        until_seen 100 closed || fail "Esc did not close the about box"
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
