#pragma once
// The user-interface services of the player, on Qt: message boxes, posted window
// messages (WindowMessageEvent) and window timers that deliver WM_TIMER on the
// screen's beat (WindowTimer).
#include "platform/qt/UiServices.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class QSocketNotifier;
class QTimer;
class WindowTimer;

class QtUi final : public QObject, public UiServices {
public:
    QtUi();
    ~QtUi() override;

    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   unsigned type) override;
    int AppMessageBox(const std::string& text) override;
    // Thread-safe; the window must stay alive until the message is handled or the
    // window is destroyed (Qt drops events of a destroyed object). Messages from
    // another thread to the main window (the engine's reports, one per played block)
    // go through a preallocated ring and an eventfd, so the poster never allocates.
    bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    // A state for the main window waits in the ring until the first delivery at or
    // after dueNs; an event posted after it takes it along at once. A due further
    // off than kLongestDue counts as now.
    bool PostMessageAt(WindowHandle window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::int64_t dueNs) override;
    // Call on the window's thread. Each tick sends WM_TIMER with wParam = id; a timer
    // ends with its window.
    void SetTimer(WindowHandle window, unsigned id, unsigned milliseconds) override;
    void KillTimer(WindowHandle window, unsigned id) override;
    void PumpMessages() override;
    WindowHandle MainWindow() override { return m_mainWindow.load(std::memory_order_acquire); }

    // Call on the user-interface thread. Messages still waiting for the previous
    // main window are dropped.
    void SetMainWindow(WindowHandle window);
    // Posts of message to the main window carry a state (the engine's position), not
    // an event: when the ring is full the newest may take the place of one still
    // waiting, so that every other post keeps its place and its order and the poster
    // still allocates nothing. While states flow they are delivered at the screen's
    // pace, a frame's worth at a time, instead of waking the window for each one;
    // every other message still wakes it at once. A state posted with a due time
    // (PostMessageAt) comes in the first frame at or after it, and a window timer's
    // tick in that frame goes between the states due before it and after it. 0: none.
    void SetStateMessage(unsigned message);
    // The pace of states in milliseconds, for tests; 0 (the default): the beat of the
    // main window's screen.
    void SetStatePace(int milliseconds) { m_statePaceMs = milliseconds; }
    // Times the main window's thread was woken for its posts, for tests.
    unsigned long WakeCount() const { return m_wakes.load(std::memory_order_relaxed); }
    // States are being brought by the pace, not by wakes.
    bool StatesPaced();
    // Paces in a row that brought no state, for tests.
    int QuietPaces();
    // Number of timers running, for tests.
    std::size_t TimerCount() const { return m_timers.size(); }

private:
    using Key = std::pair<QObject*, unsigned>;
    void ForgetWindow(QObject* window);
    bool PostToMainWindow(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                          std::int64_t dueNs);
    // With the lock held and the ring full: frees the oldest waiting state's place.
    bool DropOldestState();
    // woken: called for the wake counter's notifier, which must always drain it.
    void DeliverMainWindowPosts(bool woken);
    // Hands over the posts in order up to the first state due after limit (steady
    // clock, ns); true when one is held. drained: the wake counter was just read.
    bool DeliverDue(std::int64_t limit, bool drained);
    // Now, or the due time of a window timer that ticks in this frame, if earlier.
    std::int64_t DueLimit() const;

    struct Post {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::int64_t dueNs; // 0: at once
    };
    static constexpr std::size_t kPostRing = 1024;
    static constexpr std::int64_t kLongestDue = 500'000'000;

    std::atomic<WindowHandle> m_mainWindow{nullptr};
    QPointer<QObject> m_mainGuard; // cleared by Qt if the main window goes away
    std::map<Key, WindowTimer*> m_timers;

    // The main window's ring: written by any thread, read by this object's thread.
    // The lock is only ever held to copy one entry in or out.
    std::mutex m_postLock;
    Post m_posts[kPostRing] = {};
    std::size_t m_postHead = 0;
    std::size_t m_postCount = 0;
    unsigned m_stateMessage = 0;
    std::size_t m_eventsWaiting = 0; // posts in the ring that are not states
    bool m_wakePending = false;      // the eventfd was written and the ring not yet emptied
    bool m_pacing = false;           // the beat (or the set pace) will deliver; states need no wake
    int m_quietPaces = 0;            // paces in a row that brought no state
    bool m_statesBrought = false;    // a state was handed over since the last pace
    static constexpr int kQuietPaces = 6;
    std::thread::id m_uiThread = std::this_thread::get_id();
    int m_wakeFd = -1;
    QSocketNotifier* m_wakeNotifier = nullptr;
    QTimer* m_paceTimer = nullptr;
    int m_statePaceMs = 0;
    std::atomic<unsigned long> m_wakes{0};
};
