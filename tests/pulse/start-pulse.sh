#!/usr/bin/env bash
# Starts a private PulseAudio server with a null sink "karaphon_null" for the tests of
# the real output path, and prints the shell lines that point clients at it:
#
#   eval "$(tests/pulse/start-pulse.sh)"    # exports XDG_RUNTIME_DIR, KARAPHON_PULSE_PID
#   ... run the tests ...
#   tests/pulse/stop-pulse.sh
#
# Prints nothing and exits 1 when no server can be started; the tests then skip.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
command -v pulseaudio >/dev/null && command -v pactl >/dev/null || exit 1

dir="$(mktemp -d -t karaphon-pulse.XXXXXX)" || exit 1
chmod 700 "$dir"
export XDG_RUNTIME_DIR="$dir"
# Not the user's own server, nor its D-Bus and autospawn: only the socket in $dir.
export PULSE_SERVER="unix:$dir/pulse/native"
export HOME="$dir"

# -n: no default script; as root pulseaudio warns but runs without --system.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=file:"$dir/pulse.log" -F "$here/karaphon-null.pa" </dev/null >/dev/null 2>&1 &
pid=$!

for _ in $(seq 50); do
    if pactl info >/dev/null 2>&1; then
        echo "export XDG_RUNTIME_DIR='$dir'"
        echo "export PULSE_SERVER='unix:$dir/pulse/native'"
        echo "export KARAPHON_PULSE_PID=$pid"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill "$pid" 2>/dev/null
rm -rf "$dir"
exit 1
