#pragma once
// Timed lyrics as the singer reads them: the line before dimmed, the current line
// large in the middle, filling with amber word by word as it is sung (a line
// without word times is amber as a whole), and the next two lines below. Every size
// follows the view's height, so the text scales with the window.
#include "Lyrics.h"
#include "LyricsView.h"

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
    void DrawLine(QPainter& p, int index, const QRectF& band, Row row) const;
    // Where the wipe reaches, in pixels from the start of the text drawn in font.
    double WipeWidth(int index, const QFont& font) const;

    Lyrics m_lyrics;
    int m_line = -1;
    double m_sung = 0;
};
