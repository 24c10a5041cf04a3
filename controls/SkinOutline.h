#pragma once
// The main window's outline, the one place its numbers are kept: the window cuts
// itself to it, the gallery draws the window cut to it, and the tests check the
// controls against it.
#include <QRegion>

// The outline in client pixels of a window whose background picture is
// width x height (1x pixels): the band across the top and the block at the right,
// both with round corners, and the fillet that joins them below the band.
QRegion SkinOutline(int width, int height);
