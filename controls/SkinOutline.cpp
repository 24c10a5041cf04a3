#include "controls/SkinOutline.h"

#include <QPainterPath>
#include <QPolygonF>

namespace {

// A rounded rectangle as the region the system would build for the corners (x1, y1)
// and (x2, y2), the right and bottom edges excluded, with a corner ellipse of
// ellipse x ellipse pixels.
QRegion RoundRectRegion(int x1, int y1, int x2, int y2, int ellipse) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x1, y1, x2 - x1, y2 - y1), ellipse / 2.0, ellipse / 2.0);
    return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace

QRegion SkinOutline(int width, int height) {
    const QRegion band = RoundRectRegion(0, 1, width, 117, 47);
    const QRegion block = RoundRectRegion(123, 1, width, height - 1, 47);
    // The square below the band beside the block, less the round corner of the part
    // left out below the band.
    const QRegion fillet =
        QRegion(74, 115, 50, 49).subtracted(RoundRectRegion(0, 115, 125, height + 46, 39));
    return band.united(block).united(fillet);
}
