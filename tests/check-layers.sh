#!/usr/bin/env bash
# Fails when a file under engine/ or media/ reaches the user interface: a Qt Widgets
# header, the user-interface services, or the main window's message constants.
# Usage: tests/check-layers.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(dirname "$0")/..}
pattern='#[[:space:]]*include[[:space:]]*[<"](Qt(Widgets|Gui)/|Q(Widget|Dialog|MessageBox|Application|PushButton|ProgressBar|Painter|Pixmap|Window|Action|Menu|Label|FileDialog)\b|UiServices\.h|QtUi\.h|PlayerMessages\.h|WindowMessageEvent\.h|CPlayerDlg\.h)'
found=$(grep -rEn "$pattern" "$root/engine" "$root/media" || true)
# The window's messages by name, whichever header would bring them.
names=$(grep -rEnw 'UM_POSITION|UM_PLAY_END|UM_DECODER_HELP|UM_EXPORT_PROGRESS|Ui' \
    --include='*.cpp' --include='*.h' "$root/engine" "$root/media" | grep -Ev '^\S+:\s*//' |
    grep -E '\b(UM_[A-Z_]+|Ui\(\))' || true)
if [[ -n "$found$names" ]]; then
    echo "engine/ and media/ must not use the user interface:" >&2
    printf '%s\n' "$found" "$names" | sed '/^$/d' >&2
    exit 1
fi
echo "engine/ and media/: no user interface"
