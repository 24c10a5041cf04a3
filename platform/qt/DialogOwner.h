#pragma once
// Dialogs of the program belong to a window: they open over it, stay above it (an
// owner kept on top of other windows passes that on, or its dialogs would open
// behind it), and go with it.
class QWidget;

// Makes dialog stay above the window that owns it (its parent's window) as long as
// that window is kept on top, and lets it be placed from where that window really
// is; call it before each time the dialog is shown. A dialog without an owner is left
// as it is.
void KeepAboveOwner(QWidget* dialog);

// Under X11 a window manager can leave Qt believing that a window it has just
// placed still stands where it was first mapped (0,0); asks the X server where the
// top-level window of widget really is, and tells Qt when it differs. Menus and
// dialogs are placed from that position. Nothing happens on other platforms.
void KnowRealPosition(QWidget* widget);

// true when something other than the program stacks and places its windows: a window
// manager on X11 (it announces itself on the root window), a compositor elsewhere.
// false on a bare X display, where windows stand as mapped and raised.
bool WindowManagerRuns();
