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

bool SkinButton::LoadBitmaps(ResourceModule* hModule, const char* pszBase) {
    const std::string base = pszBase ? pszBase : "";
    // Loaded in the order D, U, F, X; a face that is missing stays empty.
    m_faces[1] = LoadSkinBitmap(hModule, (base + "D").c_str());
    m_faces[0] = LoadSkinBitmap(hModule, (base + "U").c_str());
    m_faces[2] = LoadSkinBitmap(hModule, (base + "F").c_str());
    m_faces[3] = LoadSkinBitmap(hModule, (base + "X").c_str());
    if (m_faces[0].isNull())
        return false;
    m_sizeFace = SizeOf(m_faces[0]);
    return true;
}

bool SkinButton::LoadCursor(ResourceModule* hModule, const char* pszName) {
    m_cursor = LoadSkinCursor(hModule, pszName);
    return true;
}

void SkinButton::SetPosition(int x, int y) {
    update();
    setGeometry(x, y, m_sizeFace.width(), m_sizeFace.height());
}

void SkinButton::SetToolTipText(ResourceModule* hModule, unsigned nStringId, bool bActivate) {
    m_toolTip.SetText(this, hModule, nStringId, bActivate);
}

void SkinButton::SetToolTipText(const QString* pText, bool bActivate) {
    m_toolTip.SetText(this, pText, bActivate);
}

void SkinButton::SetState(int nState) {
    m_state = nState;
    update();
    const bool enable = nState != BTN_DISABLED;
    if (!enable)
        ReleaseCapture();
    setEnabled(enable);
}

void SkinButton::DrawFace(QPainter& painter, int nState) {
    const int index = nState >= BTN_UP && nState <= BTN_HOVER ? nState - 1 : 3;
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
