#!/usr/bin/env bash
# Times karaphon-cook on 32 copies of a 10-minute song at -j 1 and at its default (one
# job for each processor it may use), for a 128 kbit/s MP3 and for a 16-bit WAV, and
# checks that both runs wrote the same bytes. The goal: a speed-up of at least 0.75
# times the number of processors. The WAV run moves 3.4 GB through the disk cache each
# way, so memory and the disk's write-back may limit it rather than the processors.
#
#   bench/jobs-bench.sh [COPIES]   (default 32; the Release build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
copies=${1:-32}
build=${KARAPHON_BENCH_BUILD:-build-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-cook skin >/dev/null
cook="$build/karaphon-cook"
cpus=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/karaphon-jobs.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -R -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 600 pinknoise sine 220-880 gain -6
lame --quiet -b 128 -m j "$work/song.wav" "$work/song.mp3"

seconds() { # seconds COMMAND...: wall time of one run
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' 
}

for kind in mp3 wav; do
    dir="$work/$kind"
    mkdir -p "$dir"
    for i in $(seq -w 1 "$copies"); do
        ln -f "$work/song.$kind" "$dir/s$i.$kind"
    done
    sync
    serial=$(seconds "$cook" -q -j 1 "$dir"/*."$kind")
    md5sum "$dir"/*.cooked.wav | awk '{print $1}' >"$work/serial.md5"
    rm -f "$dir"/*.cooked.wav
    sync
    parallel=$(seconds "$cook" -q "$dir"/*."$kind")
    md5sum "$dir"/*.cooked.wav | awk '{print $1}' >"$work/parallel.md5"
    rm -f "$dir"/*.cooked.wav
    same=yes
    cmp -s "$work/serial.md5" "$work/parallel.md5" || same=NO
    printf '%s: %d copies, -j 1 %.2f s, -j %d %.2f s, speed-up %.1f (goal %.1f), same bytes: %s\n' \
        "$kind" "$copies" "$serial" "$cpus" "$parallel" \
        "$(awk -v s="$serial" -v p="$parallel" 'BEGIN { print s / p }')" \
        "$(awk -v c="$cpus" 'BEGIN { print 0.75 * c }')" "$same"
done
