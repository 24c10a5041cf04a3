#pragma once
// The block copy the skinned controls draw with: a w x h block of source starting at
// (sx, sy) goes to (x, y) of the painter, all in window pixels. The block is cut to
// the source's own extent, so it never reaches past the edge of the bitmap. Faces are
// drawn over what lies below them, so a transparent corner shows the parent.
#include <QPixmap>

class QPainter;

void BitBlt(QPainter& painter, int x, int y, int w, int h, const QPixmap& source, int sx = 0,
            int sy = 0);

// The whole bitmap at (x, y), at its own size.
void BitBlt(QPainter& painter, int x, int y, const QPixmap& source);
