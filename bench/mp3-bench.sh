#!/usr/bin/env bash
# Times the engine's MP3 export of a 10-minute 128 kbit/s file beside other decoders
# of the same file: mpg123 -w (decoding alone, the floor), ffmpeg with a centre
# cancel of its own, and sox with its oops effect. Usage: bench/mp3-bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
driver="$build/karaphon-mp3-export"
[ -x "$driver" ] || { echo "build $driver first (cmake --build $build)" >&2; exit 1; }

data="$build/bench-data"
in="$data/tone-10min-128k.mp3"
if [ ! -f "$in" ]; then
    mkdir -p "$data"
    sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 600 pinknoise sine 220-880 gain -6 \
        2>/dev/null | lame --quiet -b 128 -m j - "$in.part"
    mv "$in.part" "$in"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown "$out/results.md" \
    -n "karaphon export" "$driver '$in' '$out/k.wav'" \
    -n "karaphon export, filter off" "$driver '$in' '$out/p.wav' --plain" \
    -n "mpg123 -w" "mpg123 -q -w '$out/m.wav' '$in'" \
    -n "ffmpeg pan" "ffmpeg -loglevel error -y -i '$in' -af 'pan=stereo|c0=c0-c1|c1=c1-c0' '$out/f.wav'" \
    -n "sox oops" "sox '$in' '$out/s.wav' oops"
cat "$out/results.md"
