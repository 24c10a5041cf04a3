# Sourced by the scripts, tests and benchmarks that need a virtual X display of their
# own: tests/xvfb/run-under-xvfb.sh, tests/wayland/run-wayland.sh, scripts/screenshot
# and bench/x-display.sh.
#
# xvfb_start SCREEN DIR: starts Xvfb with one screen of SCREEN (WIDTHxHEIGHTxDEPTH) on
# a display number the X server picks itself (-displayfd), so it never takes one that
# another display on the machine uses; its log goes to DIR/xvfb.log. Sets xvfb_pid
# and exports DISPLAY; the caller stops it (kill "$xvfb_pid"). Returns 1, with the
# log on stderr, when the server did not start.
xvfb_start() {
    local screen=$1 dir=$2
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" \
        2>"$dir/xvfb.log" &
    xvfb_pid=$!
    # It writes the number once it accepts clients; a busy machine can take a while.
    for _ in $(seq 300); do
        [ -s "$dir/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(cat "$dir/display")"
}
