#!/bin/sh
# The vector kernel files are compiled for their own instruction sets. Each must define
# nothing global but its entry points: a shared inline function (one of ours, or of the
# standard library) would be one weak copy for the whole program, and the linker may
# keep the AVX2 file's copy for code that runs on any processor. Only code counts:
# global and weak functions (T, W, i); weak data (V: typeinfo, the unwinder's
# references) is the same whatever the flags.
#
#   check-kernel-symbols.sh OBJECT...   (the engine's objects; others are ignored)
status=0
found=0
for object in "$@"; do
    case $object in
    *VocalFilterSse2.cpp.o | *VocalFilterAvx2.cpp.o) ;;
    *) continue ;;
    esac
    found=1
    extra=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TWi]$/' |
        grep -Ev ' T VocalFilterKernels::(BassRun|CentreRun|VolumeRun)(Sse2|Avx2)\(')
    if [ -n "$extra" ]; then
        echo "$object defines more than its entry points:" >&2
        echo "$extra" >&2
        status=1
    fi
done
[ "$found" = 1 ] || echo "no vector kernel objects given (not an x86-64 build)"
exit $status
