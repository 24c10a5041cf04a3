#pragma once
// A window message (message, wParam, lParam) carried as a Qt event, so that posted
// messages, window timers and control notifications reach a window in its event().
// A window's HWND is its QObject* cast to void*.
#include "WinTypes.h"

#include <QEvent>

class QObject;

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);

    // The event type, registered once.
    static QEvent::Type EventType();
    // The window message behind event, or nullptr for any other event.
    static const WindowMessageEvent* From(const QEvent* event);

    UINT message() const { return m_message; }
    WPARAM wParam() const { return m_wordParam; }
    LPARAM lParam() const { return m_longParam; }

private:
    UINT m_message;
    WPARAM m_wordParam;
    LPARAM m_longParam;
};

inline HWND HwndOf(QObject* window) {
    return static_cast<HWND>(window);
}
inline QObject* ObjectOf(HWND window) {
    return static_cast<QObject*>(window);
}

// Delivers the message to window at once, on the calling thread, as a sent message is
// handled before the sender goes on. Returns whether the window accepted it.
bool SendWindowMessage(QObject* window, UINT message, WPARAM wParam, LPARAM lParam);
