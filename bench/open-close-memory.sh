#!/usr/bin/env bash
# What the player's memory does over many opens and closes of a song: the player on a
# virtual X display (Xvfb with openbox) and the virtual sound device, driven as a user
# drives it: Ctrl+O (the eject button's key) opens the file dialog, the song's path is
# typed with Enter, and once the dialog has gone (the song is loaded, stopped) Ctrl+O
# closes it again. Every STEP cycles it prints the player's RSS and glibc's heap: live
# (inuse) and held free, over all arenas; at the end the same after malloc_trim, to
# tell a growing live heap (a leak or a cache) from fragmentation. A plateau is a
# bounded cache; a line that keeps climbing is not.
#
#   bench/open-close-memory.sh [-b BUILD_DIR] [-n CYCLES] [-s STEP] [-d]
#
# -d opens the song over D-Bus (the desktop's media controls' OpenUri, then Stop)
# instead of through the file dialog, to tell the dialog's share from the player's.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
cycles=1000
step=50
via=dialog
while getopts "b:n:s:d" opt; do
    case $opt in
    b) build=$OPTARG ;;
    n) cycles=$OPTARG ;;
    s) step=$OPTARG ;;
    d) via=dbus ;;
    *) exit 2 ;;
    esac
done
player=$build/karaphon
[ -x "$player" ] || { echo "open-close-memory: $player is not built" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" wm_pid="" player_pid="" bus_pid=""
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "open-close-memory: $*" >&2
    [ -n "${KARAPHON_BENCH_SHOT:-}" ] && import -window root "$KARAPHON_BENCH_SHOT" 2>/dev/null || true
    exit 1
}

cc -O2 -shared -fPIC -o "$work/malloc-probe.so" bench/malloc-probe.c -lpthread ||
    fail "cannot build bench/malloc-probe.c"
song=$work/song.wav
sox -n -r 44100 -b 16 -c 2 "$song" synth 3 sine 440 2>/dev/null

. bench/x-display.sh
start_xvfb
if [ "$via" = dbus ]; then
    dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
    bus_pid=$(sed -n 2p "$work/bus")
fi
start_wm openbox

mkfifo "$work/probe"
MALLOC_PROBE_IN=$work/probe MALLOC_PROBE_OUT=$work/probe.out \
    LD_PRELOAD="$work/malloc-probe.so" KARAPHON_AUDIO=virtual QT_QPA_PLATFORM=xcb \
    "$player" >"$work/player.log" 2>&1 &
player_pid=$!
windows() { xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null || true; }
wid=""
for _ in $(seq 300); do
    wid=$(windows | head -n1)
    [ -n "$wid" ] && break
    kill -0 "$player_pid" 2>/dev/null || fail "the player ended: $(cat "$work/player.log")"
    sleep 0.1
done
[ -n "$wid" ] || fail "no window of the player was mapped"
xdotool mousemove 1000 750
sleep 1

# Waits until the player shows $1 windows (its own, or it and the file dialog).
wait_windows() {
    for _ in $(seq 300); do
        [ "$(windows | wc -l)" -eq "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
mpris() {
    local name
    name=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.ListNames | grep -o 'org.mpris.MediaPlayer2.[^"]*' | head -n1)
    dbus-send --session --print-reply --dest="$name" /org/mpris/MediaPlayer2 "$@"
}
property() {
    mpris org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1"
}
open_dialog() {
    xdotool windowactivate --sync "$wid" key ctrl+o
    wait_windows 2 || fail "no file dialog at cycle $1"
    # Type only once the dialog has the keyboard: a loaded machine can map it first.
    local dialog
    dialog=$(windows | grep -vx "$wid" | head -n1)
    [ -n "$dialog" ] && xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool type --delay 2 "$song"
    xdotool key Return
    wait_windows 1 || fail "the file dialog is still open at cycle $1"
}
open_dbus() {
    mpris org.mpris.MediaPlayer2.Player.OpenUri "string:file://$song" >/dev/null
    for _ in $(seq 200); do
        property PlaybackStatus | grep -q '"Playing"' && break
        sleep 0.05
    done
    property PlaybackStatus | grep -q '"Playing"' || fail "not playing at cycle $1"
    mpris org.mpris.MediaPlayer2.Player.Stop >/dev/null
}
close_song() {
    xdotool windowactivate --sync "$wid" key ctrl+o
    if [ "$via" = dbus ]; then
        for _ in $(seq 200); do
            property Metadata | grep -q 'xesam:url' || return 0
            sleep 0.05
        done
        fail "the song is still open at cycle $1"
    fi
}

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$player_pid/status"; }
heap() { # "inuse free" in KB, after a trim when $1 is trim
    local before
    before=$(wc -l <"$work/probe.out")
    echo "${1:-info}" >"$work/probe"
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/probe.out")" -gt "$before" ] && break
        sleep 0.02
    done
    tail -n1 "$work/probe.out" | sed -E 's/.*free=([0-9]+) inuse=([0-9]+).*/\2 \1/' |
        awk '{ printf "%d %d", $1 / 1024, $2 / 1024 }'
}
report() {
    local inuse free
    read -r inuse free <<<"$(heap "${2:-info}")"
    printf '%-8s %10s %12s %12s\n' "$1" "$(rss_kb)" "$inuse" "$free"
}

printf '%-8s %10s %12s %12s\n' cycle "RSS KB" "heap KB" "free KB"
touch "$work/probe.out"
report 0
for i in $(seq 1 "$cycles"); do
    "open_$via" "$i"
    close_song "$i"
    [ $((i % step)) -eq 0 ] && report "$i"
done
sleep 0.5
report trimmed trim
