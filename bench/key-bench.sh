#!/usr/bin/env bash
# Times karaphon-cook --key 2 (two semitones up, the tempo kept) on a 10-minute
# 44100 Hz 16-bit stereo WAV beside karaphon-cook at the original key and beside the
# key changes of sox (pitch 200 cents) and ffmpeg (its rubberband filter, where the
# installed ffmpeg has it), in one hyperfine run. The goal: --key 2 at least 20 times
# faster than real time, under 30 s for the 10 minutes.
#
#   bench/key-bench.sh [RUNS]     (default 3 runs; the build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${KARAPHON_BENCH_BUILD:-build-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-cook skin >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/karaphon-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in="$work/in.wav"
# A chord with a bass line, noise on the sides: material a phase vocoder must work on.
sox -n -r 44100 -b 16 -c 2 -D "$in" synth 600 sine 110 sine 220 sine 277 pinknoise \
    remix 1v0.3,2v0.3,4v0.1 2v0.3,3v0.3,4v0.1 2>/dev/null
echo "input: $(sox --i -d "$in") of 44100 Hz 16-bit stereo, $(stat -c %s "$in") bytes"

peers=(-n "sox pitch 200" "sox $in $work/sox.wav pitch 200")
filters=$(ffmpeg -hide_banner -filters 2>/dev/null || true)
if grep -q ' rubberband ' <<<"$filters"; then
    peers+=(-n "ffmpeg rubberband" \
        "ffmpeg -v error -y -i $in -af rubberband=pitch=1.122462 $work/ffmpeg.wav")
fi
hyperfine --warmup 1 --runs "$runs" \
    --export-markdown "$build/key-bench.md" \
    -n "karaphon-cook --key 2" "$build/karaphon-cook -q --key 2 -o $work/cook2.wav $in" \
    -n "karaphon-cook" "$build/karaphon-cook -q -o $work/cook0.wav $in" \
    "${peers[@]}"
echo "table: $build/key-bench.md"
