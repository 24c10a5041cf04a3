#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb, 1280x720, 24 bits) with Qt on
# its X11 platform, and stops the display afterwards. Exits 77 (a skip for ctest)
# when Xvfb is not installed.
# Usage: tests/xvfb/run-under-xvfb.sh COMMAND [ARGS...]
set -uo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (scripts/install-deps test)"; exit 77; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Xvfb writes the number of the display it took.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Without a session bus address, libdbus would try to start a bus through the display
# (dbus-launch): one that outlives the test where it is installed, a leaked buffer where
# it is not. A test on this display has no bus unless its caller gives one.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/karaphon-test-bus}"
"$@"
