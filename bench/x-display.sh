# Sourced by the benchmarks that drive the player's window: a virtual X display and a
# window manager of their own. Needs $work (a scratch folder) and fail (reports, exits).

. "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"

# Starts Xvfb on a free display and points DISPLAY at it; sets xvfb_pid. The player
# gets no Wayland display and no session bus unless the caller gives one afterwards.
start_xvfb() {
    xvfb_start 1024x768x24 "$work" || fail "Xvfb did not start"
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
