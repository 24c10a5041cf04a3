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
. "$(dirname "$0")/../../scripts/xvfb.sh"
xvfb_start 1280x720x24 "$work" || exit 1
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Without a session bus address, libdbus would try to start a bus through the display
# (dbus-launch): one that outlives the test where it is installed, a leaked buffer where
# it is not. A test on this display has no bus unless its caller gives one.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/karaphon-test-bus}"
"$@"
