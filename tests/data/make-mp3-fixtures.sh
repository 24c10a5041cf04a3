#!/usr/bin/env bash
# Makes the small MP3 fixtures of the MP3 source tests from sox-synthesised sound.
# Run from anywhere; writes next to this script. Needs sox, lame and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Two different tones per channel, so that left/right mix-ups and dropped or repeated
# PCM show in the comparisons.
tone() { # rate channels seconds out
    if [ "$2" = 1 ]; then
        sox -R -n -r "$1" -c 1 -b 16 "$4" synth "$3" sine 440 sine 1200 remix - gain -3
    else
        sox -R -n -r "$1" -c 2 -b 16 "$4" synth "$3" sine 440 sine 660 gain -3
    fi
}

tone 44100 2 1.0 "$tmp/s44.wav"
tone 48000 2 0.5 "$tmp/s48.wav"
tone 32000 2 0.5 "$tmp/s32.wav"
tone 22050 2 1.0 "$tmp/s22.wav"
tone 24000 1 1.0 "$tmp/m24.wav"
tone 8000 1 1.0 "$tmp/m8.wav"
tone 44100 1 0.5 "$tmp/m44.wav"
tone 22050 1 1.0 "$tmp/m22.wav"

lame --quiet --resample 44.1 -b 128 -m j "$tmp/s44.wav" mpeg1-44100-128-js.mp3
lame --quiet --resample 48 -b 128 -m j "$tmp/s48.wav" mpeg1-48000-128.mp3
lame --quiet --resample 32 -b 96 -m s "$tmp/s32.wav" mpeg1-32000-96.mp3
lame --quiet --resample 22.05 -b 32 -m j "$tmp/s22.wav" mpeg2-22050-32.mp3
lame --quiet --resample 24 -b 8 -m m "$tmp/m24.wav" mpeg2-24000-8-mono.mp3
lame --quiet --resample 8 -b 16 -m m "$tmp/m8.wav" mpeg25-8000-16-mono.mp3
lame --quiet --resample 44.1 -b 64 -m m "$tmp/m44.wav" mpeg1-44100-mono.mp3
lame --quiet --resample 44.1 -V 4 "$tmp/s44.wav" mpeg1-44100-vbr.mp3
# No LAME/Info frame: the first frame carries sound.
lame --quiet --resample 44.1 -t -b 128 -m j "$tmp/s44.wav" mpeg1-44100-128-notag.mp3
lame --quiet --resample 44.1 --freeformat -b 128 -m j "$tmp/s44.wav" mpeg1-44100-free.mp3
# Free format at 8 kbit/s: 26-byte frames, many to a 500-byte block.
lame --quiet --resample 22.05 --freeformat -b 8 -m m "$tmp/m22.wav" mpeg2-22050-free-8-mono.mp3

# Cover art whose JFIF marker is the byte pair FF E0 inside the ID3v2 tag.
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9' \
    >"$tmp/cover.jpg"
lame --quiet --resample 44.1 -b 128 -m j --id3v2-only --tt "Tone" --ta "Karaphon" --ti "$tmp/cover.jpg" \
    "$tmp/s44.wav" id3v2-cover.mp3

ffmpeg -loglevel error -y -i "$tmp/s44.wav" -c:a mp2 -b:a 128k -f mp2 layer2.mp3

# Text only: no byte 0xFF anywhere.
for i in $(seq 1 40); do echo "not an mpeg audio stream, line $i"; done >nosync.mp3
