#!/usr/bin/env bash
# Times the export of a 10-minute 44100 Hz 16-bit stereo WAV by karaphon-cook, beside
# plain copies of the same file (cp, which copies inside the kernel, and dd, which
# passes every byte through user space as the export must) and beside the simpler
# centre removal of sox and ffmpeg (which keep no bass), in one hyperfine run.
# The goal: karaphon-cook within twice the time of cp.
#
#   bench/export-bench.sh [RUNS]     (default 5 runs; the build goes to build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${KARAPHON_BENCH_BUILD:-build-release}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-cook skin >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/karaphon-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in="$work/in.wav"
# A tone in the middle, noise and a second tone on the sides: any content will do, but
# not silence, which some paths could treat specially.
sox -n -r 44100 -b 16 -c 2 -D "$in" synth 600 sine 220 pinknoise vol 0.5
echo "input: $(sox --i -d "$in") of 44100 Hz 16-bit stereo, $(stat -c %s "$in") bytes"

hyperfine --warmup 1 --runs "$runs" \
    --export-markdown "$build/export-bench.md" \
    -n karaphon-cook "$build/karaphon-cook -q -o $work/cook.wav $in" \
    -n cp "cp $in $work/copy.wav" \
    -n dd "dd if=$in of=$work/dd.wav bs=1M status=none" \
    -n sox "sox $in $work/sox.wav oops" \
    -n ffmpeg "ffmpeg -v error -y -i $in -af 'pan=stereo|c0=c0-c1|c1=c1-c0' $work/ffmpeg.wav"
echo "table: $build/export-bench.md"
