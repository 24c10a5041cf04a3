#!/usr/bin/env bash
# The lyrics window driven with real input under a window manager: a virtual X display
# of its own (Xvfb) with openbox, the player playing a song with lyrics, and the
# pointer and the keyboard moved through the X server (xdotool), as a user's are, so
# that what the window manager and Qt's modal blocking do is part of the test. Run
# under dbus-run-session with the player program as the argument:
#
#   dbus-run-session -- tests/app/bus/lyrics-window-input.sh build/karaphon
#
# The player is never modal; a click gives the lyrics window the focus; F11 there
# fills the screen and Esc brings it back; a second Esc does nothing (the player goes
# on); Space there pauses and plays; L hides the window. Then, without the window
# manager, F11 and Esc.
set -uo pipefail
player=$(realpath "$1")
for tool in Xvfb openbox xdotool xprop xwininfo playerctl sox; do
    command -v "$tool" >/dev/null || { echo "lyrics-window-input: $tool is missing" >&2; exit 77; }
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "lyrics-window-input: no session bus" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" wm_pid="" player_pid=""
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Waits (up to 20 s: the machine may be loaded) until the command succeeds.
wait_until() {
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

. "$(dirname "$0")/../../../scripts/xvfb.sh"
xvfb_start 1280x720x24 "$work" || exit 1
export QT_QPA_PLATFORM=xcb KARAPHON_AUDIO=virtual XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run
unset WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
wait_until sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { echo "openbox did not start" >&2; exit 1; }

cd "$work"
sox -n -r 44100 -c 2 -b 16 song.wav synth 120 sine 440 sine 660
printf '[ti:Input]\n[00:00.50]first line\n[00:02.00]second line\n[01:00.00]late line\n' >song.lrc
"$player" song.wav >player.log 2>&1 &
player_pid=$!

ctl() { playerctl -p karaphon "$@" 2>/dev/null; }
# (By its name as the window system has it, mapped: a name pattern also matches the
# player, and xdotool's own test of visibility misses windows on a bare display.)
lyrics_window() {
    for w in $(xdotool search --pid "$player_pid" 2>/dev/null); do
        case $(xdotool getwindowname "$w" 2>/dev/null) in
        Lyrics*) xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && { echo "$w"; return; } ;;
        esac
    done
}
# Sets lyrics once the window is there (up to 20 s).
find_lyrics() {
    for _ in $(seq 200); do
        lyrics=$(lyrics_window)
        [ -n "$lyrics" ] && return 0
        sleep 0.1
    done
    return 1
}
state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
alive() { kill -0 "$player_pid" 2>/dev/null; }

wait_until sh -c "[ \"\$(playerctl -p karaphon status 2>/dev/null)\" = Playing ]" ||
    { fail "the song did not play: $(cat player.log)"; exit 1; }
find_lyrics || { fail "no lyrics window"; exit 1; }
main=""
for w in $(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null); do
    [ "$w" != "$lyrics" ] && [ -n "$(xprop -id "$w" WM_STATE 2>/dev/null | grep -i normal)" ] && main=$w
done
[ -n "$main" ] || fail "no main window"

# Neither window is modal.
for w in $main $lyrics; do
    state "$w" | grep -q _NET_WM_STATE_MODAL && fail "window $w is modal: $(state "$w")"
done

# A click on the lyrics window gives it the focus.
xdotool mousemove --window "$lyrics" 200 150 click 1
wait_until sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $lyrics ]" ||
    fail "the click left the focus on $(xdotool getactivewindow 2>/dev/null), not $lyrics"

# F11 fills the screen; Esc comes back; a second Esc does nothing.
xdotool key F11
wait_until sh -c "xprop -id $lyrics _NET_WM_STATE | grep -q FULLSCREEN" ||
    fail "F11 in the lyrics window did not fill the screen"
xdotool key Escape
wait_until sh -c "! xprop -id $lyrics _NET_WM_STATE | grep -q FULLSCREEN" ||
    fail "Esc did not leave full screen"
alive || fail "Esc in full screen ended the player"
xdotool key Escape
# Space after it pauses and plays: the player was still there to take it.
xdotool key space
wait_until sh -c "[ \"\$(playerctl -p karaphon status 2>/dev/null)\" = Paused ]" ||
    fail "Space in the lyrics window did not pause (status $(ctl status))"
alive || fail "Esc in the lyrics window ended the player"
xdotool key space
wait_until sh -c "[ \"\$(playerctl -p karaphon status 2>/dev/null)\" = Playing ]" ||
    fail "Space in the lyrics window did not play again"

# L hides it.
xdotool key l
wait_until sh -c "xwininfo -id $lyrics | grep -q IsUnMapped" || fail "L did not hide the lyrics window"
alive || fail "the player ended"

# On a bare display (no window manager; the one that ended may leave its mark on the
# root window) F11 still fills the screen and Esc gives the window its place back.
kill "$player_pid" "$wm_pid" 2>/dev/null
wait "$player_pid" "$wm_pid" 2>/dev/null
player_pid="" wm_pid=""
# (Where the window was under the window manager is not this test's matter.)
XDG_CONFIG_HOME=$work/config-bare "$player" song.wav >player.log 2>&1 &
player_pid=$!
find_lyrics || fail "no lyrics window on the bare display"
size() { xwininfo -id "$lyrics" 2>/dev/null | sed -n 's/.*-geometry \([0-9]*x[0-9]*\).*/\1/p'; }
normal=$(size)
# Nothing gives a window the focus here but the program or this.
focus() {
    for _ in $(seq 200); do
        xdotool windowfocus "$lyrics" 2>/dev/null
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$lyrics" ] && return 0
        sleep 0.1
    done
    return 1
}
focus || fail "the lyrics window could not have the focus"
xdotool key F11
wait_until sh -c "xwininfo -id $lyrics | grep -q -- '-geometry 1280x720+0+0'" ||
    fail "F11 on a bare display left the window at $(size)"
focus
xdotool key Escape
wait_until sh -c "xwininfo -id $lyrics | grep -q -- '-geometry $normal'" ||
    fail "Esc on a bare display left the window at $(size), not $normal"
alive || fail "the player ended on the bare display"

[ "$failures" -eq 0 ] && echo "lyrics-window-input: all passed"
exit $((failures > 0))
