#pragma once
// The playing time as "MM:SS" from the skin's digit strip: 12 equal cells (digits 0
// to 9, "*", ":"), of which the colon's left half plus 4 pixels is drawn. Minutes
// count modulo 60. Clicks change nothing.
#include "controls/ControlToolTip.h"
#include "platform/qt/ResourceModule.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>

class TimeDisplay : public QWidget {
public:
    explicit TimeDisplay(QWidget* parent = nullptr);

    // true when the strip loaded; the cell width is its width / 12, truncated.
    bool LoadDigits(ResourceModule* module, const char* name);
    // Window from (x, y) (or its current corner), 5 cells less 3 pixels wide.
    void SetPosition(bool move, int x, int y);
    // Stores the time; redraws only when redraw is true and the text shown changes
    // (at the screen's pace).
    void SetTime(std::int64_t totalSeconds, bool redraw);
    std::int64_t GetTime() const { return m_seconds; }
    void SetToolTipText(ResourceModule* module, unsigned stringId, bool activate);
    void SetToolTipText(const QString* text, bool activate);
    const ControlToolTip& ToolTip() const { return m_toolTip; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }

    // "%02d:%02d" of minutes modulo 60 and seconds; a negative time shows as 00:00.
    static QString FormatTime(std::int64_t totalSeconds);

protected:
    // The seconds within the hour that the text shows.
    static std::int64_t Shown(std::int64_t totalSeconds);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_digits;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    std::int64_t m_seconds = 0;
    bool m_drawn = false;
    std::int64_t m_drawnSeconds = 0; // the time the last drawing showed
    ControlToolTip m_toolTip;
};
