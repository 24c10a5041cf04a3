#pragma once
// Timed lyrics as the singer reads them: the line before dimmed, the current line
// large in the middle, filling with amber word by word as it is sung (a line
// without word times is amber as a whole), and the next two lines below. Every size
// follows the view's height, so the text scales with the window. While a line is
// sung only the strip the wipe has crossed is drawn again, once it has moved by a
// quarter of a pixel.
#include "Lyrics.h"
#include "LyricsView.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>

#include <vector>

class QPainter;

class LyricsLineView : public LyricsView {
public:
    explicit LyricsLineView(Lyrics lyrics, QWidget* parent = nullptr);

    void ShowTime(double playedMs) override;

    // What the last ShowTime showed: the current line (-1 before the first) and the
    // words sung of it.
    int CurrentLine() const { return m_line; }
    double WordsSung() const { return m_sung; }
    const Lyrics& GetLyrics() const { return m_lyrics; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Row { Previous, Current, Next };
    void DrawLine(QPainter& p, int index, const QRectF& band, Row row);
    // The current line's glyphs that reach into what is drawn again (large glyphs are
    // drawn from their outlines, one by one: those outside would be drawn for nothing).
    void DrawCurrentGlyphs(QPainter& p, const QPointF& topLeft) const;
    // Where the wipe reaches, in pixels from the start of the text drawn in font.
    double WipeWidth(int index, const QFont& font) const;
    // The wipe's end in quarters of a pixel of the view, for the current line as the
    // last drawing laid it out.
    int WipeEdge() const;

    Lyrics m_lyrics;
    int m_line = -1;
    double m_sung = 0;
    // How the last drawing laid out the current line's wipe.
    int m_wipeLine = -2;
    QFont m_wipeFont;
    double m_wipeX = 0;
    QRectF m_wipeBand;
    int m_wipeEdge = 0;
    // The widths of the first k words of a line, and of each word, in a font: measured
    // once a line, not once a frame.
    mutable int m_measuredLine = -2;
    mutable QFont m_measuredFont;
    mutable std::vector<double> m_sungWidth;
    mutable std::vector<double> m_wordWidth;
    // The current line laid out for its row: its font and width, and its glyphs.
    int m_laidOutLine = -2;
    QSizeF m_laidOutFor;
    QFont m_laidOutBase;
    QFont m_laidOutFont;
    double m_laidOutWidth = 0;
    QList<QGlyphRun> m_laidOutGlyphs; // from the text's top left
    QRectF m_dirty;                   // what the paint under way draws again
};
