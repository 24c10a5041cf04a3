/*
 * Stands in for the window system by appending calls to lists that a test reads back later. One
 * mutex guards the lists and the pump count, so one thread may post while another reads. The
 * readers return copies, which stay valid as more calls arrive, and the test's callbacks run
 * outside the lock.
 */
#include "tests/support/RecordingUi.h"

int RecordingUi::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                            unsigned type) {
    const Box box{owner, text, caption, type, false};
    {
        // The lock ends before onBox runs: the mutex is not recursive, so a callback that calls
        // Boxes() would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        m_boxes.push_back(box);
    }
    if (onBox)
        onBox(box);
    return answer;
}

int RecordingUi::AppMessageBox(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // The null owner and the true app flag tell these boxes from MessageBox's; the preset answer
    // plays no part.
    m_boxes.push_back({nullptr, text, ApplicationName(), MB_OK | MB_ICONEXCLAMATION, true});
    return IDOK;
}

bool RecordingUi::PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) {
    std::lock_guard lock(m_mutex);
    // dueNs keeps its default of 0, as this post carries no due time.
    m_posts.push_back({window, message, wParam, lParam});
    return true;
}

bool RecordingUi::PostMessageAt(WindowHandle window, unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam, std::int64_t dueNs) {
    std::lock_guard lock(m_mutex);
    m_posts.push_back({window, message, wParam, lParam, dueNs});
    return true;
}

void RecordingUi::SetTimer(WindowHandle window, unsigned id, unsigned ms) {
    std::lock_guard lock(m_mutex);
    m_timers.push_back({window, id, ms});
}

void RecordingUi::KillTimer(WindowHandle window, unsigned id) {
    std::lock_guard lock(m_mutex);
    m_kills.push_back({window, id, 0});
}

void RecordingUi::PumpMessages() {
    {
        std::lock_guard lock(m_mutex);
        ++m_pumps;
    }
    if (onPump)
        onPump();
}

std::vector<RecordingUi::Box> RecordingUi::Boxes() const {
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

std::vector<RecordingUi::Post> RecordingUi::Posts() const {
    std::lock_guard lock(m_mutex);
    return m_posts;
}

std::vector<RecordingUi::Post> RecordingUi::PostsOf(unsigned message) const {
    std::lock_guard lock(m_mutex);
    std::vector<Post> out;
    for (const Post& p : m_posts)
        if (p.message == message)
            out.push_back(p);
    return out;
}

std::vector<RecordingUi::Timer> RecordingUi::Timers() const {
    std::lock_guard lock(m_mutex);
    return m_timers;
}

std::vector<RecordingUi::Timer> RecordingUi::Kills() const {
    std::lock_guard lock(m_mutex);
    return m_kills;
}

int RecordingUi::pumps() const {
    std::lock_guard lock(m_mutex);
    return m_pumps;
}

// Empties the records but leaves answer, mainWindow and the callbacks as the test set them.
void RecordingUi::Clear() {
    std::lock_guard lock(m_mutex);
    m_boxes.clear();
    m_posts.clear();
    m_timers.clear();
    m_kills.clear();
    m_pumps = 0;
}
