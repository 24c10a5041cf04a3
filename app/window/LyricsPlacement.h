#pragma once
// Where the lyrics window opens when it has no place of its own yet: beside the player,
// on the player's screen, covering none of it. Window managers place new windows
// themselves, but a bare X display stacks a new window over whatever it covers, and
// nothing there can move it aside.
#include <QMargins>
#include <QRect>
#include <QSize>

// The window's client rectangle (its frame, as far as frame reserves it, around it)
// for a window that wants size and can shrink to minimum: to the right of player,
// else to its left, below, above, the first side where the whole size fits, else the
// side with the most room. screen is the space windows may take. Empty when no side
// has room for the minimum.
QRect LyricsPlaceBeside(const QRect& player, const QSize& size, const QSize& minimum,
                        const QRect& screen, const QMargins& frame, int gap);
