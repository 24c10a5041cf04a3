#include "LyricsLineView.h"

#include "LyricsColours.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Heights of the rows as parts of the view: a margin, the line before, the current
// line, the next two, a margin.
constexpr double kMargin = 0.5;
constexpr double kSmallRow = 1.0;
constexpr double kCurrentRow = 1.9;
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
    if (line == m_line && std::abs(sung - m_sung) < 1e-4)
        return;
    m_line = line;
    m_sung = sung;
    update();
}

double LyricsLineView::WipeWidth(int index, const QFont& font) const {
    const LyricsLine& line = m_lyrics.lines[static_cast<std::size_t>(index)];
    const QFontMetricsF fm(font);
    if (line.words.empty())
        return fm.horizontalAdvance(Text(line.text));
    const auto whole = static_cast<std::size_t>(m_sung);
    QString sung;
    for (std::size_t k = 0; k < whole && k < line.words.size(); ++k)
        sung += Text(line.words[k].text);
    double width = fm.horizontalAdvance(sung);
    if (whole < line.words.size())
        width += (m_sung - static_cast<double>(whole)) *
                 fm.horizontalAdvance(Text(line.words[whole].text));
    return width;
}

void LyricsLineView::DrawLine(QPainter& p, int index, const QRectF& band, Row row) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_lyrics.lines.size())
        return;
    const QString text = Text(m_lyrics.lines[static_cast<std::size_t>(index)].text);
    if (text.isEmpty())
        return;
    QFont font = p.font();
    font.setBold(row == Row::Current);
    double px = band.height() * (row == Row::Current ? kCurrentText : kSmallText);
    font.setPixelSize(std::max(1, static_cast<int>(px)));
    const double maxWidth = width() * kMaxWidth;
    double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    if (textWidth > maxWidth) {
        px = std::max(6.0, px * maxWidth / textWidth);
        font.setPixelSize(static_cast<int>(px));
        textWidth = QFontMetricsF(font).horizontalAdvance(text);
    }
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double x = (width() - textWidth) / 2;
    const double baseline = band.center().y() + (fm.ascent() - fm.descent()) / 2;
    if (row != Row::Current) {
        p.setPen(row == Row::Previous ? LyricsColours::Dimmed : LyricsColours::Coming);
        p.drawText(QPointF(x, baseline), text);
        return;
    }
    const double wipe = WipeWidth(index, font);
    p.setPen(LyricsColours::Unsung);
    p.drawText(QPointF(x, baseline), text);
    if (wipe <= 0)
        return;
    p.save();
    p.setClipRect(QRectF(x - fm.height(), band.top(), wipe + fm.height(), band.height()));
    p.setPen(LyricsColours::Sung);
    p.drawText(QPointF(x, baseline), text);
    p.restore();
}

void LyricsLineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double unit = height() / kUnits;
    double top = kMargin * unit;
    auto band = [&](double rows) {
        const QRectF r(0, top, width(), rows * unit);
        top += rows * unit;
        return r;
    };
    DrawLine(p, m_line - 1, band(kSmallRow), Row::Previous);
    DrawLine(p, m_line, band(kCurrentRow), Row::Current);
    DrawLine(p, m_line + 1, band(kSmallRow), Row::Next);
    DrawLine(p, m_line + 2, band(kSmallRow), Row::Next);
}
