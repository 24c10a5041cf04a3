#pragma once
// The skinned push button: four faces from the skin module (up, down, hover or
// latched, disabled), hover tracking with mouse capture, and a mouse click reported
// by activated() from the event loop, once the button is back up. Keyboard
// activation stays with the standard button (its clicked() signal).
#include "controls/ControlToolTip.h"
#include "platform/qt/ResourceModule.h"

#include <QAbstractButton>
#include <QCursor>
#include <QPixmap>
#include <QSize>

constexpr int BTN_UP = 1;
constexpr int BTN_DOWN = 2;
constexpr int BTN_HOVER = 3;
constexpr int BTN_DISABLED = 4;

class SkinButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SkinButton(QWidget* parent = nullptr);
    ~SkinButton() override;

    // Faces base + "U", "D", "F", "X"; true when the U face loaded (it sets the size).
    bool LoadBitmaps(ResourceModule* module, const char* baseName);
    // true also when the module has no such cursor (the pointer is then hidden).
    bool LoadCursor(ResourceModule* module, const char* name);
    // Top-left corner in the parent's client coordinates; the size is the face's.
    void SetPosition(int x, int y);
    void SetToolTipText(ResourceModule* module, unsigned stringId, bool activate);
    void SetToolTipText(const QString* text, bool activate);
    void SetHover(bool hover) { m_hover = hover; }
    bool GetHover() const { return m_hover; }
    // Shows face state; BTN_DISABLED also disables the window, any other value enables it.
    virtual void SetState(int state);
    int GetState() const { return m_state; }
    QSize FaceSize() const { return m_sizeFace; }
    const ControlToolTip& ToolTip() const { return m_toolTip; }

    // Draws the face of state at the painter's top-left corner.
    virtual void DrawFace(QPainter& painter, int state);

signals:
    // A click by the mouse as the skin counts it: a release over a hover button, any
    // release after a press on the others.
    void activated();

protected:
    virtual void OnLButtonDown();
    virtual void OnLButtonUp(const QPoint& point);

    // Emits activated() from the event loop: the owner sees the button already up.
    void ReportClick();
    void SetCapture();
    void ReleaseCapture();
    bool HasCapture() const;
    // The client-rectangle test of the button: the right and bottom edges count as inside.
    bool IsInside(const QPoint& point) const;
    void ApplyCursor();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QSize m_sizeFace{0, 0};
    int m_state = BTN_UP;
    bool m_hover = false;

private:
    QPixmap m_faces[4]; // U, D, F, X
    QCursor m_cursor{Qt::BlankCursor};
    ControlToolTip m_toolTip;
};
