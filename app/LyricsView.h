#pragma once
// What fills the lyrics window below its title: timed lines, a plain text, or (for
// other kinds of lyrics) a view of their own. The window asks it to show the played
// time once a frame; a view repaints only when what it shows has changed.
#include <QWidget>

class LyricsView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void ShowTime(double playedMs) = 0;
};
