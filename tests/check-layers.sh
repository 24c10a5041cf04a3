#!/usr/bin/env bash
# Fails when a file under engine/, media/ or library/ reaches the user interface: a Qt
# Widgets header, the user-interface services, or the main window's message constants;
# when library/ reaches into the engine, the window or the controls; or when a layer
# below the programs reaches into library/.
# Usage: tests/check-layers.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(dirname "$0")/..}
pattern='#[[:space:]]*include[[:space:]]*[<"](Qt(Widgets|Gui)/|Q(Widget|Dialog|MessageBox|Application|PushButton|ProgressBar|Painter|Pixmap|Window|Action|Menu|Label|FileDialog)\b|UiServices\.h|QtUi\.h|PlayerMessages\.h|WindowMessageEvent\.h|PlayerDlg\.h)'
found=$(grep -rEn "$pattern" "$root/engine" "$root/media" "$root/library" || true)
# library/ may use media/ and platform/, and only the programs (app/, cli/, tools/) use it.
upward=$(grep -rEn '#[[:space:]]*include[[:space:]]*"(C[A-Z][A-Za-z]*Dlg|PlayFileThread|EngineThread|Skin[A-Za-z]*|VocalFilter|VoiceRemover|PitchShifter|SoundExport)\.h"' \
    "$root/library" || true)
below=$(grep -rEn '#[[:space:]]*include[[:space:]]*"(LibraryDatabase|LibraryScanner|LibrarySong|NamePattern|SongTagReader|ZipMembers|SqliteStatement)\.h"' \
    "$root/engine" "$root/media" "$root/platform" "$root/controls" || true)
found=$(printf "%s\n%s\n%s" "$found" "$upward" "$below" | sed "/^$/d")
# The window's messages by name, whichever header would bring them.
names=$(grep -rEnw 'UM_POSITION|UM_PLAY_END|UM_DECODER_HELP|UM_EXPORT_PROGRESS|Ui' \
    --include='*.cpp' --include='*.h' "$root/engine" "$root/media" "$root/library" | grep -Ev '^\S+:\s*//' |
    grep -E '\b(UM_[A-Z_]+|Ui\(\))' || true)
if [[ -n "$found$names" ]]; then
    echo "engine/, media/ and library/ must not use the user interface, library/ only" \
        "media/ and platform/, and only the programs library/:" >&2
    printf '%s\n' "$found" "$names" | sed '/^$/d' >&2
    exit 1
fi
echo "engine/, media/, library/: no user interface; library/ used by the programs only"
