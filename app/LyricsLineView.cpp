/*
 * Draws four rows of lyrics, the line before, the current one and the next two, and wipes the
 * current one from Unsung to Sung as it is sung. ShowTime turns the played time into a line and a
 * fractional count of words, then asks for the smallest repaint that shows the change. paintEvent
 * stacks the rows and DrawLine draws those that touch the dirty area. Drawing the current line
 * records its font, left edge, band and wipe end, and ShowTime works out its next narrow strip
 * from that record.
 */
#include "LyricsLineView.h"

#include "LyricsColours.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

#include <cmath>

namespace {

// Heights of the rows as parts of the view: a margin, the line before, the current
// line, the next two, a margin.
constexpr double kMargin = 0.5;
constexpr double kSmallRow = 1.0;
constexpr double kCurrentRow = 1.9;
// The sum is 5.9 units, so a view 590 pixels high has 100 pixels to the unit and its current row
// runs from 150 to 340.
constexpr double kUnits = 2 * kMargin + 3 * kSmallRow + kCurrentRow;
// Text heights as parts of their rows.
constexpr double kSmallText = 0.55;
constexpr double kCurrentText = 0.62;
// Lines never run wider than this part of the view; longer ones get a smaller font.
constexpr double kMaxWidth = 0.92;

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

LyricsLineView::LyricsLineView(Lyrics lyrics, QWidget* parent)
    : LyricsView(parent), m_lyrics(std::move(lyrics)) {}

void LyricsLineView::ShowTime(double playedMs) {
    const auto t = static_cast<std::int64_t>(std::floor(playedMs));
    const int line = m_lyrics.LineAt(t);
    const double sung = m_lyrics.WordsSungAt(line, t);
    // A skipped change is not stored, so small steps add up against the last accepted value until
    // they count.
    if (line == m_line && std::abs(sung - m_sung) < 1e-4)
        return;
    // The strip can be computed only if this line has been drawn already; until then the recorded
    // font, position and band belong to another line.
    const bool sameLine = line == m_line && line == m_wipeLine;
    m_line = line;
    m_sung = sung;
    if (!sameLine) {
        update();
        return;
    }
    // The same line sung further: only the strip between the old and the new end of
    // the wipe changes, and nothing while the end stays within a quarter pixel.
    const int edge = WipeEdge();
    if (edge == m_wipeEdge)
        return;
    // Edges are in quarter pixels. A wipe end moving from 400 to 410 repaints from 98 to 105, the
    // margins covering the rounding.
    const int from = std::min(edge, m_wipeEdge) / 4 - 2;
    const int to = std::max(edge, m_wipeEdge) / 4 + 3;
    m_wipeEdge = edge;
    // Within the current row's band, so that the rows around it are left alone.
    const int top = static_cast<int>(std::floor(m_wipeBand.top()));
    const int bottom = static_cast<int>(std::ceil(m_wipeBand.bottom()));
    update(QRect(from, top, to - from, bottom - top));
}

int LyricsLineView::WipeEdge() const {
    const double wipe = std::max(0.0, WipeWidth(m_line, m_wipeFont));
    return static_cast<int>(std::floor(4 * (m_wipeX + wipe)));
}

double LyricsLineView::WipeWidth(int index, const QFont& font) const {
    const LyricsLine& line = m_lyrics.lines[static_cast<std::size_t>(index)];
    // Measuring is repeated only for another line or font, since this runs on each step of the
    // wipe.
    if (index != m_measuredLine || font != m_measuredFont) {
        const QFontMetricsF fm(font);
        m_sungWidth.clear();
        m_wordWidth.clear();
        if (line.words.empty()) {
            // A line without word timing has no partial wipe: its full width counts as sung from
            // the start.
            m_sungWidth.push_back(fm.horizontalAdvance(Text(line.text)));
        } else {
            QString sung;
            m_sungWidth.push_back(0);
            for (const auto& word : line.words) {
                const QString text = Text(word.text);
                m_wordWidth.push_back(fm.horizontalAdvance(text));
                sung += text;
                // Entry n is the width of the first n words measured as one string, so there is
                // one entry more than there are words.
                m_sungWidth.push_back(fm.horizontalAdvance(sung));
            }
        }
        m_measuredLine = index;
        m_measuredFont = font;
    }
    if (line.words.empty())
        return m_sungWidth[0];
    const auto whole = std::min(static_cast<std::size_t>(m_sung), line.words.size());
    // With prefix widths 0, 40, 90, 150 and a third word 62 wide, 2.5 words sung give 90 + 0.5 *
    // 62 = 121. When all words are sung there is no next word to add a part of.
    double width = m_sungWidth[whole];
    if (whole < line.words.size())
        width += (m_sung - static_cast<double>(whole)) * m_wordWidth[whole];
    return width;
}

void LyricsLineView::DrawLine(QPainter& p, int index, const QRectF& band, Row row) {
    // The rows around the first and last lines can ask for lines that do not exist; their bands
    // stay empty.
    if (index < 0 || static_cast<std::size_t>(index) >= m_lyrics.lines.size())
        return;
    const QString text = Text(m_lyrics.lines[static_cast<std::size_t>(index)].text);
    if (text.isEmpty())
        return;
    // The current line is drawn every frame while it is sung: its layout is kept.
    const QSizeF layoutFor(band.height(), width());
    // The key holds the painter's font as it came in, because the fitted font is known only after
    // measuring.
    const bool laidOut = row == Row::Current && index == m_laidOutLine &&
                         layoutFor == m_laidOutFor && p.font() == m_laidOutBase;
    QFont font = laidOut ? m_laidOutFont : p.font();
    double textWidth = m_laidOutWidth;
    if (!laidOut) {
        font.setBold(row == Row::Current);
        double px = band.height() * (row == Row::Current ? kCurrentText : kSmallText);
        font.setPixelSize(std::max(1, static_cast<int>(px)));
        const double maxWidth = width() * kMaxWidth;
        textWidth = QFontMetricsF(font).horizontalAdvance(text);
        if (textWidth > maxWidth) {
            // In a view 1000 wide, text of 117.8 pixels measuring 1150 shrinks by 920/1150 to 94.
            // The floor of 6 keeps it legible, though a very long line may then exceed the limit.
            px = std::max(6.0, px * maxWidth / textWidth);
            font.setPixelSize(static_cast<int>(px));
            // Measured again because the size was cut to a whole pixel, and centring needs the
            // real width.
            textWidth = QFontMetricsF(font).horizontalAdvance(text);
        }
        if (row == Row::Current) {
            m_laidOutLine = index;
            m_laidOutFor = layoutFor;
            m_laidOutBase = p.font();
            m_laidOutFont = font;
            m_laidOutWidth = textWidth;
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            m_laidOutGlyphs = layout.glyphRuns();
        }
    }
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double x = (width() - textWidth) / 2;
    // Centres ascent and descent together: with 30 and 10 around a centre of 100, the baseline is
    // 110 and the text spans 80 to 120.
    const double baseline = band.center().y() + (fm.ascent() - fm.descent()) / 2;
    if (row != Row::Current) {
        p.setPen(row == Row::Previous ? LyricsColours::Dimmed : LyricsColours::Coming);
        p.drawText(QPointF(x, baseline), text);
        return;
    }
    const double wipe = WipeWidth(index, font);
    m_wipeLine = index;
    m_wipeFont = font;
    m_wipeX = x;
    m_wipeBand = band;
    // Must follow the assignments above, which WipeEdge reads.
    m_wipeEdge = WipeEdge();
    const QPointF topLeft(x, baseline - fm.ascent());
    p.setPen(LyricsColours::Unsung);
    DrawCurrentGlyphs(p, topLeft);
    if (wipe <= 0)
        return;
    p.save();
    // The clip starts one font height left of the text so that a first glyph leaning out is
    // coloured too; its right end is exactly x + wipe.
    p.setClipRect(QRectF(x - fm.height(), band.top(), wipe + fm.height(), band.height()));
    p.setPen(LyricsColours::Sung);
    DrawCurrentGlyphs(p, topLeft);
    p.restore();
}

void LyricsLineView::DrawCurrentGlyphs(QPainter& p, const QPointF& topLeft) const {
    // Relies on m_dirty set by paintEvent; the two extra pixels keep glyphs whose smoothed edges
    // reach into the strip.
    const double left = m_dirty.left() - 2, right = m_dirty.right() + 2;
    for (const QGlyphRun& run : m_laidOutGlyphs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        QList<quint32> someGlyphs;
        QList<QPointF> somePositions;
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF box = font.boundingRect(glyphs[i]).translated(topLeft + positions[i]);
            if (box.right() >= left && box.left() <= right) {
                someGlyphs.push_back(glyphs[i]);
                somePositions.push_back(positions[i]);
            }
        }
        if (someGlyphs.isEmpty())
            continue;
        if (someGlyphs.size() == glyphs.size()) {
            p.drawGlyphRun(topLeft, run);
            continue;
        }
        QGlyphRun some = run;
        some.setGlyphIndexes(someGlyphs);
        some.setPositions(somePositions);
        p.drawGlyphRun(topLeft, some);
    }
}

void LyricsLineView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double unit = height() / kUnits;
    double top = kMargin * unit;
    // Rows outside what is to be drawn again are left as they are.
    const QRectF dirty = event->rect();
    m_dirty = dirty;
    auto row = [&](int index, double rows, Row kind) {
        const QRectF band(0, top, width(), rows * unit);
        // Advances even when the row is skipped, so the rows below keep their places.
        top += rows * unit;
        // (No text comes within a pixel of its row's edges.)
        if (band.adjusted(0, 1, 0, -1).intersects(dirty))
            DrawLine(p, index, band, kind);
    };
    row(m_line - 1, kSmallRow, Row::Previous);
    row(m_line, kCurrentRow, Row::Current);
    row(m_line + 1, kSmallRow, Row::Next);
    row(m_line + 2, kSmallRow, Row::Next);
}
