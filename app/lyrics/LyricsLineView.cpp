/*
 * Shows timed lyrics in step with the song. ShowTime turns the played time into a line, the words
 * sung and a possible countdown, then asks Qt for a full repaint or for just the strip the wipe
 * has crossed. Painting lays out the shown line, draws it and records what it drew; ShowTime
 * compares its next state with that record. The wipe and part helpers read the cached layout, so
 * LayOut has to run for the shown line before they are called.
 */
#include "app/lyrics/LyricsLineView.h"

#include "app/lyrics/LyricsColours.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

#include <cmath>

namespace {

// Heights of the rows as parts of the view: a margin, the line before, the current
// line, the next two, a margin. A wrapped current line takes the first next row too.
constexpr double kMargin = 0.5;
constexpr double kSmallRow = 1.0;
constexpr double kCurrentRow = 1.9;
// Comes to 5.9, so in a view 590 pixels high one unit is 100 pixels and the current row takes 190.
constexpr double kUnits = 2 * kMargin + 3 * kSmallRow + kCurrentRow;
// Text heights as parts of their rows.
constexpr double kSmallText = 0.55;
constexpr double kCurrentText = 0.62;
// Lines never run wider than this part of the view: the current one wraps, the others
// end in an ellipsis.
constexpr double kMaxWidth = 0.92;
// A line around the current one shows no more than a view's width of text: this many
// characters are always more, and measuring them all could take seconds.
constexpr int kSmallLineChars = 512;

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Only these two let a line wrap; a no-break space stays inside its piece.
bool IsSpace(QChar c) {
    return c == u' ' || c == u'\t';
}

} // namespace

LyricsLineView::LyricsLineView(Lyrics lyrics, QWidget* parent)
    : LyricsView(parent), m_lyrics(std::move(lyrics)) {}

// The index must name an existing line. A result of -1 makes ShowTime skip the countdown to the
// line after, since the length of the break is not known.
std::int64_t LyricsLineView::LineEndMs(int index) const {
    const LyricsLine& line = m_lyrics.lines[static_cast<std::size_t>(index)];
    if (line.text.empty())
        return line.startMs; // a pause: the singing ended when it began
    if (line.endMs >= 0)
        return line.endMs;
    if (!line.words.empty())
        return m_lyrics.WordEndMs(index, line.words.size() - 1);
    return -1;
}

void LyricsLineView::ShowTime(double playedMs) {
    // Floor rather than a plain cast, so a time just before zero becomes -1 and not 0.
    const auto t = static_cast<std::int64_t>(std::floor(playedMs));
    const int line = m_lyrics.LineAt(t);
    const double sung = m_lyrics.WordsSungAt(line, t);
    // The next line after a break (or at the start) shows early, counting down.
    int coming = -1, dots = 0;
    // Before the first line this is 0, so the opening of the song goes through the same test as a
    // later break. A next line without text is a pause and gets no countdown.
    const auto next = static_cast<std::size_t>(line + 1);
    if (next < m_lyrics.lines.size() && !m_lyrics.lines[next].text.empty()) {
        const std::int64_t start = m_lyrics.lines[next].startMs;
        // The wait before the first line is counted from 0, so a first line at 5000 ms or earlier
        // shows no dots.
        const std::int64_t lastEnd = line < 0 ? 0 : LineEndMs(line);
        if (lastEnd >= 0 && start - lastEnd > kBreakMs && t >= start - kCountdownMs &&
            t >= lastEnd) {
            coming = line + 1;
            // Rounded up to whole seconds: for a line starting at 10000, time 6000 gives 4 dots,
            // 8999 gives 2 and 9000 gives 1.
            dots = static_cast<int>(
                std::clamp<std::int64_t>((start - t + 999) / 1000, 1, kCountdownMs / 1000));
        }
    }
    // m_sung keeps its old value here, so steps too small to count add up until they pass the
    // limit.
    if (line == m_line && coming == m_coming && dots == m_dots && std::abs(sung - m_sung) < 1e-4)
        return;
    // Has to be read before m_dots is overwritten below.
    const bool dotsChanged = dots != m_dots;
    m_line = line;
    m_sung = sung;
    m_coming = coming;
    m_dots = dots;
    // A new line or dot count changes several rows, so the whole view is drawn again. After a
    // resize m_drawnLine is -2, which no shown line equals, and that leads here too.
    if (ShownLine() != m_drawnLine || dotsChanged || ShownLine() < 0) {
        update();
        return;
    }
    // The helpers below read m_layout, which must belong to this line, size and font.
    LayOut(ShownLine());
    // When the wipe enters another part, that part may also move to the other row, so a strip
    // would not cover the change.
    if (FirstPartShown() != m_drawnFirstPart || WipePart() != m_drawnWipePart) {
        update();
        return;
    }
    // The same line sung further: only the strip between the old and the new end of
    // the wipe changes, and nothing while the end stays within a quarter pixel.
    const int edge = WipeEdge();
    if (edge == m_wipeEdge)
        return;
    // Back from quarters to whole pixels, with a margin for rounding and partly covered pixels:
    // edges 401 and 409 give 98 to 105.
    const int from = std::min(edge, m_wipeEdge) / 4 - 2;
    const int to = std::max(edge, m_wipeEdge) / 4 + 3;
    // Stored at once, not only when painted: Qt joins the pending regions, so the strips of
    // several calls before one paint add up without a gap.
    m_wipeEdge = edge;
    // Within the wiped part's band, so that the rows around it are left alone.
    const QRectF band = PartBand(m_drawnWipePart - m_drawnFirstPart);
    const int top = static_cast<int>(std::floor(band.top()));
    const int bottom = static_cast<int>(std::ceil(band.bottom()));
    update(QRect(from, top, to - from, bottom - top));
}

// Measures the line in pieces, then fills parts with them in order. The result is cached by line,
// size and font, and the reference returned is to that cache, so the next call may change what it
// refers to. The index must name an existing line.
const LyricsLineView::Layout& LyricsLineView::LayOut(int index) {
    if (index == m_layout.line && size() == m_layout.size && font() == m_layout.base)
        return m_layout;
    Layout l;
    l.line = index;
    l.size = size();
    l.base = font();
    QFont bold = font();
    bold.setBold(true);
    const double unit = height() / kUnits;
    // Qt takes only pixel sizes above zero, so a view with almost no height still asks for 1.
    bold.setPixelSize(std::max(1, static_cast<int>(kCurrentRow * unit * kCurrentText)));
    const QFontMetricsF fm(bold);
    const double maxWidth = std::max(1.0, width() * kMaxWidth);
    const LyricsLine& line = m_lyrics.lines[static_cast<std::size_t>(index)];

    // The pieces that wrapping keeps whole, each measured once: a word's text (or a
    // line's, without word times) up to and with each run of spaces.
    std::vector<QString> words;
    // The whole text then counts as one word, so wordStart holds just 0 and the full width.
    if (line.words.empty())
        words.push_back(Text(line.text));
    for (const LyricsWord& w : line.words)
        words.push_back(Text(w.text));
    double along = 0;
    l.wordStart.assign(words.size() + 1, 0);
    std::vector<double> trimmed; // each unit's width without its spaces at the end
    // The position moves on by the width with spaces, which keeps the wipe in step with the words,
    // while the bare width is kept for deciding what fits.
    const auto addUnit = [&](int from, int length, int word, double width, double bare) {
        l.units.push_back({from, length, word, along, width});
        trimmed.push_back(bare);
        along += width;
    };
    for (std::size_t w = 0; w < words.size(); ++w) {
        const QString& text = words[w];
        const int word = static_cast<int>(w);
        l.wordStart[w] = along;
        const int base = static_cast<int>(l.text.size());
        l.text += text;
        // Each turn takes at least one character, so the loop ends. Text that begins with spaces
        // gives a first piece of spaces alone, with a bare width of 0.
        for (int from = 0; from < text.size();) {
            int end = from;
            while (end < text.size() && !IsSpace(text[end]))
                ++end;
            const int bareEnd = end;
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            const QString piece = text.mid(from, end - from);
            const double width = fm.horizontalAdvance(piece);
            if (width <= maxWidth) {
                const double bare =
                    bareEnd == end ? width : fm.horizontalAdvance(piece.left(bareEnd - from));
                addUnit(base + from, end - from, word, width, bare);
                from = end;
                continue;
            }
            // A piece wider than the view alone: runs of its characters that fit.
            int runFrom = from;
            double runWidth = 0;
            for (int i = from; i < end;) {
                // A surrogate pair is one character in two units and must not be cut apart.
                const int n = text[i].isHighSurrogate() && i + 1 < end ? 2 : 1;
                const double w1 = fm.horizontalAdvance(text.mid(i, n));
                // With 100 pixels to fill and characters 30 wide, a run closes after three. The
                // second test lets a single character wider than the view have a run of its own
                // instead of adding an empty one before it.
                if (runWidth + w1 > maxWidth && i > runFrom) {
                    addUnit(base + runFrom, i - runFrom, word, runWidth, runWidth);
                    runFrom = i;
                    runWidth = 0;
                }
                runWidth += w1;
                i += n;
            }
            addUnit(base + runFrom, end - runFrom, word, runWidth, runWidth);
            from = end;
        }
    }
    // The extra entry is the full width: the end of the last word, and the wipe's place for a sung
    // line without word times.
    l.wordStart.back() = along;

    // Parts as full as the view allows.
    Part part;
    double full = 0;
    for (std::size_t u = 0; u < l.units.size(); ++u) {
        // Spaces at the end do not count against the width. With 300 to fill and units 110 wide,
        // 100 without the space, a third would need 220 + 100 = 320, so the part closes with two
        // units and a width of 210. The first test gives each part at least one unit.
        if (part.endUnit > part.firstUnit && full + trimmed[u] > maxWidth) {
            l.parts.push_back(part);
            part = Part{static_cast<int>(u), static_cast<int>(u), 0};
            full = 0;
        }
        part.width = full + trimmed[u];
        full += l.units[u].width;
        part.endUnit = static_cast<int>(u) + 1;
    }
    // A line without characters ends up with no parts at all, which the drawing and wipe code test
    // for.
    if (part.endUnit > part.firstUnit)
        l.parts.push_back(part);
    l.font = bold;
    // This also drops the cached glyphs, which were shaped for the old text and font.
    m_layout = std::move(l);
    return m_layout;
}

// Here k counts from the line's first part, not from the first one shown, and at() throws when it
// is out of range. The units of a part follow each other in the text, so one cut from the first to
// the last takes them all.
QString LyricsLineView::PartText(int k) const {
    const Part& part = m_layout.parts.at(std::size_t(k));
    const Unit& a = m_layout.units[std::size_t(part.firstUnit)];
    const Unit& b = m_layout.units[std::size_t(part.endUnit - 1)];
    return m_layout.text.mid(a.from, b.from + b.length - a.from);
}

// Gives 0 while the layout belongs to another line than the one shown.
double LyricsLineView::WipePosition() const {
    const int index = ShownLine();
    if (index < 0 || m_layout.line != index)
        return 0;
    const LyricsLine& line = m_lyrics.lines[static_cast<std::size_t>(index)];
    // Without word times a current line is amber over its full width at once, and one shown early
    // has no amber yet.
    if (line.words.empty())
        return m_coming >= 0 ? 0 : m_layout.wordStart.back();
    const double sung = ShownSung();
    const auto whole = std::min(static_cast<std::size_t>(sung), line.words.size());
    // The whole words give the start and the fraction moves into the next word. With word starts
    // 0, 50, 120 and 200, 2.25 words sung give 120 + 0.25 × 80 = 140.
    double pos = m_layout.wordStart[whole];
    if (whole < line.words.size())
        pos += (sung - static_cast<double>(whole)) *
               (m_layout.wordStart[whole + 1] - m_layout.wordStart[whole]);
    return pos;
}

int LyricsLineView::WipePart() const {
    const auto& parts = m_layout.parts;
    if (parts.empty())
        return 0;
    const double pos = WipePosition();
    // The last part that starts at or before the wipe.
    const auto it =
        std::upper_bound(parts.begin(), parts.end(), pos, [this](double p, const Part& part) {
            return p < m_layout.units[std::size_t(part.firstUnit)].start;
        });
    // With parts starting at 0, 300 and 600, a wipe at 300 finds the third as the first one beyond
    // it, and so gives part 1.
    return std::max(0, static_cast<int>(it - parts.begin()) - 1);
}

int LyricsLineView::FirstPartShown() const {
    const int parts = static_cast<int>(m_layout.parts.size());
    if (parts <= 2)
        return 0;
    // The part being sung takes the upper row until the last one, which is sung in the lower row:
    // of four parts, wipe parts 0, 1, 2 and 3 give 0, 1, 2 and 2.
    return std::clamp(WipePart(), 0, parts - 2);
}

// Here k counts the parts shown, 0 or 1. A wrapped line shares the current row and the next: with
// a unit of 100 pixels its bands start at 150 and 295, each 145 high.
QRectF LyricsLineView::PartBand(int k) const {
    const double unit = height() / kUnits;
    const double top = (kMargin + kSmallRow) * unit;
    if (m_layout.parts.size() <= 1)
        return QRectF(0, top, width(), kCurrentRow * unit);
    const double half = (kCurrentRow + kSmallRow) * unit / 2;
    return QRectF(0, top + k * half, width(), half);
}

QPointF LyricsLineView::PartOrigin(int k) const {
    const QFontMetricsF fm(m_layout.font);
    const double unit = height() / kUnits;
    const double top = (kMargin + kSmallRow) * unit;
    // The baseline's distance below the middle of the text: with an ascent of 90 and a descent of
    // 30 it is 30, and the text reaches 60 both ways.
    const double lift = (fm.ascent() - fm.descent()) / 2;
    double baseline = top + kCurrentRow * unit / 2 + lift;
    if (m_layout.parts.size() > 1) {
        const double centre = top + (kCurrentRow + kSmallRow) * unit / 2;
        // Puts the two baselines half a line spacing above and below where a single one would be.
        baseline = centre + (k - 0.5) * fm.lineSpacing() + lift;
    }
    const int index = FirstPartShown() + k;
    const double w = index < static_cast<int>(m_layout.parts.size())
                         ? m_layout.parts[std::size_t(index)].width
                         : 0;
    return QPointF((width() - w) / 2, baseline);
}

int LyricsLineView::WipeEdge() const {
    const int part = WipePart();
    if (m_layout.parts.empty())
        return 0;
    const Part& p = m_layout.parts[std::size_t(part)];
    const double start = m_layout.units[std::size_t(p.firstUnit)].start;
    // Held to the width without end spaces, so a wipe crossing those spaces does not move the edge
    // or cause a repaint.
    const double wiped = std::clamp(WipePosition() - start, 0.0, p.width);
    return static_cast<int>(std::floor(4 * (PartOrigin(part - FirstPartShown()).x() + wiped)));
}

// An index before the first line or past the last draws nothing, so callers can pass neighbours of
// the shown line without a check.
void LyricsLineView::DrawSmallLine(QPainter& p, int index, const QRectF& band, Row row) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_lyrics.lines.size())
        return;
    QString text = Text(m_lyrics.lines[static_cast<std::size_t>(index)].text);
    if (text.isEmpty())
        return;
    QFont font = p.font();
    font.setPixelSize(std::max(1, static_cast<int>(band.height() * kSmallText)));
    const QFontMetricsF fm(font);
    // The text is cut before the ellipsis is worked out, which bounds the cost of measuring a very
    // long line.
    text = fm.elidedText(text.left(kSmallLineChars), Qt::ElideRight, width() * kMaxWidth);
    const double textWidth = fm.horizontalAdvance(text);
    p.setFont(font);
    p.setPen(row == Row::Previous ? LyricsColours::Dimmed : LyricsColours::Coming);
    const double baseline = band.center().y() + (fm.ascent() - fm.descent()) / 2;
    p.drawText(QPointF((width() - textWidth) / 2, baseline), text);
}

// Draws each part shown in the unsung colour, then again in amber under a clip that ends at the
// wipe. What was drawn is recorded for ShowTime.
void LyricsLineView::DrawCurrentLine(QPainter& p) {
    const int index = ShownLine();
    // Recorded before the early returns, so that a line with nothing to draw also counts as drawn.
    m_drawnLine = index;
    m_drawnFirstPart = m_drawnWipePart = -1;
    if (index < 0 || static_cast<std::size_t>(index) >= m_lyrics.lines.size())
        return;
    LayOut(index);
    if (m_layout.parts.empty())
        return;
    const QFontMetricsF fm(m_layout.font);
    const int first = FirstPartShown();
    const int shown = std::min<int>(2, static_cast<int>(m_layout.parts.size()) - first);
    const double pos = WipePosition();
    // Only the parts shown keep their glyphs.
    for (auto it = m_layout.glyphs.begin(); it != m_layout.glyphs.end();)
        it = it->first < first || it->first >= first + shown ? m_layout.glyphs.erase(it)
                                                             : std::next(it);
    for (int k = 0; k < shown; ++k) {
        const Part& part = m_layout.parts[std::size_t(first + k)];
        const QPointF origin = PartOrigin(k);
        const QPointF topLeft(origin.x(), origin.y() - fm.ascent());
        const QRectF band = PartBand(k);
        p.setPen(LyricsColours::Unsung);
        DrawPartGlyphs(p, first + k, topLeft);
        const double start = m_layout.units[std::size_t(part.firstUnit)].start;
        // With parts starting at 0 and 300, the first 290 wide, a wipe at 350 fills the first and
        // covers 50 of the second.
        const double wiped = std::clamp(pos - start, 0.0, part.width);
        if (wiped <= 0)
            continue;
        // A part sung to its end takes the overhang of its last glyph too.
        const double reach = wiped >= part.width ? wiped + fm.height() : wiped;
        p.save();
        // Begins a text height left of the part to take in the overhang of its first glyph; the
        // right edge is still the origin plus reach.
        p.setClipRect(
            QRectF(origin.x() - fm.height(), band.top(), reach + fm.height(), band.height()));
        p.setPen(LyricsColours::Sung);
        DrawPartGlyphs(p, first + k, topLeft);
        p.restore();
    }
    m_drawnFirstPart = first;
    m_drawnWipePart = WipePart();
    m_wipeEdge = WipeEdge();
}

// Shapes a part once and keeps its glyphs without a colour: the painter's pen gives it, so both
// passes use the same runs. Here k counts from the line's first part.
void LyricsLineView::DrawPartGlyphs(QPainter& p, int k, const QPointF& topLeft) {
    auto found = m_layout.glyphs.find(k);
    if (found == m_layout.glyphs.end()) {
        QTextLayout layout(PartText(k), m_layout.font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        found = m_layout.glyphs.emplace(k, layout.glyphRuns()).first;
    }
    const double left = m_dirty.left() - 2, right = m_dirty.right() + 2;
    for (const QGlyphRun& run : found->second) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        QList<quint32> someGlyphs;
        QList<QPointF> somePositions;
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF box = font.boundingRect(glyphs[i]).translated(topLeft + positions[i]);
            // Only the horizontal reach is tested, as a strip repaint is narrow but covers the
            // full band.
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
        // Changing this copy leaves the cached run whole for the next paint. Glyphs and positions
        // are replaced together because they are matched by index.
        QGlyphRun some = run;
        some.setGlyphIndexes(someGlyphs);
        some.setPositions(somePositions);
        p.drawGlyphRun(topLeft, some);
    }
}

void LyricsLineView::DrawCountdown(QPainter& p) {
    // In the row of the line before: after a break it is long over.
    const double unit = height() / kUnits;
    const double r = 0.12 * unit;
    const double y = (kMargin + kSmallRow / 2) * unit;
    // Leaves a dot's width between neighbours. With a unit of 100 pixels the radius is 12 and the
    // step 48, so four dots start 72 left of the middle.
    const double step = 4 * r;
    const double left = (width() - (m_dots - 1) * step) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(LyricsColours::Sung);
    for (int i = 0; i < m_dots; ++i)
        p.drawEllipse(QPointF(left + i * step, y), r, r);
    p.restore();
}

void LyricsLineView::resizeEvent(QResizeEvent* event) {
    LyricsView::resizeEvent(event);
    m_drawnLine = -2; // laid out again for the new size at the next paint
}

void LyricsLineView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double unit = height() / kUnits;
    // Rows outside what is to be drawn again are left as they are.
    const QRectF dirty = event->rect();
    // DrawPartGlyphs reads this, so it must be set before the current line is drawn.
    m_dirty = dirty;
    const int shown = ShownLine();
    auto band = [&](double top, double rows) {
        return QRectF(0, top * unit, width(), rows * unit);
    };
    // (No text comes within a pixel of its row's edges.)
    auto touched = [&](const QRectF& b) { return b.adjusted(0, 1, 0, -1).intersects(dirty); };
    const QRectF previous = band(kMargin, kSmallRow);
    if (touched(previous)) {
        if (m_coming >= 0)
            DrawCountdown(p);
        else
            DrawSmallLine(p, shown - 1, previous, Row::Previous);
    }
    // Worked out even when the current row is not touched, because it decides which lines belong
    // in the rows below.
    const bool wrapped = shown >= 0 && LayOut(shown).parts.size() > 1;
    const double nextTop = kMargin + kSmallRow + kCurrentRow;
    const QRectF current = band(kMargin + kSmallRow, kCurrentRow + (wrapped ? kSmallRow : 0));
    if (touched(current))
        DrawCurrentLine(p);
    const QRectF next1 = band(nextTop, kSmallRow), next2 = band(nextTop + kSmallRow, kSmallRow);
    if (!wrapped && touched(next1))
        DrawSmallLine(p, shown + 1, next1, Row::Next);
    // A wrapped line has taken the first of the two rows, so the line right after it moves down to
    // this one.
    if (touched(next2))
        DrawSmallLine(p, shown + (wrapped ? 1 : 2), next2, Row::Next);
}
