#!/usr/bin/env bash
# The tempo's cost in playback: karaphon-pitchbench stretching a minute of music in the
# player's blocks at tempo 80 with the key +2 (the goal: at most 10 % of one core per
# second played), beside the key alone and the tempo's ends, at 44.1 and 48 kHz.
# Exits 1 when tempo 80 with key +2 is over the goal.
#
#   bench/tempo-bench.sh          (the build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KARAPHON_BENCH_BUILD:-build-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-pitchbench >/dev/null
bench=$(find "$build" -name karaphon-pitchbench -type f | head -1)

over=0
for rate in 44100 48000; do
    for args in "--key 2" "--key 2 --tempo 80" "--key 0 --tempo 50" "--key 0 --tempo 150"; do
        # shellcheck disable=SC2086
        line=$("$bench" $args --rate "$rate" --block 1152)
        echo "$line"
        if [[ $args == "--key 2 --tempo 80" ]]; then
            percent=$(sed -n 's/.* = \([0-9.]*\) % of one core.*/\1/p' <<<"$line")
            if awk -v p="$percent" 'BEGIN { exit !(p > 10) }'; then
                echo "over the goal: $percent % of one core at tempo 80, key +2, $rate Hz"
                over=1
            fi
        fi
    done
done
exit $over
