#pragma once
// The user-interface services that non-window code calls: message boxes, posted
// window messages and window timers. The player implements them with Qt, the
// command-line tool prints on stderr, tests record every call.
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

class UiServices {
public:
    virtual ~UiServices() = default;

    // A modal message box; returns the button pressed (IDOK when there is only OK).
    virtual int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                           unsigned type) = 0;

    // The application message box of the class library: OK button, exclamation icon,
    // caption = the executable's file name without extension.
    virtual int AppMessageBox(const std::string& text) = 0;

    // Queues a message for a window; never waits for it to be handled. May be called
    // from any thread. Returns false when the message could not be queued.
    virtual bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                             std::intptr_t lParam) = 0;
    // The same for a message that is to be handled no sooner than dueNs
    // (std::chrono::steady_clock, ns; 0: at once) and never before what was posted
    // earlier. Services without a clock of their own hand it over as PostMessage does.
    virtual bool PostMessageAt(WindowHandle window, unsigned message, std::uintptr_t wParam,
                               std::intptr_t lParam, std::int64_t /*dueNs*/) {
        return PostMessage(window, message, wParam, lParam);
    }

    // Arms (or re-arms) timer id of a window; its ticks arrive as WM_TIMER messages.
    virtual void SetTimer(WindowHandle window, unsigned id, unsigned milliseconds) = 0;

    // Stops timer id of a window; a timer that is not running is ignored.
    virtual void KillTimer(WindowHandle /*window*/, unsigned /*id*/) {}

    // Dispatches the messages waiting for the calling thread, then returns.
    virtual void PumpMessages() = 0;

    // The application's main window, the receiver of the engine's notifications.
    virtual WindowHandle MainWindow() = 0;
};

// The services in use. Until a program installs its own, messages go to stderr and
// posts are dropped.
UiServices& Ui();

// Installs services (nullptr restores the default). Not thread-safe: call it while no
// other thread uses Ui().
void SetUi(UiServices* services);

// The executable's file name without directory and extension ("karaphon").
std::string ApplicationName();
