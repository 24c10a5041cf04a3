#include "TimeDisplay.h"

#include "BitBlt.h"
#include "FramePacer.h"
#include "SkinResources.h"

#include <QMouseEvent>
#include <QPainter>

TimeDisplay::TimeDisplay(QWidget* parent) : QWidget(parent) {
    resize(0, 0);
}

BOOL TimeDisplay::LoadDigits(HINSTANCE hModule, const char* pszName) {
    m_bmpDigits = LoadSkinBitmap(hModule, pszName);
    if (m_bmpDigits.isNull())
        return FALSE;
    const QSize size = SizeOf(m_bmpDigits);
    m_nCellWidth = size.width() / 12;
    m_nCellHeight = size.height();
    return TRUE;
}

void TimeDisplay::SetPosition(BOOL bMove, int x, int y) {
    update();
    QRect r = geometry();
    if (bMove)
        r.moveTopLeft({x, y});
    r.setWidth(std::max(0, 5 * m_nCellWidth - 3));
    r.setHeight(m_nCellHeight);
    setGeometry(r);
}

void TimeDisplay::SetTime(std::int64_t nSeconds, BOOL bRedraw) {
    m_nSeconds = nSeconds;
    // The time comes with every played block; the text changes once a second, and
    // that is seen without making the text each time.
    if (bRedraw && (!m_bDrawn || Shown(nSeconds) != Shown(m_nDrawnSeconds)))
        FramePacer::Update(this);
}

void TimeDisplay::SetToolTipText(HINSTANCE hModule, UINT nStringId, BOOL bActivate) {
    m_toolTip.SetText(this, hModule, nStringId, bActivate);
}

void TimeDisplay::SetToolTipText(const QString* pText, BOOL bActivate) {
    m_toolTip.SetText(this, pText, bActivate);
}

std::int64_t TimeDisplay::Shown(std::int64_t nSeconds) {
    return nSeconds < 0 ? 0 : nSeconds % 3600;
}

QString TimeDisplay::FormatTime(std::int64_t nSeconds) {
    nSeconds = Shown(nSeconds);
    const int seconds = static_cast<int>(nSeconds % 60);
    const int minutes = static_cast<int>(nSeconds / 60);
    return QString::asprintf("%02d:%02d", minutes, seconds);
}

bool TimeDisplay::event(QEvent* event) {
    if (m_toolTip.HandleEvent(this, event))
        return true;
    return QWidget::event(event);
}

void TimeDisplay::paintEvent(QPaintEvent*) {
    if (m_bmpDigits.isNull())
        return;
    QPainter painter(this);
    const int colonWidth = m_nCellWidth / 2 + 4;
    int x = 0;
    m_bDrawn = true;
    m_nDrawnSeconds = m_nSeconds;
    for (const QChar ch : FormatTime(m_nSeconds)) {
        const int cell = ch == ':' ? 11 : ch == '*' ? 10 : ch.digitValue();
        const int w = cell == 11 ? colonWidth : m_nCellWidth;
        BitBlt(painter, x, 0, w, m_nCellHeight, m_bmpDigits, cell * m_nCellWidth, 0);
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
