#include "LevelDisplay.h"

#include "BitBlt.h"
#include "FramePacer.h"
#include "SkinResources.h"
#include "UiServices.h"
#include "WindowMessageEvent.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

LevelDisplay::LevelDisplay(QWidget* parent) : QWidget(parent) {
    resize(0, 0);
}

LevelDisplay::~LevelDisplay() {
    if (m_nInterval != 0 && !m_bResting)
        Ui().KillTimer(HwndOf(this), IDT_METER_DECAY);
}

BOOL LevelDisplay::LoadBitmap(UINT nIDResource) {
    m_bmpMeter = LoadProgramBitmap(nIDResource);
    if (m_bmpMeter.isNull())
        return FALSE;
    const QSize size = SizeOf(m_bmpMeter);
    m_nWidth = size.width();
    m_nHalfHeight = size.height() / 2;
    return TRUE;
}

void LevelDisplay::SetTimerInterval(UINT nMilliseconds) {
    m_nInterval = nMilliseconds;
    m_bResting = false;
    if (nMilliseconds == 0)
        Ui().KillTimer(HwndOf(this), IDT_METER_DECAY);
    else
        Ui().SetTimer(HwndOf(this), IDT_METER_DECAY, nMilliseconds);
}

void LevelDisplay::SetPosition(int x, int y) {
    update();
    setGeometry(x, y, m_nWidth + 2, m_nHalfHeight + 2);
}

void LevelDisplay::SetLevel(WORD wLevel, BOOL bRedraw) {
    if (m_wFullScale == 0)
        return;
    const int steps = int(wLevel) * 25 / int(m_wFullScale);
    if (m_nShown < steps && bRedraw) {
        m_nShown = steps;
        RedrawIfChanged();
        if (m_bResting) {
            m_bResting = false;
            Ui().SetTimer(HwndOf(this), IDT_METER_DECAY, m_nInterval);
        }
    }
}

void LevelDisplay::OnTimer() {
    if (--m_nShown >= 0) {
        RedrawIfChanged();
        return;
    }
    m_nShown = 0;
    // A dark meter has nothing to take off: its timer rests until a level lights it,
    // so an idle or silent player does not wake for it.
    if (m_nInterval != 0 && !m_bResting) {
        m_bResting = true;
        Ui().KillTimer(HwndOf(this), IDT_METER_DECAY);
    }
}

int LevelDisplay::LitWidth() const {
    return std::clamp(m_nWidth * m_nShown / METER_STEPS, 0, m_nWidth);
}

// Levels come with every played block, far more often than the screen shows them; the
// steps above the last one do not change the picture.
void LevelDisplay::RedrawIfChanged() {
    if (LitWidth() != m_nDrawnLit)
        FramePacer::Update(this);
}

bool LevelDisplay::event(QEvent* event) {
    if (const WindowMessageEvent* message = WindowMessageEvent::From(event)) {
        if (message->message() == WM_TIMER && message->wParam() == IDT_METER_DECAY)
            OnTimer();
        return true;
    }
    return QWidget::event(event);
}

// Lit steps from the bottom row, then the rest of the top row from its start (its
// segments repeat every 4 pixels, so they line up). 25 steps or more light the whole
// row and nothing is drawn past the bitmap's width.
void LevelDisplay::paintEvent(QPaintEvent*) {
    if (m_bmpMeter.isNull())
        return;
    QPainter painter(this);
    const int lit = LitWidth();
    m_nDrawnLit = lit;
    BitBlt(painter, 0, 0, lit, m_nHalfHeight, m_bmpMeter, 0, m_nHalfHeight);
    BitBlt(painter, lit, 0, m_nWidth - lit, m_nHalfHeight, m_bmpMeter, 0, 0);
}

// The meter takes mouse messages and does nothing with them.
void LevelDisplay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void LevelDisplay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void LevelDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void LevelDisplay::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}
