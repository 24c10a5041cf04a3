#include "controls/SkinButton.h"

#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <string>

namespace {

// The key-state flags of a mouse message hold the mouse buttons, Shift and Ctrl; the
// hover rules are skipped only while they are exactly "left button".
bool FlagsAreOnlyLeftButton(const QMouseEvent* event) {
    return event->buttons() == Qt::LeftButton &&
           !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

} // namespace

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    resize(0, 0);
}

SkinButton::~SkinButton() {
    ReleaseCapture();
}

bool SkinButton::LoadBitmaps(ResourceModule* module, const char* baseName) {
    const std::string base = baseName ? baseName : "";
    // Loaded in the order D, U, F, X; a face that is missing stays empty.
    m_faces[1] = LoadSkinBitmap(module, (base + "D").c_str());
    m_faces[0] = LoadSkinBitmap(module, (base + "U").c_str());
    m_faces[2] = LoadSkinBitmap(module, (base + "F").c_str());
    m_faces[3] = LoadSkinBitmap(module, (base + "X").c_str());
    if (m_faces[0].isNull())
        return false;
    m_sizeFace = SizeOf(m_faces[0]);
    return true;
}

bool SkinButton::LoadCursor(ResourceModule* module, const char* name) {
    m_cursor = LoadSkinCursor(module, name);
    return true;
}

void SkinButton::SetPosition(int x, int y) {
    update();
    setGeometry(x, y, m_sizeFace.width(), m_sizeFace.height());
}

void SkinButton::SetToolTipText(ResourceModule* module, unsigned stringId, bool activate) {
    m_toolTip.SetText(this, module, stringId, activate);
}

void SkinButton::SetToolTipText(const QString* text, bool activate) {
    m_toolTip.SetText(this, text, activate);
}

void SkinButton::SetState(int state) {
    m_state = state;
    update();
    const bool enable = state != BTN_DISABLED;
    if (!enable)
        ReleaseCapture();
    setEnabled(enable);
}

void SkinButton::DrawFace(QPainter& painter, int state) {
    const int index = state >= BTN_UP && state <= BTN_HOVER ? state - 1 : 3;
    BitBlt(painter, 0, 0, m_faces[index]);
}

void SkinButton::OnLButtonDown() {
    m_state = BTN_DOWN;
    update();
    if (!m_hover)
        SetCapture();
}

void SkinButton::OnLButtonUp(const QPoint& point) {
    m_state = BTN_UP;
    update();
    ReleaseCapture();
    if (!m_hover || IsInside(point))
        ReportClick();
}

void SkinButton::ReportClick() {
    QMetaObject::invokeMethod(this, &SkinButton::activated, Qt::QueuedConnection);
}

// Mouse capture is Qt's explicit mouse grab; it needs a visible window.
void SkinButton::SetCapture() {
    if (isVisible() && !HasCapture())
        grabMouse();
}

void SkinButton::ReleaseCapture() {
    if (HasCapture())
        releaseMouse();
}

bool SkinButton::HasCapture() const {
    return QWidget::mouseGrabber() == this;
}

bool SkinButton::IsInside(const QPoint& point) const {
    return point.x() >= 0 && point.x() <= width() && point.y() >= 0 && point.y() <= height();
}

void SkinButton::ApplyCursor() {
    setCursor(m_cursor);
}

bool SkinButton::event(QEvent* event) {
    if (m_toolTip.HandleEvent(this, event))
        return true;
    return QAbstractButton::event(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawFace(painter, m_state);
}

void SkinButton::mousePressEvent(QMouseEvent* event) {
    ApplyCursor();
    event->accept();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown();
}

void SkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void SkinButton::mouseReleaseEvent(QMouseEvent* event) {
    ApplyCursor();
    event->accept();
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
}

void SkinButton::mouseMoveEvent(QMouseEvent* event) {
    ApplyCursor();
    event->accept();
    if (!m_hover || FlagsAreOnlyLeftButton(event))
        return;
    m_state = BTN_HOVER;
    update();
    SetCapture();
    if (!IsInside(event->position().toPoint())) {
        m_state = BTN_UP;
        update();
        ReleaseCapture();
    }
}

// Where the window system grants no mouse grab (Wayland), the pointer can leave the
// window without a move outside reaching the button; leaving then ends the hover look.
void SkinButton::leaveEvent(QEvent* event) {
    if (m_hover && m_state == BTN_HOVER) {
        m_state = BTN_UP;
        update();
        ReleaseCapture();
    }
    QAbstractButton::leaveEvent(event);
}
