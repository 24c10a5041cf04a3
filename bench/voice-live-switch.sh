#!/usr/bin/env bash
# The voice removal as heard in the player: plays a stem song (make-stem-mixes.sh) in
# the player on a virtual X display through the virtual sound device (paced like real
# playback, recording what it plays), switches the method and the voice level live
# with the player's keys, and measures each part of the recording against
# karaphon-cook's output of the same settings (karaphon-voice-removal-tool segment):
# how far the recording is from the export, and the voice left in it.
#
#   bench/voice-live-switch.sh [SONG]    (Release build in build-release; SONG
#                                         defaults to room-1.2s-w0-p0)
#
# Timeline from the start of playback: classic; M at 7 s (spectral); , five times at
# 14 s (spectral at 50 %). The parts measured keep a second away from each key.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KARAPHON_BENCH_BUILD:-build-release}
song=${1:-room-1.2s-w0-p0}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon karaphon-voice-removal-tool karaphon-cook skin help \
    >/dev/null
tool="$build/karaphon-voice-removal-tool"
cook="$build/karaphon-cook"
data="$build/bench-data/stems"
[ -f "$data/room-off.mix.wav" ] || bench/make-stem-mixes.sh "$data" "$tool"
work="$(mktemp -d)"
xvfb_pid=""
player_pid=""
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. scripts/xvfb.sh
xvfb_start 640x400x24 "$work"
unset WAYLAND_DISPLAY
# No session bus: this player runs alone and is not handed to one on the desktop.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
KARAPHON_AUDIO="virtual,record=$work/rec.wav" QT_QPA_PLATFORM=xcb \
    "$build/karaphon" "$data/$song.mix.wav" >"$work/player.log" 2>&1 &
player_pid=$!
wid=""
for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { echo "voice-live-switch: no player window" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
# Without a window manager the keys follow the pointer.
xdotool mousemove "$((X + 150))" "$((Y + 60))"
sleep 7
xdotool key m
sleep 7
for _ in 1 2 3 4 5; do xdotool key comma; done
sleep 6.5
# Esc ends the player, which then finishes the recording.
xdotool key Escape
for _ in $(seq 300); do
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.1
done
wait "$player_pid" || { echo "voice-live-switch: the player ended with status $?" >&2; exit 1; }
player_pid=""
[ -n "${KEEP_RECORDING:-}" ] && cp "$work/rec.wav" "$KEEP_RECORDING"

for part in "classic 100 2 6" "spectral 100 9 13" "spectral 50 16 19.5"; do
    set -- $part
    "$cook" -q --method "$1" --voice "$2" --pan 50 -o "$work/mix.wav" "$data/$song.mix.wav"
    "$cook" -q --method "$1" --voice "$2" --pan 50 -o "$work/acc.wav" "$data/$song.acc.wav"
    echo "$song, $1 at $2 %, ${3} to ${4} s: $("$tool" segment "$work/rec.wav" "$work/mix.wav" \
        "$work/acc.wav" "$data/$song.voice.wav" "$3" "$4")"
done
