#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not as clang-format 14 lays it out with the
# repository's .clang-format, and names each such file. Another version of clang-format
# lays some lines out differently, so only 14 is taken (Debian 12's).
# Usage: tests/check-format.sh [SOURCE_DIR]
# Mend with: clang-format-14 -i FILE...
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
tool=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -Eq 'version 14\.'; then
        tool=$candidate
        break
    fi
done
if [ -z "$tool" ]; then
    echo "check-format: clang-format 14 is not installed (scripts/install-deps test)" >&2
    exit 2
fi
# The files git tracks (a fresh clone's), or every source file outside the build
# folders where there is no git checkout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
else
    mapfile -d '' files < <(find . -path './build*' -prune -o \
        -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0)
fi
unformatted=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue # deleted in the working tree, not yet in git
    if ! "$tool" --dry-run -Werror "$f" >/dev/null 2>&1; then
        unformatted+=("$f")
    fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: not laid out as .clang-format says (mend with $tool -i):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
