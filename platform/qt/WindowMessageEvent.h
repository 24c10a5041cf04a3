#pragma once
// A window message (message, wParam, lParam) carried as a Qt event, so that posted
// messages, window timers and control notifications reach a window in its event().
// A window's WindowHandle is its QObject* cast to void*.
#include "platform/WinTypes.h"

#include <QEvent>

class QObject;

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // The event type, registered once.
    static QEvent::Type EventType();
    // The window message behind event, or nullptr for any other event.
    static const WindowMessageEvent* From(const QEvent* event);

    unsigned message() const { return m_message; }
    std::uintptr_t wParam() const { return m_wordParam; }
    std::intptr_t lParam() const { return m_longParam; }

private:
    unsigned m_message;
    std::uintptr_t m_wordParam;
    std::intptr_t m_longParam;
};

inline WindowHandle HwndOf(QObject* window) {
    return static_cast<WindowHandle>(window);
}
inline QObject* ObjectOf(WindowHandle window) {
    return static_cast<QObject*>(window);
}

// Delivers the message to window at once, on the calling thread, as a sent message is
// handled before the sender goes on. Returns whether the window accepted it.
bool SendWindowMessage(QObject* window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam);
