#!/usr/bin/env bash
# The player's windows as the X server stacks and places them, on a bare display and
# under a window manager (openbox):
#
#   tests/xvfb/stacking.sh BUILD_DIR
#
# A song with lyrics opens the lyrics window beside the player, covering none of it;
# on the bare display the always-on-top player stays above it. The help (F1) belongs to
# the player (WM_TRANSIENT_FOR) and stands above both, also after the lyrics window is
# hidden and shown again (L). Pictures are kept in BUILD_DIR/stacking. Exits 77 (a skip)
# without Xvfb, openbox or the X tools.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/xvfb.sh
build=$(realpath "${1:-build}")
player=$build/karaphon
[ -x "$player" ] || { echo "stacking: $player is not built" >&2; exit 1; }
for tool in Xvfb openbox xdotool xprop xwininfo import sox; do
    command -v "$tool" >/dev/null || { echo "stacking: $tool is missing (scripts/install-deps test)"; exit 77; }
done
work=$(mktemp -d)
keep=$build/stacking
rm -rf "$keep" && mkdir -p "$keep"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL ($mode): $*" >&2; failures=$((failures + 1)); }

sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 60 sine 440 sine 660 vol 0.3
printf '[ti:Stacking]\n[00:01.00]The first line\n[00:05.00]The second line\n' >"$work/song.lrc"
export QT_QPA_PLATFORM=xcb KARAPHON_AUDIO=virtual
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
unset WAYLAND_DISPLAY

# wait_for NAME: the id of the viewable window whose name matches NAME.
wait_for() {
    local id
    for _ in $(seq 200); do
        for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
            echo "$id"
            return 0
        done
        sleep 0.1
    done
    return 1
}
# rect ID: "x y w h" of the window on the screen.
rect() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
overlap() {
    read -r ax ay aw ah <<<"$(rect "$1")"
    read -r bx by bw bh <<<"$(rect "$2")"
    ((ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah))
}
# The top-level (frame, under a manager) that holds window ID.
frame_of() {
    local w=$1 parent
    for _ in 1 2 3 4 5; do
        parent=$(xwininfo -children -id "$w" | awk '/Parent window id:/ {print $4}')
        { [ -z "$parent" ] || [ "$((parent))" -eq 0 ] || [ "$((parent))" -eq "$root" ]; } && break
        w=$((parent))
    done
    printf '%d\n' "$w"
}
# above A B: window A stands above window B (the root's children, top-most first).
above() {
    local a b order
    a=$(frame_of "$1")
    b=$(frame_of "$2")
    order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r id; do printf '%d\n' "$id"; done)
    local pa pb
    pa=$(grep -nx "$a" <<<"$order" | cut -d: -f1)
    pb=$(grep -nx "$b" <<<"$order" | cut -d: -f1)
    [ -n "$pa" ] && [ -n "$pb" ] && ((pa < pb))
}
# eventually CMD...: CMD holds within ten seconds (windows settle when the X server and
# the manager get to them, which a loaded machine stretches).
eventually() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
apart() { ! overlap "$1" "$2"; }
owned_by() {
    local owner
    owner=$(xprop -id "$1" WM_TRANSIENT_FOR | awk '{print $NF}')
    [ -n "$owner" ] && [ "$(printf '%d' "$owner" 2>/dev/null)" = "$2" ]
}
hidden() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
key() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.2
    xdotool key "$2"
}

for mode in bare openbox; do
    : >"$work/display"
    xvfb_start 1280x720x24 "$work" || { echo "stacking: Xvfb did not start" >&2; exit 1; }
    xvfb=$xvfb_pid
    pids+=($xvfb)
    root=$(printf '%d' "$(xwininfo -root | awk '/Window id:/ {print $4}')")
    wm=""
    if [ $mode = openbox ]; then
        openbox >"$work/openbox.log" 2>&1 &
        wm=$!
        pids+=($wm)
        for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window && break; sleep 0.1; done
        # Announced before it manages windows: a window mapped now may go unmanaged.
        sleep 1
    fi
    export XDG_CONFIG_HOME=$work/config-$mode
    (cd "$work" && exec "$player" song.wav) >"$work/player-$mode.log" 2>&1 &
    app=$!
    pids+=($app)
    main=$(wait_for '^Tovik Karaphon$') || { fail "the player did not map"; continue; }
    lyrics=$(wait_for '^Lyrics') || { fail "the lyrics window did not map"; continue; }
    eventually apart "$main" "$lyrics" || fail "the lyrics window ($(rect "$lyrics")) covers the player ($(rect "$main"))"
    [ $mode = bare ] && ! eventually above "$main" "$lyrics" && fail "the lyrics window stands above the player"
    import -window root "$keep/$mode-lyrics.png"

    key "$main" F1
    help=$(wait_for 'Help$') || { fail "F1 opened no help"; continue; }
    eventually owned_by "$help" "$main" ||
        fail "the help's owner is '$(xprop -id "$help" WM_TRANSIENT_FOR)', not the player"
    eventually above "$help" "$main" || fail "the help stands under the player"
    eventually above "$help" "$lyrics" || fail "the help stands under the lyrics window"
    import -window root "$keep/$mode-help.png"
    # The lyrics window hidden and shown again: the help stays on top, the player
    # above the lyrics window on the bare display.
    key "$main" l
    eventually hidden '^Lyrics' || fail "L did not hide the lyrics window"
    key "$main" l
    lyrics=$(wait_for '^Lyrics') || { fail "L did not show the lyrics window again"; continue; }
    eventually above "$help" "$lyrics" || fail "the lyrics window shown again stands above the help"
    eventually above "$help" "$main" || fail "the help went under the player"
    [ $mode = bare ] && ! eventually above "$main" "$lyrics" && fail "the lyrics window shown again stands above the player"
    import -window root "$keep/$mode-help-lyrics-again.png"

    kill $app 2>/dev/null; wait $app 2>/dev/null
    [ -n "$wm" ] && { kill $wm 2>/dev/null; wait $wm 2>/dev/null; }
    kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
done
[ $failures -eq 0 ] && echo "stacking: all checks passed"
exit $((failures > 0))
