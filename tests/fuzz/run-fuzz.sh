#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds (default 60), each from its
# committed seeds plus what earlier runs here found. Builds build-fuzz with clang.
# Usage: tests/fuzz/run-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKARAPHON_FUZZ=ON -DKARAPHON_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz-[a-z0-9-]*\): .*/\1/p' | sort -u)
cmake --build build-fuzz -j "$(nproc)" --target $targets

status=0
pids=()
for t in $targets; do
    kind=${t#fuzz-}; kind=${kind%%-*}
    work=build-fuzz/corpus-$t
    mkdir -p "$work"
    (
        cd build-fuzz
        ASAN_OPTIONS=detect_leaks=1 ./"$t" -max_total_time="$seconds" -timeout=20 \
            -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$t-" \
            "corpus-$t" "../tests/fuzz/seeds-$kind" >"$t.log" 2>&1
    ) &
    pids+=($!)
done
i=0
for t in $targets; do
    if ! wait "${pids[$i]}"; then
        echo "$t: FAILED (see build-fuzz/$t.log and build-fuzz/$t-crash-*)"
        tail -40 "build-fuzz/$t.log"
        status=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$t.log" | tail -1)
    echo "$t: ${execs:-?} executions in ${seconds} s"
    i=$((i + 1))
done
exit $status
