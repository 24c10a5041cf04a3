#pragma once
// An output level meter from bitmap 1030 of the program's own resources: an unlit row
// above a lit row. A higher level lights the meter at once; every tick of timer 1 (a
// WM_TIMER window message) takes one step off; the timer rests while the meter is
// dark and starts again when a level lights it. It is redrawn, at the screen's pace,
// only when the lit part's width changes.
#include "platform/WinTypes.h"

#include <QPixmap>
#include <QWidget>

constexpr int METER_STEPS = 24;
constexpr unsigned IDT_METER_DECAY = 1;

class LevelDisplay : public QWidget {
public:
    explicit LevelDisplay(QWidget* parent = nullptr);
    ~LevelDisplay() override;

    // Bitmap resourceId of the program; true when it loaded.
    bool LoadBitmap(unsigned resourceId);
    // 0 stops timer 1; any other value (re)starts it with that interval.
    void SetTimerInterval(unsigned milliseconds);
    // Top-left corner at (x, y); the window is 2 pixels wider and higher than a row.
    void SetPosition(int x, int y);
    void SetFullScale(std::uint16_t fullScale) { m_fullScale = fullScale; }
    // Raises the meter to level x 25 / full scale steps when that is higher and
    // redraw is true; a full scale of 0 lights nothing.
    void SetLevel(std::uint16_t level, bool redraw);
    int Shown() const { return m_shown; }
    // Lit pixels of the row for the steps shown now.
    int LitWidth() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void OnTimer();
    void RedrawIfChanged();

    QPixmap m_meter;
    int m_width = 0;
    int m_halfHeight = 0;
    int m_shown = 0;
    std::uint16_t m_fullScale = 0;
    unsigned m_interval = 0; // of timer 1; 0: not set
    bool m_resting = false;  // timer 1 is set but stopped while the meter is dark
    int m_drawnLit = -1;     // lit width of the last drawing
};
