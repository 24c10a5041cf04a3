#pragma once
// UI services for tests: every message box, post and timer is recorded; message
// boxes answer with a preset button.
#include "UiServices.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingUi : public UiServices {
public:
    struct Box {
        HWND owner;
        std::string text;
        std::string caption;
        UINT type;
        bool app; // the application message box
    };
    struct Post {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::int64_t dueNs = 0; // PostMessageAt's
    };
    struct Timer {
        HWND window;
        UINT id;
        UINT ms;
    };

    RecordingUi() { SetUi(this); }
    ~RecordingUi() override { SetUi(nullptr); }

    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    int AppMessageBox(const std::string& text) override;
    BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PostMessageAt(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       std::int64_t dueNs) override;
    void SetTimer(HWND window, UINT id, UINT ms) override;
    void KillTimer(HWND window, UINT id) override;
    void PumpMessages() override;
    HWND MainWindow() override { return mainWindow; }

    std::vector<Box> Boxes() const;
    std::vector<Post> Posts() const;
    std::vector<Post> PostsOf(UINT message) const;
    std::vector<Timer> Timers() const;
    std::vector<Timer> Kills() const; // ms is 0
    int pumps() const;
    void Clear();

    HWND mainWindow = reinterpret_cast<HWND>(0x1000);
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
