#!/usr/bin/env bash
# Makes a karaoke collection of N songs (default 20,000) cheaply: three real
# three-minute MP3s (sox tones, lame at 128 kbit/s, one with ID3 tags) hard-linked under
# many karaoke names, a quarter of them with a CD+G file beside them, a tenth as zips of
# an MP3+G pair (a few real zips hard-linked too), 500 to a folder.
# Usage: bench/make-library.sh DIR [N]
set -euo pipefail
dir=${1:?usage: bench/make-library.sh DIR [N]}
count=${2:-20000}
rm -rf "$dir"
mkdir -p "$dir/src" "$dir/songs"
src=$dir/src
for k in 0 1 2; do
    sox -n -r 44100 -c 2 "$src/tone$k.wav" synth 180 sine $((220 * (k + 1))) sine $((330 * (k + 1))) \
        vol 0.3 2>/dev/null
done
lame --quiet -b 128 "$src/tone0.wav" "$src/song0.mp3"
lame --quiet -b 128 --tt "Hoppípolla" --ta "Sigur Rós" --tl "Takk" "$src/tone1.wav" "$src/song1.mp3"
lame --quiet -V 4 "$src/tone2.wav" "$src/song2.mp3"
head -c $((300 * 75 * 96)) /dev/urandom >"$src/song.cdg" # 75 packets a second, 5 minutes
for k in 0 1 2; do
    mkdir -p "$src/zip$k"
    cp "$src/song$k.mp3" "$src/zip$k/Song.mp3"
    cp "$src/song.cdg" "$src/zip$k/Song.cdg"
    (cd "$src/zip$k" && zip -q ../song$k.zip Song.mp3 Song.cdg)
done
rm -f "$src"/*.wav
artists=(ABBA Beyoncé "Sigur Rós" 宇多田ヒカル Queen Björk "Céline Dion" Adele "The Beatles" Toto)
words=(Love Night Dancing Queen Heart Fire Rain Dream Summer Blue Halo River Light Home Road)
for ((i = 0; i < count; i++)); do
    folder=$dir/songs/$((i / 500))
    [ -d "$folder" ] || mkdir -p "$folder"
    k=$((i % 3))
    name="SC$((1000 + i / 20))-$(printf %02d $((i % 20))) - ${artists[i % 10]} - ${words[i % 15]} ${words[(i / 15) % 15]} $i"
    if ((i % 10 == 1)); then
        ln "$src/song$k.zip" "$folder/$name.zip"
    else
        ln "$src/song$k.mp3" "$folder/$name.mp3"
        if ((i % 4 == 0)); then ln "$src/song.cdg" "$folder/$name.cdg"; fi
    fi
done
echo "$count songs in $dir/songs"
