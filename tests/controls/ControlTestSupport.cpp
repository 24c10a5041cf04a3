/*
 * Drives a widget with mouse events built by hand and turns widgets and bitmaps into images that
 * can be compared. The mouse helpers all go through SendMouse, which delivers at once, without the
 * event queue.
 */
#include "tests/controls/ControlTestSupport.h"

#include "platform/qt/SkinResources.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    const QPointF local(at);
    // The global position is derived from the local one, so the two agree. sendEvent takes no
    // ownership, so the event can live on the stack.
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

void Hover(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
void PressLeft(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void ReleaseLeft(QWidget* widget, QPoint at) {
    // The button state excludes the button just released, unlike on a press.
    SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void DoubleClickLeft(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
}

QImage Rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    // Empty flags replace the default ones, leaving out the window background and child widgets.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

QImage SkinImage(ResourceModule* module, const char* name) {
    return LoadSkinBitmap(module, name, 1.0)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ProgramImage(unsigned id) {
    return LoadProgramBitmap(id, 1.0).toImage();
}

bool MessageWindow::event(QEvent* event) {
    if (const WindowMessageEvent* m = WindowMessageEvent::From(event)) {
        messages.push_back({m->message(), m->wParam(), m->lParam()});
        // Recorded messages stop here; other events go on, so presses still reach mousePressEvent.
        return true;
    }
    return QWidget::event(event);
}
