#pragma once
// The skin's graphite and amber, as the lyrics window uses them.
#include <QColor>

class QPainter;
class QRect;

namespace LyricsColours {

inline const QColor Sung{0xff, 0xae, 0x34};     // amber: the words sung
inline const QColor Unsung{0xe9, 0xed, 0xf1};   // the current line before the wipe
inline const QColor Coming{0xaa, 0xb2, 0xbb};   // the next lines
inline const QColor Dimmed{0x5d, 0x64, 0x6d};   // the line before
inline const QColor Title{0xff, 0xbb, 0x4f};    // the song's title
inline const QColor Graphite{0x2d, 0x31, 0x37}; // background, top
inline const QColor Deep{0x1e, 0x21, 0x25};     // background, bottom

// The background: graphite darkening downwards.
void FillBackground(QPainter& p, const QRect& r);

} // namespace LyricsColours
