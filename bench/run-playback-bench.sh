#!/usr/bin/env bash
# Builds the playback benchmark, makes a 60-second stereo WAV (and an MP3 of it when
# lame is there) with sox, and plays them through the virtual device at full speed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target karaphon-playbench >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A voice-like tone in the middle over two instruments panned apart.
sox -n -r 44100 -b 16 -c 2 "$work/bench.wav" synth 60 sine 220 sine 330 \
    remix 1v0.5,2v0.2 1v0.5,2v0.4 2>/dev/null
files=("$work/bench.wav")
if command -v lame >/dev/null; then
    lame --quiet -b 128 "$work/bench.wav" "$work/bench.mp3"
    files+=("$work/bench.mp3")
fi
KARAPHON_AUDIO="${KARAPHON_AUDIO:-virtual,speed=0}" build/karaphon-playbench --repeat 3 "${files[@]}"
