/*
 * Fills a rectangle with a gradient spanning its own height, so both end colours show at any size.
 */
#include "app/lyrics/LyricsColours.h"

#include <QLinearGradient>
#include <QPainter>

namespace LyricsColours {

void FillBackground(QPainter& p, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Graphite);
    g.setColorAt(1, Deep);
    p.fillRect(r, g);
}

} // namespace LyricsColours
