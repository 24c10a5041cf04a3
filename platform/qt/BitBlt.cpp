/*
 * Cuts the requested block to the source's size before drawing it; the whole-bitmap overload goes
 * through the same cut.
 */
#include "platform/qt/BitBlt.h"

#include "platform/qt/SkinResources.h"

#include <QPainter>

#include <algorithm>

void BitBlt(QPainter& painter, int x, int y, int w, int h, const QPixmap& source, int sx, int sy) {
    if (source.isNull())
        return;
    const QSize size = SizeOf(source);
    w = std::min(w, size.width() - sx);
    h = std::min(h, size.height() - sy);
    if (w <= 0 || h <= 0 || sx < 0 || sy < 0)
        return;
    // drawPixmap takes the source rectangle in the pixmap's own pixels: at ratio 2, sx 10 and w 30
    // become 20 and 60.
    const qreal ratio = source.devicePixelRatio();
    painter.drawPixmap(QRectF(x, y, w, h), source,
                       QRectF(sx * ratio, sy * ratio, w * ratio, h * ratio));
}

void BitBlt(QPainter& painter, int x, int y, const QPixmap& source) {
    BitBlt(painter, x, y, SizeOf(source).width(), SizeOf(source).height(), source);
}
