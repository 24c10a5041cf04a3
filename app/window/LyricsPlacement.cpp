/*
 * Walks the sides right, left, below, above, cutting the screen down to the strip free on each,
 * and stops at the first strip that takes the whole wanted size. Shrunken placements compete by
 * area only while no such side has turned up.
 */
#include "app/window/LyricsPlacement.h"

#include <algorithm>

QRect LyricsPlaceBeside(const QRect& player, const QSize& size, const QSize& minimum,
                        const QRect& screen, const QMargins& frame, int gap) {
    enum Side { Right, Left, Below, Above };
    QRect best;
    long long bestArea = -1;
    for (const Side side : {Right, Left, Below, Above}) {
        // The space on that side, less the gap and the frame.
        QRect room = screen;
        switch (side) {
        case Right:
            // QRect::right() is the last column inside, hence the + 1: a player at x 100, 400
            // wide, ends at 499, and with a gap of 10 the room starts at 510.
            room.setLeft(player.right() + 1 + gap);
            break;
        case Left:
            room.setRight(player.left() - 1 - gap);
            break;
        case Below:
            room.setTop(player.bottom() + 1 + gap);
            break;
        case Above:
            room.setBottom(player.top() - 1 - gap);
            break;
        }
        room = room.marginsRemoved(frame);
        if (room.width() < minimum.width() || room.height() < minimum.height())
            continue;
        // The room is at least the minimum here, so the result cannot exceed it: 600x400 wanted in
        // a room of 500x700 with a minimum of 300x200 gives 500x400.
        const QSize fitted = size.boundedTo(room.size()).expandedTo(minimum);
        QRect place(QPoint(), fitted);
        // Against the player on its side, level with it across, inside the room.
        const auto within = [](int want, int low, int high) {
            return std::clamp(want, low, std::max(low, high));
        };
        if (side == Right || side == Left) {
            const int x = side == Right ? room.left() : room.right() - fitted.width() + 1;
            place.moveTo(x, within(player.top(), room.top(), room.bottom() - fitted.height() + 1));
        } else {
            const int y = side == Below ? room.top() : room.bottom() - fitted.height() + 1;
            place.moveTo(within(player.left(), room.left(), room.right() - fitted.width() + 1), y);
        }
        if (fitted == size)
            return place;
        const long long area = 1LL * fitted.width() * fitted.height();
        // Strictly greater, so the earlier side wins a tie.
        if (area > bestArea) {
            bestArea = area;
            best = place;
        }
    }
    return best;
}
