/*
 * Draws a time from a strip of digit pictures and repaints only when the visible text would
 * change. LoadDigits comes first, since SetPosition takes the widget's size from the cell size
 * found there. SetTime keeps the newest time and compares it with the one paintEvent recorded at
 * its last drawing, both reduced by Shown. Painting walks the text of FormatTime and copies one
 * cell per character. Tool tip events are tried before the widget's own handling.
 */
#include "controls/TimeDisplay.h"

#include "controls/FramePacer.h"
#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"

#include <QMouseEvent>
#include <QPainter>

TimeDisplay::TimeDisplay(QWidget* parent) : QWidget(parent) {
    resize(0, 0);
}

bool TimeDisplay::LoadDigits(ResourceModule* module, const char* name) {
    m_digits = LoadSkinBitmap(module, name);
    if (m_digits.isNull())
        return false;
    const QSize size = SizeOf(m_digits);
    m_cellWidth = size.width() / 12;
    m_cellHeight = size.height();
    return true;
}

void TimeDisplay::SetPosition(bool move, int x, int y) {
    update();
    QRect r = geometry();
    if (move)
        r.moveTopLeft({x, y});
    // Without a loaded strip the cell width is 0 and the sum is -3, so the width is held at 0.
    r.setWidth(std::max(0, 5 * m_cellWidth - 3));
    r.setHeight(m_cellHeight);
    setGeometry(r);
}

void TimeDisplay::SetTime(std::int64_t totalSeconds, bool redraw) {
    m_seconds = totalSeconds;
    // The time comes with every played block; the text changes once a second, and
    // that is seen without making the text each time.
    if (redraw && (!m_drawn || Shown(totalSeconds) != Shown(m_drawnSeconds)))
        FramePacer::Update(this);
}

void TimeDisplay::SetToolTipText(ResourceModule* module, unsigned stringId, bool activate) {
    m_toolTip.SetText(this, module, stringId, activate);
}

void TimeDisplay::SetToolTipText(const QString* text, bool activate) {
    m_toolTip.SetText(this, text, activate);
}

std::int64_t TimeDisplay::Shown(std::int64_t totalSeconds) {
    // 3725 gives 125, which FormatTime turns into "02:05"; the hour is dropped.
    return totalSeconds < 0 ? 0 : totalSeconds % 3600;
}

QString TimeDisplay::FormatTime(std::int64_t totalSeconds) {
    totalSeconds = Shown(totalSeconds);
    const int seconds = static_cast<int>(totalSeconds % 60);
    const int minutes = static_cast<int>(totalSeconds / 60);
    return QString::asprintf("%02d:%02d", minutes, seconds);
}

bool TimeDisplay::event(QEvent* event) {
    if (m_toolTip.HandleEvent(this, event))
        return true;
    return QWidget::event(event);
}

void TimeDisplay::paintEvent(QPaintEvent*) {
    if (m_digits.isNull())
        return;
    QPainter painter(this);
    const int colonWidth = m_cellWidth / 2 + 4;
    int x = 0;
    // Recorded here rather than in SetTime, so a time that was stored but not yet painted still
    // counts as a change.
    m_drawn = true;
    m_drawnSeconds = m_seconds;
    for (const QChar ch : FormatTime(m_seconds)) {
        // A digit's value is also its cell number in the strip.
        const int cell = ch == ':' ? 11 : ch == '*' ? 10 : ch.digitValue();
        const int w = cell == 11 ? colonWidth : m_cellWidth;
        BitBlt(painter, x, 0, w, m_cellHeight, m_digits, cell * m_cellWidth, 0);
        x += w;
    }
}

// The display takes its clicks so that they change nothing, not even in the parent.
void TimeDisplay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void TimeDisplay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void TimeDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
