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
[ -f "$data/centred.mix.wav" ] || bench/make-stem-mixes.sh "$data"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Song and the pan slider's place for its voice: 20 % left of centre is the constant-
# power angle 0.8·45°, which the weights 58 / 42 point at (atan(42 / 58) = 35.9°).
songs=(panned:50 panned-off:58 wide:50 near-off:42 centred:50)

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

if [ "${1:-}" = --sweep ]; then
    echo
    "$tool" sweep "$data" "${songs[@]}"
fi
