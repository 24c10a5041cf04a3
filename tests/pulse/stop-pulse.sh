#!/usr/bin/env bash
# Stops the server that start-pulse.sh started and removes its directory.
set -uo pipefail
if [ -n "${KARAPHON_PULSE_PID:-}" ]; then
    kill "$KARAPHON_PULSE_PID" 2>/dev/null
    for _ in $(seq 30); do
        kill -0 "$KARAPHON_PULSE_PID" 2>/dev/null || break
        sleep 0.1
    done
fi
case "${XDG_RUNTIME_DIR:-}" in
*/karaphon-pulse.*) rm -rf "$XDG_RUNTIME_DIR" ;;
esac
