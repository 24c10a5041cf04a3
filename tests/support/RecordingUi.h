#pragma once
// UI services for tests: every message box, post and timer is recorded; message
// boxes answer with a preset button.
#include "platform/qt/UiServices.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingUi : public UiServices {
public:
    struct Box {
        WindowHandle owner;
        std::string text;
        std::string caption;
        unsigned type;
        bool app; // the application message box
    };
    struct Post {
        WindowHandle window;
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::int64_t dueNs = 0; // PostMessageAt's
    };
    struct Timer {
        WindowHandle window;
        unsigned id;
        unsigned ms;
    };

    RecordingUi() { SetUi(this); }
    ~RecordingUi() override { SetUi(nullptr); }

    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   unsigned type) override;
    int AppMessageBox(const std::string& text) override;
    bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    bool PostMessageAt(WindowHandle window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::int64_t dueNs) override;
    void SetTimer(WindowHandle window, unsigned id, unsigned ms) override;
    void KillTimer(WindowHandle window, unsigned id) override;
    void PumpMessages() override;
    WindowHandle MainWindow() override { return mainWindow; }

    std::vector<Box> Boxes() const;
    std::vector<Post> Posts() const;
    std::vector<Post> PostsOf(unsigned message) const;
    std::vector<Timer> Timers() const;
    std::vector<Timer> Kills() const; // ms is 0
    int pumps() const;
    void Clear();

    WindowHandle mainWindow = reinterpret_cast<WindowHandle>(0x1000);
    int answer = IDOK;
    // Called inside PumpMessages, e.g. to press Cancel mid-export.
    std::function<void()> onPump;
    // Called while a message box is up (after it is recorded), as a modal box's own
    // loop would run.
    std::function<void(const Box&)> onBox;

private:
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::vector<Post> m_posts;
    std::vector<Timer> m_timers;
    std::vector<Timer> m_kills;
    int m_pumps = 0;
};
