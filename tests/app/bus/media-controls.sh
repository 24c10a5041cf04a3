#!/usr/bin/env bash
# The player as the desktop drives it, on a private session bus: run under
# dbus-run-session (ctest does) with the player program as the argument.
#
#   dbus-run-session -- tests/app/bus/media-controls.sh build/karaphon
#
# A song named on the command line plays; playerctl, busctl and dbus-send drive the
# media controls' interfaces and see every change announced; a second start hands
# its song to the running player and ends; Quit ends the player. Then the same
# player starts and plays with no session bus at all.
set -euo pipefail
player=$(realpath "$1")
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "media-controls: no session bus" >&2; exit 1; }
for tool in playerctl busctl dbus-send dbus-monitor sox; do
    command -v "$tool" >/dev/null || { echo "media-controls: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen KARAPHON_AUDIO=virtual XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$work"
sox -n -r 44100 -c 2 -b 16 "first song.wav" synth 40 sine 440 sine 660
sox -n -r 44100 -c 2 -b 16 second.wav synth 40 sine 330 sine 550

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ctl() { playerctl -p karaphon "$@" 2>/dev/null || true; }
# Waits (up to 20 s: the machine may be loaded) until the command prints the text.
wait_for() {
    local want=$1; shift
    for _ in $(seq 200); do
        [ "$("$@")" = "$want" ] && return 0
        sleep 0.1
    done
    fail "$* gave '$("$@")', not '$want'"
    return 1
}
bus() { busctl --user "$@"; }
prop() { bus get-property org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 "$@"; }

dbus-monitor --session "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'" \
    "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" >monitor.log 2>&1 &
pids+=($!)

"$player" "first song.wav" 2>player.log &
first=$!
pids+=($first)

# Opened from the command line and playing.
wait_for Playing ctl status
wait_for "first song.wav" ctl metadata xesam:title
[ "$(ctl metadata xesam:url)" = "file://$work/first%20song.wav" ] || fail "url: $(ctl metadata xesam:url)"
[ "$(ctl metadata mpris:length)" = 40000000 ] || fail "length: $(ctl metadata mpris:length)"
[ "$(prop org.mpris.MediaPlayer2 Identity)" = 's "Karaphon"' ] || fail "identity"
for p in CanPlay CanPause CanSeek CanControl; do
    [ "$(prop org.mpris.MediaPlayer2.Player $p)" = "b true" ] || fail "$p while playing"
done

# Pause, seek while paused, play on, play/pause.
ctl pause
wait_for Paused ctl status
ctl position 10
wait_for 10 bash -c 'playerctl -p karaphon position | cut -d. -f1'
ctl play
wait_for Playing ctl status
bus call org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player Seek x 15000000
pos=$(ctl position | cut -d. -f1)
[ "$pos" -ge 25 ] && [ "$pos" -le 30 ] || fail "position after Seek +15 s: $pos"
ctl play-pause
wait_for Paused ctl status
grep -q '"PlaybackStatus"' monitor.log || fail "no PropertiesChanged for PlaybackStatus"
grep -q 'string "Paused"' monitor.log || fail "the pause was not announced"
grep -q 'member=Seeked' monitor.log || fail "no Seeked signal"

# A second start with a song: handed over, played in the same window, and it ends.
timeout 20 "$player" second.wav 2>>player.log || fail "second start did not end cleanly"
wait_for second.wav ctl metadata xesam:title
wait_for Playing ctl status
# A second start with nothing: it only raises the running player.
timeout 20 "$player" 2>>player.log || fail "a start with no file did not end cleanly"
kill -0 $first || fail "the first player ended"
[ "$(playerctl -l | grep -c karaphon)" = 1 ] || fail "more than one player: $(playerctl -l)"

ctl stop
wait_for Stopped ctl status
[ "$(prop org.mpris.MediaPlayer2.Player CanPlay)" = "b true" ] || fail "CanPlay when stopped"
# SetPosition for the current track; a wrong track id is ignored.
track=$(ctl metadata mpris:trackid | tr -d "'")
# (playerctl shows 0 for a stopped player: the property itself is asked.)
seconds() { prop org.mpris.MediaPlayer2.Player Position | awk '{ print int($2 / 1000000) }'; }
bus call org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player SetPosition ox "$track" 20000000
wait_for 20 seconds
bus call org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player SetPosition ox /org/karaphon/Karaphon/track/999 1000000
[ "$(seconds)" = 20 ] || fail "SetPosition with another track id moved"
[ "$(prop org.mpris.MediaPlayer2.Player PlaybackStatus)" = 's "Stopped"' ] || fail "a seek while stopped played"

# OpenUri plays the file, as a drop does.
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player.OpenUri "string:file://$work/first%20song.wav" >/dev/null
wait_for "first song.wav" ctl metadata xesam:title
wait_for Playing ctl status

# Quit ends the player.
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.karaphon /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null
for _ in $(seq 200); do kill -0 $first 2>/dev/null || break; sleep 0.1; done
if kill -0 $first 2>/dev/null; then fail "Quit did not end the player"; else wait $first || fail "exit status $?"; fi

# A player for a night: OpenUri and Play sent together play the song, every time;
# LoopStatus is the repeat button. Then songs handed over that cannot be opened (a
# second start with a mistyped name, OpenUri) leave the song playing, and OpenUri is
# answered at once with why. The messages stay up (nobody is there to close them),
# so this player comes last and is ended from outside.
"$player" "first song.wav" 2>>player.log &
host=$!
pids+=($host)
wait_for Playing ctl status
# mpris [dbus-send options...] METHOD [arguments...]
mpris() {
    local options=()
    while [ "${1#--}" != "$1" ]; do options+=("$1"); shift; done
    dbus-send --session --type=method_call "${options[@]}" --dest=org.mpris.MediaPlayer2.karaphon \
        /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.Player.$1" "${@:2}"
}
for round in $(seq 10); do
    name="first song.wav" url="file://$work/first%20song.wav"
    [ $((round % 2)) = 0 ] && name=second.wav url="file://$work/second.wav"
    mpris OpenUri "string:$url" # neither waits for its answer
    mpris Play
    wait_for "$name" ctl metadata xesam:title
    wait_for Playing ctl status || fail "OpenUri and Play together, round $round"
done
ctl loop Track
wait_for Track ctl loop
ctl loop None
wait_for None ctl loop
playing=$(ctl metadata xesam:title)

for name in typo.mp3 typo.wav typo.flac; do
    begun=$(date +%s%N)
    answer=$(mpris --print-reply --reply-timeout=20000 OpenUri "string:file://$work/$name" 2>&1 || true)
    took=$((($(date +%s%N) - begun) / 1000000))
    echo "OpenUri $name answered in $took ms: $answer"
    case "$answer" in
    *"No such file or directory"*) ;;
    *) fail "OpenUri $name: $answer" ;;
    esac
    [ "$(ctl status)" = Playing ] || fail "OpenUri $name stopped the song: $(ctl status)"
    [ "$(ctl metadata xesam:title)" = "$playing" ] || fail "OpenUri $name changed the song"
done
timeout 20 "$player" typo.mp3 2>>player.log || fail "a second start with a mistyped name did not end cleanly"
[ "$(ctl status)" = Playing ] || fail "a second start with a mistyped name stopped the song"
[ "$(ctl metadata xesam:title)" = "$playing" ] || fail "a second start with a mistyped name changed the song"
if opened=$(timeout 20 playerctl -p karaphon open "file://$work/typo.ogg" 2>&1); then
    fail "playerctl open of a missing file succeeded"
fi
case "$opened" in *Timeout*) fail "playerctl open timed out: $opened" ;; esac
[ "$(ctl status)" = Playing ] || fail "playerctl open of a missing file stopped the song"
kill $host

# No session bus: the player starts alone and plays.
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus KARAPHON_AUDIO="virtual,record=$work/played.wav" \
    "$player" second.wav 2>>player.log &
alone=$!
pids+=($alone)
for _ in $(seq 200); do
    [ "$(stat -c %s played.wav 2>/dev/null || echo 0)" -gt 100000 ] && break
    sleep 0.1
done
[ "$(stat -c %s played.wav 2>/dev/null || echo 0)" -gt 100000 ] || fail "nothing played without a session bus"
kill -0 $alone || fail "the player without a bus ended"

if [ "$failures" -gt 0 ]; then
    echo "media-controls: $failures failures; the player said:" >&2
    cat player.log >&2
    exit 1
fi
echo "media-controls: all passed"
