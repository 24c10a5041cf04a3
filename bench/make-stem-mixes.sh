#!/usr/bin/env bash
# Makes test songs whose stems are known, with sox and espeak-ng only:
#
#   OUTDIR/NAME.voice.wav   the voice as mixed (panned, with its own stereo reverb)
#   OUTDIR/NAME.acc.wav     the accompaniment as mixed (everything but the voice)
#   OUTDIR/NAME.mix.wav     voice + accompaniment
#
# 44.1 kHz, 16-bit stereo, 20 seconds each. The pan position p runs from −1 (hard
# left) to 1 (hard right) with constant-power gains cos((p + 1)·π/4), sin((p + 1)·π/4).
#
# Songs:
#   panned        centred voice; guitar hard left, keys 50 % left, pad 30 % right,
#                 second guitar hard right; centred bass and kick
#   panned-off    the same with the voice 20 % left of centre
#   wide          centred voice; guitar hard left and hard right only, bass and kick
#   near-off      voice 20 % right; keys 50 % left and pad 30 % right, bass and kick
#   centred       centred voice over centred instruments only (no panned instrument)
#
# With TOOL (karaphon-voice-removal-tool), also songs whose voice has a room of its own
# (TOOL room: early reflections and a decorrelated exponential tail), over panned's
# instruments unless told:
#   dry           centred voice with no room at all
#   room-Rs-wW-pD centred voice, reverberation time R s, room −W dB against the dry
#                 voice, pre-delay D ms
#   room-off      voice 20 % left, 1.2 s, −6 dB, 20 ms
#   room-accverb  as room-1.2-6-20 over the instruments with a room of their own (sox
#                 reverb)
#
#   bench/make-stem-mixes.sh OUTDIR [TOOL]
set -euo pipefail
out=${1:?usage: make-stem-mixes.sh OUTDIR [TOOL]}
tool=${2:-}
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
len=20
S="sox -q -D" # no dither: stems add up exactly
R="-r 44100 -b 16"

# --- mono sources ------------------------------------------------------------------
# Voice: espeak-ng sentences at a few pitches, resampled to 44.1 kHz.
i=0
for pitch in 45 70 55 80 50 65; do
    espeak-ng -v en-us -s 150 -p $pitch -w "$tmp/v$i.wav" \
        "Under the bright city lights we are singing all night long, and the music never ends"
    i=$((i + 1))
done
$S "$tmp"/v[0-5].wav $R -c 1 "$tmp/voice-raw.wav" rate -v 44100 norm -3 pad 0.5 trim 0 $len
$S "$tmp/voice-raw.wav" "$tmp/voice.wav" trim 0 $len

# One note per eighth at 120 bpm from a list of notes, with synth type and options.
notes() { # name dur "type" note...
    local name=$1 dur=$2 type=$3
    shift 3
    local files=() k=0
    for n in "$@"; do
        $S -n $R -c 1 "$tmp/$name-$k.wav" synth "$dur" $type "$n" fade 0 "$dur" 0.05
        files+=("$tmp/$name-$k.wav")
        k=$((k + 1))
    done
    $S "${files[@]}" "$tmp/$name-once.wav"
    # Repeat to the song's length.
    $S "$tmp/$name-once.wav" "$tmp/$name.wav" repeat 40 trim 0 $len
}
notes guitar 0.25 pluck E3 G3 B3 E4 B3 G3 A3 C4 E4 A4 E4 C4 D3 F#3 A3 D4
notes guitar2 0.25 pluck B4 E5 G5 E5 C5 A4 E5 C5 A4 D5 F#5 D5 B4 G4 D5 G5
notes bass 0.5 pluck E2 E2 A2 A2 D2 D2 G2 B2

# Keys: triangle chords of one second; pad: sine chords of two seconds with tremolo.
chords() { # name dur type "a b c"...
    local name=$1 dur=$2 type=$3
    shift 3
    local files=() k=0
    for ch in "$@"; do
        set -- $ch
        $S -n $R -c 1 "$tmp/$name-$k.wav" synth "$dur" $type "$1" $type mix "$2" $type mix "$3" \
            fade 0.02 "$dur" 0.1
        files+=("$tmp/$name-$k.wav")
        k=$((k + 1))
    done
    $S "${files[@]}" "$tmp/$name-once.wav"
    $S "$tmp/$name-once.wav" "$tmp/$name.wav" repeat 20 trim 0 $len
}
chords keys 1 triangle "E4 G4 B4" "A3 C4 E4" "D4 F#4 A4" "G3 B3 D4"
chords pad 2 sine "B4 E5 G5" "C5 E5 A5"
$S "$tmp/pad.wav" "$tmp/pad-t.wav" tremolo 5 40
mv "$tmp/pad-t.wav" "$tmp/pad.wav"

# Kick: a falling sine every half second.
$S -n $R -c 1 "$tmp/kick-one.wav" synth 0.15 sine 150:40 fade 0 0.15 0.1 pad 0 0.35
$S "$tmp/kick-one.wav" "$tmp/kick.wav" repeat 40 trim 0 $len

# --- placing -------------------------------------------------------------------------
# pan SRC DST P GAIN: mono to stereo at position P with gain GAIN.
pan() {
    local gl gr
    gl=$(awk -v p="$3" -v g="$4" 'BEGIN { printf "%.6f", g * cos((p + 1) * atan2(1, 1)) }')
    gr=$(awk -v p="$3" -v g="$4" 'BEGIN { printf "%.6f", g * sin((p + 1) * atan2(1, 1)) }')
    $S "$1" -c 2 "$2" remix "1v$gl" "1v$gr"
}
# The voice with its own stereo room: dry at position P plus a decorrelated reverb.
voice_at() { # DST P
    pan "$tmp/voice.wav" "$tmp/voice-dry.wav" "$2" 0.55
    $S "$tmp/voice-dry.wav" "$1" reverb 40 50 70 100 10 -6 trim 0 $len
}
# mix DST FILE...: the exact sum (each at unit gain).
mix() {
    local dst=$1
    shift
    if [ $# -eq 1 ]; then
        cp "$1" "$dst"
        return
    fi
    local args=()
    for f in "$@"; do args+=(-v 1 "$f"); done
    $S -m "${args[@]}" "$dst"
}

pan "$tmp/guitar.wav" "$tmp/p-guitar-L.wav" -1 0.30
pan "$tmp/keys.wav" "$tmp/p-keys-50L.wav" -0.5 0.22
pan "$tmp/pad.wav" "$tmp/p-pad-30R.wav" 0.3 0.20
pan "$tmp/guitar2.wav" "$tmp/p-guitar2-R.wav" 1 0.25
pan "$tmp/bass.wav" "$tmp/p-bass.wav" 0 0.40
pan "$tmp/kick.wav" "$tmp/p-kick.wav" 0 0.45
pan "$tmp/keys.wav" "$tmp/p-keys-C.wav" 0 0.22
voice_at "$tmp/voice-C.wav" 0
voice_at "$tmp/voice-20L.wav" -0.2
voice_at "$tmp/voice-20R.wav" 0.2

song() { # NAME VOICE INSTRUMENT...
    local name=$1 voice=$2
    shift 2
    mix "$out/$name.acc.wav" "$@"
    cp "$voice" "$out/$name.voice.wav"
    mix "$out/$name.mix.wav" "$voice" "$out/$name.acc.wav"
}
all=("$tmp/p-guitar-L.wav" "$tmp/p-keys-50L.wav" "$tmp/p-pad-30R.wav" "$tmp/p-guitar2-R.wav"
     "$tmp/p-bass.wav" "$tmp/p-kick.wav")
song panned "$tmp/voice-C.wav" "${all[@]}"
song panned-off "$tmp/voice-20L.wav" "${all[@]}"
song wide "$tmp/voice-C.wav" "$tmp/p-guitar-L.wav" "$tmp/p-guitar2-R.wav" "$tmp/p-bass.wav" \
    "$tmp/p-kick.wav"
song near-off "$tmp/voice-20R.wav" "$tmp/p-keys-50L.wav" "$tmp/p-pad-30R.wav" "$tmp/p-bass.wav" \
    "$tmp/p-kick.wav"
song centred "$tmp/voice-C.wav" "$tmp/p-keys-C.wav" "$tmp/p-bass.wav" "$tmp/p-kick.wav"

[ -n "$tool" ] || exit 0
pan "$tmp/voice.wav" "$tmp/dry-C.wav" 0 0.55
pan "$tmp/voice.wav" "$tmp/dry-20L.wav" -0.2 0.55
song dry "$tmp/dry-C.wav" "${all[@]}"
for r in 0.4:0:10 1.2:0:0 2.5:0:40 1.2:-3:80 2.5:-3:20 1.2:-6:20; do
    IFS=: read -r rt wet pre <<<"$r"
    "$tool" room "$tmp/dry-C.wav" "$tmp/room.wav" --rt60 "$rt" --wet "$wet" --predelay "$pre"
    song "room-${rt}s-w${wet#-}-p$pre" "$tmp/room.wav" "${all[@]}"
done
"$tool" room "$tmp/dry-20L.wav" "$tmp/room-20L.wav" --rt60 1.2 --wet -3 --predelay 20
song room-off "$tmp/room-20L.wav" "${all[@]}"
mix "$tmp/acc-all.wav" "${all[@]}"
$S "$tmp/acc-all.wav" "$tmp/acc-verb.wav" reverb 50 50 80 100 20 -4 trim 0 $len
"$tool" room "$tmp/dry-C.wav" "$tmp/room.wav" --rt60 1.2 --wet -3 --predelay 20
song room-accverb "$tmp/room.wav" "$tmp/acc-verb.wav"
