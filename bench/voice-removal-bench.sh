#!/usr/bin/env bash
# Measures the voice-removal methods on songs whose stems are known
# (make-stem-mixes.sh): for each song and method f, the voice left in,
# 10·log10(|f(mix) − f(acc)|² / |voice|²) dB (lower is better), and the scale-invariant
# SDR of f(mix) against the accompaniment, left and right (higher is better). Prints a
# Markdown table, the same figures for the ideal mask made from the true stems, and the
# spectral stage's CPU time per second of audio.
#
# Methods: classic and spectral (karaphon-cook --method), and as peers sox's oops effect and ffmpeg's stereotools
# with the middle at 1/64. Each song is cooked with the pan slider at the voice's
# place, the bass window 500 and the extra bass on (the exporter's defaults).
#
#   bench/voice-removal-bench.sh [--sweep]    (Release build in build-release)
#   --sweep also prints the settings tried (karaphon-voice-removal-tool sweep).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KARAPHON_BENCH_BUILD:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target karaphon-voice-removal-tool karaphon-cook skin >/dev/null
tool="$build/karaphon-voice-removal-tool"
cook="$build/karaphon-cook"
data="$build/bench-data/stems"
[ -f "$data/room-off.mix.wav" ] || bench/make-stem-mixes.sh "$data" "$tool"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Song and the pan slider's place for its voice: 20 % left of centre is the constant-
# power angle 0.8·45°, which the weights 58 / 42 point at (atan(42 / 58) = 35.9°).
songs=(panned:50 panned-off:58 wide:50 near-off:42 centred:50)
# The songs with and without a room of the voice's own (docs/voice-room.md).
rooms=(dry:50 room-0.4s-w0-p10:50 room-1.2s-w0-p0:50 room-2.5s-w0-p40:50 room-1.2s-w3-p80:50
    room-2.5s-w3-p20:50 room-1.2s-w6-p20:50 room-off:58 room-accverb:50)

run() { # METHOD PAN IN OUT
    case $1 in
    classic) "$cook" -q --pan "$2" -o "$4" "$3" ;;
    spectral) "$cook" -q --method spectral --pan "$2" -o "$4" "$3" ;;
    oops) sox -q "$3" "$4" oops ;;
    stereotools) ffmpeg -loglevel error -y -i "$3" -af stereotools=mlev=0.015625 "$4" ;;
    esac
}

echo "| song | method | voice left (dB) | SDR left (dB) | SDR right (dB) |"
echo "|---|---|---:|---:|---:|"
for s in "${songs[@]}"; do
    name=${s%:*}
    pan=${s#*:}
    for m in classic spectral oops stereotools; do
        run $m "$pan" "$data/$name.mix.wav" "$work/mix.wav"
        run $m "$pan" "$data/$name.acc.wav" "$work/acc.wav"
        read -r v l r < <("$tool" measure "$work/mix.wav" "$work/acc.wav" "$data/$name.voice.wav" \
            "$data/$name.acc.wav")
        echo "| $name | $m | $v | $l | $r |"
    done
done
echo
echo "The ideal mask from the true stems:"
echo
"$tool" oracle "$data" "${songs[@]%:*}"
echo
"$tool" apply "$data/panned.mix.wav" "$work/cpu.wav"

echo
echo "The voice's room: the spectral stage without the room's fit, then as shipped (with it):"
echo
echo "| song | stage | voice left (dB) | SDR left (dB) | SDR right (dB) |"
echo "|---|---|---:|---:|---:|"
for s in "${songs[@]}" "${rooms[@]}"; do
    name=${s%:*}
    pan=${s#*:}
    for stage in no-room room; do
        opts=(--pan "$pan")
        [ $stage = no-room ] && opts+=(--no-room)
        "$tool" apply "$data/$name.mix.wav" "$work/mix.wav" "${opts[@]}" >"$work/cpu.txt"
        "$tool" apply "$data/$name.acc.wav" "$work/acc.wav" "${opts[@]}" >/dev/null
        read -r v l r < <("$tool" measure "$work/mix.wav" "$work/acc.wav" "$data/$name.voice.wav" \
            "$data/$name.acc.wav")
        echo "| $name | $stage | $v | $l | $r |"
    done
done
"$tool" apply "$data/panned.mix.wav" "$work/cpu.wav" --no-room

echo
echo "The guide-vocal level (karaphon-cook --voice P) on panned, voice left by P:"
echo
echo "| method | P | voice left (dB) |"
echo "|---|---:|---:|"
for m in classic spectral; do
    for level in 100 50 0; do
        "$cook" -q --method $m --voice $level --pan 50 -o "$work/mix.wav" "$data/panned.mix.wav"
        "$cook" -q --method $m --voice $level --pan 50 -o "$work/acc.wav" "$data/panned.acc.wav"
        read -r v _ < <("$tool" measure "$work/mix.wav" "$work/acc.wav" "$data/panned.voice.wav" \
            "$data/panned.acc.wav")
        echo "| $m | $level | $v |"
    done
done

if [ "${1:-}" = --sweep ]; then
    echo
    "$tool" sweep "$data" "${songs[@]}"
fi
