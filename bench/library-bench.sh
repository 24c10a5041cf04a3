#!/usr/bin/env bash
# The song library's speed on a warm cache: the first scan of a collection of N songs
# (default 20,000, made by make-library.sh), an unchanged rescan, one whole
# `karaphon-library search` process over it, and the search inside one process at
# 200,000 songs (karaphon-library-search-bench), and the Library window over those
# (karaphon-library-window-bench, offscreen).
# Usage: bench/library-bench.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-20000}
build=build-release
cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARAPHON_TESTS=OFF >/dev/null
cmake --build $build -j 4 --target karaphon-library karaphon-library-search-bench \
    karaphon-library-window-bench >/dev/null
work=$build/bench-library
if [ ! -f "$work/count" ] || [ "$(cat "$work/count")" != "$count" ]; then
    bench/make-library.sh "$work" "$count" >/dev/null
    echo "$count" >"$work/count"
fi
db=$work/library.sqlite
lib=$build/karaphon-library
find "$work/songs" -type f -exec cat {} + >/dev/null # a warm cache
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" -v f="${2:-1}" 'BEGIN { printf "%.3f", (b - a) * f }'; }
rm -f "$db" "$db-wal" "$db-shm"
start=$(date +%s.%N)
"$lib" --db "$db" add "$work/songs" >/dev/null
echo "first scan of $count songs: $(elapsed "$start") s"
start=$(date +%s.%N)
"$lib" --db "$db" scan >/dev/null
echo "unchanged rescan: $(elapsed "$start") s"
if command -v hyperfine >/dev/null; then
    hyperfine -N -w 3 -r 30 "$lib --db $db search sigur hopp" "$lib --db $db search love" \
        "$lib --db $db search 宇多田"
else
    for q in "sigur hopp" love; do
        start=$(date +%s.%N)
        "$lib" --db "$db" search $q >/dev/null
        echo "search $q: $(elapsed "$start" 1000) ms"
    done
fi
"$build/karaphon-library-search-bench" "$work/search-200k.sqlite" 200000
QT_QPA_PLATFORM=offscreen "$build/karaphon-library-window-bench" "$work/search-200k.sqlite" 2>/dev/null
