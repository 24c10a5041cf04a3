#pragma once
// Whether a window manager looks after the program's windows: under X11, whether one
// announces itself on the root window (_NET_SUPPORTING_WM_CHECK, as EWMH has them
// do); elsewhere the compositor always does, so true. Without one on a bare X display
// nothing fills the screen or moves a window but the program itself.
bool WindowManagerRunning();
