#!/usr/bin/env bash
# The microphone's added latency against the sound server's own loopback, on a
# private PulseAudio server (tests/pulse/start-pulse.sh): a measuring stream plays a
# click every half second into the sink "click" and hears it back from the monitor of
# the sink "voice"; between the two runs, in turn, module-loopback at its lowest
# latency, the player's microphone as it opens (the server's own protocol) and the
# microphone through PortAudio. The measuring stream's own round trip is in every
# figure, so the differences are what counts. Each path runs RUNS times (default 5),
# each a fresh start; the median of each run's median is printed.
#
#   bench/voice-latency-bench.sh [RUNS]     (the build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${KARAPHON_BENCH_BUILD:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARAPHON_TESTS=OFF >/dev/null
cmake --build "$build" --target karaphon-voice-latency >/dev/null
tool="$build/karaphon-voice-latency"

eval "$(tests/pulse/start-pulse.sh)" || { echo "no PulseAudio server could be started" >&2; exit 1; }
trap 'tests/pulse/stop-pulse.sh >/dev/null 2>&1 || true' EXIT
pactl load-module module-null-sink sink_name=click rate=48000 channels=1 >/dev/null
pactl load-module module-null-sink sink_name=voice rate=48000 channels=1 >/dev/null
echo "server: $(pactl info | sed -n 's/^Server Name: //p') $(pactl info | sed -n 's/^Server Version: //p')"

measure() {
    PULSE_SINK=click PULSE_SOURCE=voice.monitor "$tool" measure 6 2>/dev/null |
        sed -n 's/.*median \([0-9.]*\) ms.*/\1/p'
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "none" }'; }

run_path() {
    local name=$1 trips=()
    for _ in $(seq "$runs"); do
        case $name in
        loopback)
            local id
            id=$(pactl load-module module-loopback source=click.monitor sink=voice latency_msec=1)
            sleep 0.5
            trips+=("$(measure)")
            pactl unload-module "$id"
            ;;
        *)
            PULSE_SOURCE=click.monitor PULSE_SINK=voice "$tool" "$name" 8 >"$TMPDIR_RUN/$name.log" 2>/dev/null &
            local pid=$!
            sleep 1
            trips+=("$(measure)")
            wait "$pid" || true
            ;;
        esac
    done
    printf '%-18s round trip %s ms (runs: %s)' "$name" "$(printf '%s\n' "${trips[@]}" | grep . | median)" "${trips[*]}"
    [[ $name != loopback ]] && printf '; %s' "$(head -1 "$TMPDIR_RUN/$name.log")"
    echo
}

TMPDIR_RUN=$(mktemp -d)
trap 'tests/pulse/stop-pulse.sh >/dev/null 2>&1 || true; rm -rf "$TMPDIR_RUN"' EXIT
for path in loopback monitor monitor-portaudio; do
    run_path "$path"
done
