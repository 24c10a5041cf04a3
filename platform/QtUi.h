#pragma once
// The user-interface services of the player, on Qt: message boxes, posted window
// messages (WindowMessageEvent) and window timers that deliver WM_TIMER.
#include "UiServices.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <utility>

class QTimer;

class QtUi final : public QObject, public UiServices {
public:
    QtUi();
    ~QtUi() override;

    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    int AppMessageBox(const std::string& text) override;
    // Thread-safe; the window must stay alive until the message is handled or the
    // window is destroyed (Qt drops events of a destroyed object).
    BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Call on the window's thread. Each tick sends WM_TIMER with wParam = id; a timer
    // ends with its window.
    void SetTimer(HWND window, UINT id, UINT milliseconds) override;
    void KillTimer(HWND window, UINT id) override;
    void PumpMessages() override;
    HWND MainWindow() override { return m_mainWindow; }

    void SetMainWindow(HWND window) { m_mainWindow = window; }
    // Number of timers running, for tests.
    std::size_t TimerCount() const { return m_timers.size(); }

private:
    using Key = std::pair<QObject*, UINT>;
    void ForgetWindow(QObject* window);

    HWND m_mainWindow = nullptr;
    std::map<Key, QTimer*> m_timers;
};
