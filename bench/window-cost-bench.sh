#!/usr/bin/env bash
# What the player costs as a system monitor shows it: the player on a virtual X
# display (Xvfb, with openbox unless -n) playing a song on the virtual sound device at
# real speed, the pointer away from its window. Reports the CPU time of the player and
# of the X server per second of audio played (from /proc/PID/stat over the measured
# stretch; at real speed a second of audio is a second of the clock), beside the same
# two figures while the player sits idle with no song. The device's recording, complete
# once the player has ended by its Esc key, shows that the song played throughout.
#
#   bench/window-cost-bench.sh [-n] [-b BUILD_DIR] [-t SECONDS] [-r RUNS] [-l] [-s SONG] [-v]
#
# -t sets the measured stretch (default 10 s), -r plays the song RUNS times, each in a
# new player, and reports every run and the median (a virtual machine's figures vary
# by half from one minute to the next), -l also opens the lyrics window (a timed LRC
# file beside the song), -s plays SONG instead of a 30-second test song.
# The player's threads are also listed while it plays: the window's, the engine's, the
# sound device's, each with its CPU and how often it was switched in.
# KARAPHON_BENCH_SHOT=FILE.png keeps a picture of the window taken while it plays.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
seconds=10
wm=openbox
lyrics=""
song=""
runs=1
motion=""
while getopts "nb:t:r:ls:v" opt; do
    case $opt in
    n) wm="" ;;
    b) build=$OPTARG ;;
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    l) lyrics=1 ;;
    s) song=$OPTARG ;;
    v) motion=1 ;;
    *) exit 2 ;;
    esac
done
player=$build/karaphon
[ -x "$player" ] || { echo "window-cost-bench: $player is not built" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
player_pid=""
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "window-cost-bench: $*" >&2
    exit 1
}

if [ -z "$song" ]; then
    # Long enough that the measured stretch ends well before the song does; a level
    # that moves, so the meters move as with music.
    song=$work/song.wav
    sox -n -r 44100 -b 16 -c 2 "$song" synth 30 triangle 220 triangle 330 \
        tremolo 3 70 remix 1v0.6,2v0.2 1v0.2,2v0.6 2>/dev/null
fi
[ -f "$song" ] || fail "no song at $song"
if [ -n "$lyrics" ]; then
    lrc=$work/$(basename "${song%.*}").lrc
    cp "$song" "$work/" 2>/dev/null || true
    song=$work/$(basename "$song")
    for i in $(seq 0 2 58); do
        printf '[00:%02d.00]<00:%02d.00>Line <00:%02d.50>number <00:%02d.00>%d\n' \
            "$i" "$i" "$i" "$((i + 1))" "$i"
    done >"$lrc"
fi
song=$(realpath "$song")

. bench/x-display.sh
start_xvfb
[ -n "$wm" ] && start_wm "$wm"

ticks=$(getconf CLK_TCK)
cpu_ticks() { # utime + stime of a process, in clock ticks
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
now() { date +%s.%N; }

# The player's own window (not the lyrics window).
main_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null); do
        case $(xdotool getwindowname "$w" 2>/dev/null) in
        Lyrics*) ;;
        *) echo "$w" && return ;;
        esac
    done
}

# Starts the player (with a song when given), waits for its window and moves the
# pointer away from it.
start_player() {
    KARAPHON_AUDIO="virtual,record=$work/played.wav" QT_QPA_PLATFORM=xcb \
        "$player" "$@" >"$work/player.log" 2>&1 &
    player_pid=$!
    local wid=""
    for _ in $(seq 300); do
        wid=$(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null | head -n1 || true)
        [ -n "$wid" ] && break
        kill -0 "$player_pid" 2>/dev/null || fail "the player ended: $(cat "$work/player.log")"
        sleep 0.1
    done
    [ -n "$wid" ] || fail "no window of the player was mapped"
    xdotool mousemove 1000 750
}
# Ends the player by its own key, so that the recording is complete.
stop_player() {
    local wid
    wid=$(main_window)
    [ -n "$wid" ] && xdotool windowactivate --sync "$wid" key Escape 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$player_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
    player_pid=""
}

# Each thread of the player: "TID NAME TICKS SWITCHES" (its name without spaces; the
# context switches, voluntary or not, count how often it ran).
thread_ticks() {
    local t
    for t in /proc/"$player_pid"/task/*; do
        printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm")" \
            "$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$t/stat")" \
            "$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")"
    done 2>/dev/null | sort
}

# Measures for $seconds: "player% xserver% seconds"; each thread's share goes to
# $work/threads.
measure() {
    local p0 x0 t0 p1 x1 t1
    thread_ticks >"$work/threads.0"
    p0=$(cpu_ticks "$player_pid")
    x0=$(cpu_ticks "$xvfb_pid")
    t0=$(now)
    sleep "$seconds"
    p1=$(cpu_ticks "$player_pid")
    x1=$(cpu_ticks "$xvfb_pid")
    t1=$(now)
    thread_ticks >"$work/threads.1"
    join "$work/threads.0" "$work/threads.1" |
        awk -v t0="$t0" -v t1="$t1" -v hz="$ticks" '{ t = t1 - t0
            if ($6 > $3 || $7 > $4)
                printf "  %-24s %8.2f%% %8.0f switches/s\n", $2, 100 * ($6 - $3) / hz / t, ($7 - $4) / t }' \
            >"$work/threads"
    awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        'BEGIN { t = t1 - t0; printf "%.2f %.2f %.2f\n", 100 * p / hz / t, 100 * x / hz / t, t }'
}

start_player
sleep 2
read -r idle_player idle_x _ <<<"$(measure)"
stop_player

for run in $(seq "$runs"); do
    rm -f "$work/played.wav"
    start_player "$song"
    # The song starts once the window shows; let it settle before measuring.
    sleep 2
    read -r play_player play_x play_wall <<<"$(measure)"
    echo "$play_player $play_x" >>"$work/runs"
    [ "$run" -eq 1 ] && cp "$work/threads" "$work/threads.playing"
    if [ "$run" -eq 1 ] && [ -n "${KARAPHON_BENCH_SHOT:-}" ]; then
        wid=$(main_window)
        import -window root "$work/root.png"
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$KARAPHON_BENCH_SHOT"
    fi
    if [ "$run" -eq 1 ] && [ -n "$motion" ]; then
        eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
        ffmpeg -hide_banner -loglevel error -f x11grab -framerate 60 \
            -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -t 6 \
            -f rawvideo -pix_fmt rgb24 "$work/motion.rgb"
        python3 bench/window_motion.py "$WIDTH" "$HEIGHT" 60 "$work/motion.rgb" >"$work/motion"
    fi
    [ "$run" -lt "$runs" ] && stop_player
done
stop_player
# The recording's data chunk: 4 bytes a frame of 16-bit stereo at 44.1 kHz (the test
# song's format; another song's recording is only checked for being there).
bytes=$(stat -c %s "$work/played.wav" 2>/dev/null || echo 0)
audio=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", (b - 44) / (44100 * 4) }')
awk -v a="$audio" -v t="$play_wall" 'BEGIN { exit !(a >= t) }' ||
    echo "window-cost-bench: warning: only ${audio} s were recorded (is it the test song?)" >&2

printf '%-32s %10s %10s\n' "" "player" "X server"
printf '%-32s %9s%% %9s%%\n' "idle, no song (per second)" "$idle_player" "$idle_x"
if [ "$runs" -gt 1 ]; then
    # The median of each column on its own.
    median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    play_player=$(cut -d' ' -f1 "$work/runs" | median)
    play_x=$(cut -d' ' -f2 "$work/runs" | median)
    echo "playing, run by run:"
    awk '{ printf "%-32s %9s%% %9s%%\n", "", $1, $2 }' "$work/runs"
fi
printf '%-32s %9s%% %9s%%\n' "playing (per second of audio)" "$play_player" "$play_x"
printf '(measured over %.1f s; %s s of audio recorded in all; %% of one core)\n' "$play_wall" "$audio"
echo "the player's threads while it played (the first run; the first is the window's):"
cat "$work/threads.playing"
if [ -n "$motion" ]; then
    echo "how the playing window moved (the first run, recorded at 60 frames a second):"
    cat "$work/motion"
fi
