#!/usr/bin/env bash
# Times karaphon-cook on a 10-minute 128 kbit/s MP3 beside other decoders of the same
# file, in one hyperfine run: mpg123 -w (decoding alone, the floor), ffmpeg with a
# centre cancel of its own, and sox with its oops effect; and the engine's export
# with the filter passing the sound through (karaphon-mp3-export --plain), which
# shows what the filter itself costs.
#
#   bench/mp3-bench.sh [RUNS]     (default 5 runs; the Release build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${KARAPHON_BENCH_BUILD:-build-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-cook karaphon-mp3-export skin >/dev/null

data="$build/bench-data"
in="$data/tone-10min-128k.mp3"
if [ ! -f "$in" ]; then
    mkdir -p "$data"
    sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 600 pinknoise sine 220-880 gain -6 \
        2>/dev/null | lame --quiet -b 128 -m j - "$in.part"
    mv "$in.part" "$in"
fi
echo "input: $in, $(stat -c %s "$in") bytes, 600 s at 128 kbit/s"

out=$(mktemp -d "${TMPDIR:-/tmp}/karaphon-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
hyperfine --warmup 1 --runs "$runs" --export-markdown "$build/mp3-bench.md" \
    -n "karaphon-cook" "$build/karaphon-cook -q -o '$out/k.wav' '$in'" \
    -n "karaphon export, filter off" "$build/karaphon-mp3-export '$in' '$out/p.wav' --plain" \
    -n "mpg123 -w" "mpg123 -q -w '$out/m.wav' '$in'" \
    -n "ffmpeg pan" "ffmpeg -loglevel error -y -i '$in' -af 'pan=stereo|c0=c0-c1|c1=c1-c0' '$out/f.wav'" \
    -n "sox oops" "sox '$in' '$out/s.wav' oops"
echo "table: $build/mp3-bench.md"
