#pragma once
// Timed lyrics as the singer reads them: the line before dimmed, the current line
// large in the middle, filling with amber word by word as it is sung (a line
// without word times is amber as a whole), and the next two lines below. Every size
// follows the view's height, so the text scales with the window. A current line too
// long for the view is wrapped at its spaces into parts of the same size, two shown
// at a time, the wipe running on from one part to the next. While a line is sung only
// the strip the wipe has crossed is drawn again, once it has moved by a quarter of a
// pixel. Before the first line and after a break of more than five seconds the next
// line shows early, with dots counting down the seconds to its start.
#include "app/lyrics/LyricsView.h"
#include "media/Lyrics.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>

#include <map>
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
    // The line shown early with a countdown (-1: none), and the dots left.
    int ComingLine() const { return m_coming; }
    int CountdownDots() const { return m_dots; }
    // How many parts the current line is wrapped into as last laid out (1: unwrapped).
    int CurrentParts() const { return static_cast<int>(m_layout.parts.size()); }
    // The text of part k of it.
    QString PartText(int k) const;
    const Lyrics& GetLyrics() const { return m_lyrics; }

    // How far ahead a line after a break shows, and the shortest break that counts.
    static constexpr std::int64_t kCountdownMs = 4000;
    static constexpr std::int64_t kBreakMs = 5000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Row { Previous, Current, Next };
    // A piece of the current line that wrapping does not split: a word (or, for a line
    // without word times, the text up to and with a space), or a run of characters of
    // a word too wide for the view alone.
    struct Unit {
        int from = 0, length = 0; // in the line's text
        int word = 0;             // the word it belongs to
        double start = 0;         // its left edge along the unwrapped line
        double width = 0;
    };
    struct Part {
        int firstUnit = 0, endUnit = 0;
        double width = 0; // without the spaces at its end
    };
    struct Layout {
        int line = -2;
        QSize size;
        QFont base; // the view's font it was laid out for
        QFont font; // the current line's
        QString text;
        std::vector<Unit> units;
        std::vector<Part> parts;
        std::vector<double> wordStart;          // along the unwrapped line; one more than words
        std::map<int, QList<QGlyphRun>> glyphs; // of the parts drawn, from their top left
    };

    int ShownLine() const { return m_coming >= 0 ? m_coming : m_line; }
    double ShownSung() const { return m_coming >= 0 ? 0 : m_sung; }
    // When line index ends; -1 when it does not say.
    std::int64_t LineEndMs(int index) const;
    // Lays out line index for the current row of this view (once a line and size).
    const Layout& LayOut(int index);
    // How far along the unwrapped line the wipe has gone.
    double WipePosition() const;
    // The first part shown (two at most are) and the part the wipe is in.
    int FirstPartShown() const;
    int WipePart() const;
    // Where part k (of those shown) has its baseline and left edge.
    QPointF PartOrigin(int k) const;
    QRectF PartBand(int k) const;
    void DrawSmallLine(QPainter& p, int index, const QRectF& band, Row row);
    void DrawCurrentLine(QPainter& p);
    void DrawCountdown(QPainter& p);
    // The glyphs of part k that reach into what is drawn again (large glyphs are drawn
    // from their outlines, one by one: those outside would be drawn for nothing).
    void DrawPartGlyphs(QPainter& p, int k, const QPointF& topLeft);
    // The wipe's end in quarters of a pixel of the view, in the part it is in.
    int WipeEdge() const;

    Lyrics m_lyrics;
    int m_line = -1;
    double m_sung = 0;
    int m_coming = -1;
    int m_dots = 0;
    // What the last drawing showed: the line, its first part shown, the wipe's part
    // and end.
    int m_drawnLine = -2;
    int m_drawnFirstPart = -1;
    int m_drawnWipePart = -1;
    int m_wipeEdge = 0;
    Layout m_layout;
    QRectF m_dirty; // what the paint under way draws again
};
