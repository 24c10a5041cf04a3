#!/usr/bin/env bash
# Plays a 60-second stereo WAV and a 128 kbit/s MP3 of the same sound through the
# virtual device at full speed, by the classic and by the spectral method, and reports
# the CPU time per second of audio (the goals: under 2 % of one core for the classic
# method, under 10 % for the spectral one) and the time from Play to the first played
# block.
# Files given as arguments are played instead (any song the player opens: .wav, .mp3,
# .flac, .ogg, .opus, .m4a and the others, in any case).
#
#   bench/run-playback-bench.sh [FILE...]     (Release build in build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KARAPHON_BENCH_BUILD:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-playbench skin >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    # A voice-like tone in the middle over two instruments panned apart.
    sox -n -r 44100 -b 16 -c 2 "$work/bench.wav" synth 60 sine 220 sine 330 \
        remix 1v0.5,2v0.2 1v0.5,2v0.4 2>/dev/null
    lame --quiet -b 128 -m j "$work/bench.wav" "$work/bench-128k.mp3"
    files=("$work/bench.wav" "$work/bench-128k.mp3")
fi
echo "classic method:"
KARAPHON_AUDIO="${KARAPHON_AUDIO:-virtual,speed=0}" "$build/karaphon-playbench" --repeat 3 "${files[@]}"
echo "classic method, key +2 (the pitch shifter in the path; goal: under 10 %):"
KARAPHON_AUDIO="${KARAPHON_AUDIO:-virtual,speed=0}" "$build/karaphon-playbench" --key 2 --repeat 3 \
    "${files[@]}"
echo "classic method, tempo 80 and key +2 (goal: under 10 % per second played):"
KARAPHON_AUDIO="${KARAPHON_AUDIO:-virtual,speed=0}" "$build/karaphon-playbench" --key 2 --tempo 80 \
    --repeat 3 "${files[@]}"
echo "spectral method:"
KARAPHON_AUDIO="${KARAPHON_AUDIO:-virtual,speed=0}" "$build/karaphon-playbench" --spectral --repeat 3 \
    "${files[@]}"
