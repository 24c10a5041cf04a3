#pragma once
// Messages and timers the engine posts to windows.
#include "WinTypes.h"

constexpr UINT UM_POSITION = WM_USER + 1;        // wParam = lParam = left peak + 65536 × right peak
constexpr UINT UM_DECODER_HELP = WM_USER + 2;    // no MP3 decoder for the file; wParam 0
constexpr UINT UM_PLAY_END = WM_USER + 13;       // the source has been played to its end
constexpr UINT UM_EXPORT_PROGRESS = WM_USER + 1; // to the progress window: wParam = percent
constexpr UINT IDT_EXPORT_START = 1;
constexpr UINT IDT_EXPORT_FINISH = 2;
constexpr UINT EXPORT_FINISH_MS = 500;

// Skin module strings the engine shows.
constexpr UINT IDS_WINDOW_TITLE = 3;
constexpr UINT IDS_NOT_STEREO = 29;
constexpr UINT IDS_NO_DEVICE = 36;
constexpr UINT IDS_NOT_WAVE = 38;

// Caption of the texts built into the program.
inline constexpr const char* kProgramCaption = "Tovik Karaphon";
