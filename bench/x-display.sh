# Sourced by the benchmarks that drive the player's window: a virtual X display and a
# window manager of their own. Needs $work (a scratch folder) and fail (reports, exits).

# Starts Xvfb on a free display and points DISPLAY at it; sets xvfb_pid. The player
# gets no Wayland display and no session bus unless the caller gives one afterwards.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# Starts the window manager $1 (openbox) and waits until it manages the display; sets
# wm_pid.
start_wm() {
    command -v "$1" >/dev/null || fail "$1 is not installed (scripts/install-deps test)"
    "$1" --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
}
