#!/usr/bin/env bash
# The layer map (docs/ARCHITECTURE.md): every folder of the sources and of the tests may
# include only the folders its row names (besides itself and the standard and system
# headers); engine/, media/ and library/ hold no user interface (no Qt Widgets or Gui,
# none of the user-interface services, none of the window's messages by name), and
# engine/ and media/ no Windows types.
# Usage: tests/check-layers.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# Folder: the folders it may include from. A folder is matched by the longest row that
# starts it (app/window before app); a folder with no row is not checked.
declare -A may=(
    [platform/audio]=""
    [platform/qt]="platform texts/StringTable.h"
    [platform/help]="platform platform/qt"
    [platform]="platform/audio platform/qt"
    [texts]="media platform"
    [media]="platform/audio"
    [engine]="media platform/audio"
    [voice]="platform/audio"
    [library]="media platform"
    [night]="engine library media platform"
    [requests]="library media platform"
    [controls]="media platform"
    [app/core]="engine media platform texts"
    [app/bus]=""
    [app/lyrics]="controls engine media platform"
    [app/night]="engine library media night platform requests"
    [app/window]="app/bus app/core app/lyrics app/night controls engine library media night platform requests texts voice"
    [app]="app/bus app/core app/lyrics app/night app/window controls engine library media night platform requests texts voice"
    [cli]="engine media platform texts"
    [tools]="library media platform texts"
    [bench]="app/window controls engine library media platform requests texts tests/support voice"
    [tests/support]="app/core engine media platform texts"
    # Each test folder: what its folder may use, the helpers, and what reports its
    # results (the engine's notifications are window messages of app/core).
    [tests/platform]="platform/audio platform/qt platform/help platform app/core engine tests/support app/window/HelpTopic.h voice"
    [tests/voice]="voice platform/audio tests/support"
    [tests/texts]="media platform texts"
    [tests/media]="media platform texts engine tests/support"
    [tests/engine]="engine media platform texts app/core tests/support"
    [tests/library]="library media platform tests/support"
    [tests/requests]="requests library media platform tests/support"
    [tests/controls]="controls media platform tests/support"
    [tests/app]="app controls engine library media platform texts tests/support tests/library/LibraryFiles.h"
    [tests/cli]="cli engine media platform texts tests/support"
    [tests/night]="app/night night engine library media platform requests tests/support"
    [tests/fuzz]="app/lyrics engine library media platform requests texts"
)

row_of() { # the longest row that is the folder or one of its parents
    local dir=$1
    while [[ -n "$dir" && "$dir" != "." ]]; do
        [[ -v may[$dir] ]] && { echo "$dir"; return; }
        dir=$(dirname "$dir")
    done
}

# Whether include (a path from the root) lies in one of the allowed folders or files.
allowed() {
    local inc=$1 row=$2 a
    [[ "$inc" == "$row"/* ]] && return 0
    for a in ${may[$row]}; do
        [[ "$inc" == "$a" || "$inc" == "$a"/* ]] && return 0
    done
    return 1
}

problems=()
while IFS= read -r -d '' file; do
    dir=$(dirname "${file#./}")
    row=$(row_of "$dir")
    [[ -z "$row" ]] && continue
    while IFS= read -r inc; do
        top=${inc%%/*}
        # Only our own folders: a quoted name of the build (a generated header, a .moc
        # file) or of a system library is none of the map's business.
        [[ "$inc" == */* && -d "$top" && -e "$inc" ]] || continue
        allowed "$inc" "$row" || problems+=("${file#./}: includes $inc (the map lets $row use: ${may[$row]:-nothing else})")
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

# No user interface below the programs, whichever header would bring it.
ui='#[[:space:]]*include[[:space:]]*[<"]([A-Za-z0-9_]+/)*(Qt(Widgets|Gui)/|Q(Widget|Dialog|MessageBox|Application|PushButton|ProgressBar|Painter|Pixmap|Window|Action|Menu|Label|FileDialog)\b|UiServices\.h|QtUi\.h|PlayerMessages\.h|WindowMessageEvent\.h|PlayerDlg\.h)'
while IFS= read -r hit; do
    [[ -n "$hit" ]] && problems+=("$hit (no user interface in engine/, media/, library/, night/, voice/)")
done < <(grep -rEn "$ui" engine media library night voice || true)
while IFS= read -r hit; do
    [[ -n "$hit" ]] && problems+=("$hit (the window's messages by name)")
done < <(grep -rEnw 'UM_POSITION|UM_PLAY_END|UM_DECODER_HELP|UM_EXPORT_PROGRESS|Ui' \
    --include='*.cpp' --include='*.h' engine media library | grep -Ev '^\S+:\s*//' |
    grep -E '\b(UM_[A-Z_]+|Ui\(\))' || true)
while IFS= read -r hit; do
    [[ -n "$hit" ]] && problems+=("$hit (no Windows types in engine/ and media/)")
done < <(grep -rEn '#[[:space:]]*include[[:space:]]*"([A-Za-z0-9_]+/)*WinTypes\.h"' engine media || true)

if [[ ${#problems[@]} -gt 0 ]]; then
    echo "the layer map is broken:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "every folder keeps to the layer map; engine/, media/, library/ hold no user interface"
