#pragma once
// What fills the lyrics window below its title: timed lines, a plain text, or (for
// other kinds of lyrics) a view of their own. The window asks it to show the played
// time once a frame; a view repaints only when what it shows has changed.
#include <QWidget>

class LyricsClock;

class LyricsView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void ShowTime(double playedMs) = 0;
    // The window's clock (not owned; null: none). A view whose picture must match the
    // sound heard when it is drawn reads it again as it paints; others ignore it.
    virtual void SetClock(const LyricsClock*) {}
    // A picture (graphics) rather than text: it fills the screen alone in full screen.
    virtual bool IsPicture() const { return false; }
    // What a view without words says instead (empty: nothing).
    virtual QString Message() const { return {}; }
};
