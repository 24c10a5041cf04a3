#include "controls/LevelDisplay.h"

#include "controls/FramePacer.h"
#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"
#include "platform/qt/UiServices.h"
#include "platform/qt/WindowMessageEvent.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

LevelDisplay::LevelDisplay(QWidget* parent) : QWidget(parent) {
    resize(0, 0);
}

LevelDisplay::~LevelDisplay() {
    if (m_interval != 0 && !m_resting)
        Ui().KillTimer(HwndOf(this), IDT_METER_DECAY);
}

bool LevelDisplay::LoadBitmap(unsigned resourceId) {
    m_meter = LoadProgramBitmap(resourceId);
    if (m_meter.isNull())
        return false;
    const QSize size = SizeOf(m_meter);
    m_width = size.width();
    m_halfHeight = size.height() / 2;
    return true;
}

void LevelDisplay::SetTimerInterval(unsigned milliseconds) {
    m_interval = milliseconds;
    m_resting = false;
    if (milliseconds == 0)
        Ui().KillTimer(HwndOf(this), IDT_METER_DECAY);
    else
        Ui().SetTimer(HwndOf(this), IDT_METER_DECAY, milliseconds);
}

void LevelDisplay::SetPosition(int x, int y) {
    update();
    setGeometry(x, y, m_width + 2, m_halfHeight + 2);
}

void LevelDisplay::SetLevel(std::uint16_t level, bool redraw) {
    if (m_fullScale == 0)
        return;
    const int steps = int(level) * 25 / int(m_fullScale);
    if (m_shown < steps && redraw) {
        m_shown = steps;
        RedrawIfChanged();
        if (m_resting) {
            m_resting = false;
            Ui().SetTimer(HwndOf(this), IDT_METER_DECAY, m_interval);
        }
    }
}

void LevelDisplay::OnTimer() {
    if (--m_shown >= 0) {
        RedrawIfChanged();
        return;
    }
    m_shown = 0;
    // A dark meter has nothing to take off: its timer rests until a level lights it,
    // so an idle or silent player does not wake for it.
    if (m_interval != 0 && !m_resting) {
        m_resting = true;
        Ui().KillTimer(HwndOf(this), IDT_METER_DECAY);
    }
}

int LevelDisplay::LitWidth() const {
    return std::clamp(m_width * m_shown / METER_STEPS, 0, m_width);
}

// Levels come with every played block, far more often than the screen shows them; the
// steps above the last one do not change the picture.
void LevelDisplay::RedrawIfChanged() {
    if (LitWidth() != m_drawnLit)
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
    if (m_meter.isNull())
        return;
    QPainter painter(this);
    const int lit = LitWidth();
    m_drawnLit = lit;
    BitBlt(painter, 0, 0, lit, m_halfHeight, m_meter, 0, m_halfHeight);
    BitBlt(painter, lit, 0, m_width - lit, m_halfHeight, m_meter, 0, 0);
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
