/*
 * Packs a window message into a Qt event of a type of its own, which receivers unpack with From().
 */
#include "platform/qt/WindowMessageEvent.h"

#include <QCoreApplication>
#include <QObject>

WindowMessageEvent::WindowMessageEvent(unsigned message, std::uintptr_t wParam,
                                       std::intptr_t lParam)
    : QEvent(EventType()), m_message(message), m_wordParam(wParam), m_longParam(lParam) {}

QEvent::Type WindowMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

const WindowMessageEvent* WindowMessageEvent::From(const QEvent* event) {
    // The type check is what makes the static cast below valid.
    if (!event || event->type() != EventType())
        return nullptr;
    return static_cast<const WindowMessageEvent*>(event);
}

bool SendWindowMessage(QObject* window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    if (!window)
        return false;
    // The event may live on the stack because sendEvent() returns after handling and takes no
    // ownership.
    WindowMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(window, &event);
    // Qt events start out accepted, so this is false only after an ignore().
    return event.isAccepted();
}
