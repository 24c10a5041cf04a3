#!/usr/bin/env bash
# Times karaphon-cook on a 10-minute 44100 Hz 16-bit stereo FLAC file beside the
# decoders alone on the same file, in one hyperfine run: flac -d (the reference
# decoder, the floor) and ffmpeg -i in.flac out.wav (the same libraries the export
# decodes with). The goal: karaphon-cook within 1.2 times the decoding alone.
#
#   bench/flac-bench.sh [RUNS]     (default 5 runs; the Release build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${KARAPHON_BENCH_BUILD:-build-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-cook skin >/dev/null

data="$build/bench-data"
in="$data/song-10min.flac"
if [ ! -f "$in" ]; then
    mkdir -p "$data"
    # The export benchmark's song: a tone in the middle, noise on the sides.
    sox -n -r 44100 -b 16 -c 2 -D "$data/song-10min.wav" synth 600 sine 220 pinknoise vol 0.5
    flac --silent -5 -f -o "$in.part" "$data/song-10min.wav"
    rm "$data/song-10min.wav"
    mv "$in.part" "$in"
fi
echo "input: $in, $(stat -c %s "$in") bytes, 600 s of 44100 Hz 16-bit stereo"

out=$(mktemp -d "${TMPDIR:-/tmp}/karaphon-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
hyperfine --warmup 1 --runs "$runs" --export-markdown "$build/flac-bench.md" \
    -n "karaphon-cook" "$build/karaphon-cook -q -o '$out/k.wav' '$in'" \
    -n "flac -d" "flac --silent -d -f -o '$out/f.wav' '$in'" \
    -n "ffmpeg -i in.flac out.wav" "ffmpeg -loglevel error -y -i '$in' '$out/m.wav'"
echo "table: $build/flac-bench.md"
