#pragma once
// Messages posted to the main window for the engine's notifications.
#include "platform/WinTypes.h"

constexpr unsigned UM_POSITION = WM_USER + 1; // wParam = lParam = left peak + 65536 × right peak
constexpr unsigned UM_DECODER_HELP = WM_USER + 2; // no MP3 decoder for the file; wParam 0
constexpr unsigned UM_PLAY_END =
    WM_USER + 13; // the source was played to its end; wParam = playback
