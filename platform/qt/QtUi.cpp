#include "platform/qt/QtUi.h"

#include "platform/qt/DialogOwner.h"
#include "platform/qt/FrameBeat.h"

#include "platform/qt/WindowMessageEvent.h"
#include "platform/qt/WindowTimer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QWidget* WidgetOf(WindowHandle window) {
    QObject* object = ObjectOf(window);
    return object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

} // namespace

QtUi::QtUi() {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this,
                [this] { DeliverMainWindowPosts(true); });
        m_paceTimer = new QTimer(this);
        m_paceTimer->setSingleShot(true);
        m_paceTimer->setTimerType(Qt::PreciseTimer);
        connect(m_paceTimer, &QTimer::timeout, this, [this] { DeliverMainWindowPosts(false); });
    }
}

QtUi::~QtUi() {
    for (auto& [key, timer] : m_timers)
        delete timer;
    delete m_wakeNotifier;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void QtUi::SetMainWindow(WindowHandle window) {
    std::lock_guard lock(m_postLock);
    m_postHead = m_postCount = m_eventsWaiting = 0;
    m_mainGuard = ObjectOf(window);
    m_mainWindow.store(window, std::memory_order_release);
}

void QtUi::SetStateMessage(unsigned message) {
    std::lock_guard lock(m_postLock);
    m_stateMessage = message;
}

bool QtUi::DropOldestState() {
    if (!m_stateMessage)
        return false;
    for (std::size_t i = 0; i < m_postCount; ++i) {
        if (m_posts[(m_postHead + i) % kPostRing].message != m_stateMessage)
            continue;
        // The later entries move up one place, in order.
        for (std::size_t j = i; j + 1 < m_postCount; ++j)
            m_posts[(m_postHead + j) % kPostRing] = m_posts[(m_postHead + j + 1) % kPostRing];
        --m_postCount;
        return true;
    }
    return false;
}

bool QtUi::PostToMainWindow(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                            std::int64_t dueNs) {
    bool wake = false;
    {
        std::lock_guard lock(m_postLock);
        if (m_postCount == kPostRing) {
            Post& newest = m_posts[(m_postHead + m_postCount - 1) % kPostRing];
            if (message == m_stateMessage && newest.message == message) {
                // The newest state replaces the one that would have come just before it.
                newest = {message, wParam, lParam, dueNs};
                return true;
            }
            // Otherwise the oldest state waiting gives up its place; a ring holding only
            // events (the engine never posts that many) leaves the post to Qt's queue.
            if (!DropOldestState())
                return false;
        }
        m_posts[(m_postHead + m_postCount) % kPostRing] = {message, wParam, lParam, dueNs};
        ++m_postCount;
        if (message != m_stateMessage)
            ++m_eventsWaiting;
        wake = !m_wakePending && !(m_pacing && message == m_stateMessage);
        m_wakePending = m_wakePending || wake;
    }
    if (wake) {
        m_wakes.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t one = 1;
        // The counter cannot overflow from one write per empty ring; nothing to check.
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    return true;
}

std::int64_t QtUi::DueLimit() const {
    // A window timer that ticks in this frame goes between the states due before it
    // and those due after it, as the two would have come at their times.
    const std::int64_t now = FrameBeat::NowNs();
    std::int64_t limit = now;
    for (const auto& [key, timer] : m_timers)
        if (timer->Running() && timer->DueNs() <= now)
            limit = std::min<std::int64_t>(limit, timer->DueNs());
    return limit;
}

bool QtUi::DeliverDue(std::int64_t limit, bool drained) {
    const std::int64_t now = FrameBeat::NowNs();
    // One entry at a time, so that a handler (which may post again, or pump) never
    // runs with the lock held.
    for (;;) {
        Post post{};
        {
            std::lock_guard lock(m_postLock);
            const bool empty = m_postCount == 0;
            // A state not yet due holds back the rest, unless an event waits behind it.
            const Post& head = m_posts[m_postHead];
            const bool held = !empty && m_eventsWaiting == 0 && head.dueNs > limit &&
                              head.dueNs <= now + kLongestDue;
            if (empty || held) {
                // Held states need no further wake; an event after them does.
                m_wakePending = m_wakePending && !empty && !drained;
                return held;
            }
            post = head;
            m_postHead = (m_postHead + 1) % kPostRing;
            --m_postCount;
            if (post.message == m_stateMessage)
                m_statesBrought = true;
            else
                --m_eventsWaiting;
        }
        if (m_mainGuard)
            SendWindowMessage(m_mainGuard, post.message, post.wParam, post.lParam);
    }
}

void QtUi::DeliverMainWindowPosts(bool woken) {
    // Paced, the counter is read only when a post wrote it: states alone never do, and
    // a read that finds nothing is a system call every frame. One written after this
    // look wakes the notifier, which always reads.
    bool drain = woken;
    if (!drain) {
        std::lock_guard lock(m_postLock);
        drain = m_wakePending;
    }
    if (drain) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    }
    const bool held = DeliverDue(DueLimit(), drain);
    bool pacing = false;
    {
        std::lock_guard lock(m_postLock);
        // States that came in this frame bring the next one's by the timer: a song
        // playing wakes the window once a frame, not once a block. The device reports
        // a period at a time, so a frame may bring none; the pace goes on through a
        // few such frames before a state wakes again.
        const bool states = m_statesBrought || held;
        m_statesBrought = false;
        m_quietPaces = states ? 0 : m_quietPaces + 1;
        m_pacing = states || (m_pacing && m_quietPaces < kQuietPaces);
        pacing = m_pacing;
    }
    if (!pacing)
        return;
    if (m_statePaceMs > 0) {
        m_paceTimer->start(m_statePaceMs);
        return;
    }
    // On the beat, where the repaints that the states ask for fall too.
    const QWidget* main = WidgetOf(m_mainWindow.load(std::memory_order_acquire));
    FrameBeat::Schedule(
        this, [this] { DeliverMainWindowPosts(false); },
        main ? main->screen() : QGuiApplication::primaryScreen());
}

bool QtUi::StatesPaced() {
    std::lock_guard lock(m_postLock);
    return m_pacing;
}

int QtUi::QuietPaces() {
    std::lock_guard lock(m_postLock);
    return m_quietPaces;
}

int QtUi::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                     unsigned type) {
    // A box without an owner belongs to the main window, once there is one: over it
    // and above it, never hidden behind a window kept on top.
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, WidgetOf(owner ? owner : MainWindow()));
    KeepAboveOwner(&box);
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

int QtUi::AppMessageBox(const std::string& text) {
    // Every message of the player carries its window's title; the program's name
    // stands in only before there is a window.
    const QWidget* main = WidgetOf(MainWindow());
    const std::string caption = main && !main->windowTitle().isEmpty()
                                    ? main->windowTitle().toStdString()
                                    : ApplicationName();
    return MessageBox(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

bool QtUi::PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    return PostMessageAt(window, message, wParam, lParam, 0);
}

bool QtUi::PostMessageAt(WindowHandle window, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam, std::int64_t dueNs) {
    QObject* target = ObjectOf(window);
    if (!target)
        return false;
    if (m_wakeFd >= 0 && window == MainWindow() && std::this_thread::get_id() != m_uiThread &&
        PostToMainWindow(message, wParam, lParam, dueNs))
        return true;
    QCoreApplication::postEvent(target, new WindowMessageEvent(message, wParam, lParam));
    return true;
}

void QtUi::SetTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
    QObject* target = ObjectOf(window);
    if (!target)
        return;
    WindowTimer*& timer = m_timers[{target, id}];
    if (!timer) {
        timer = new WindowTimer(target, id);
        timer->SetAroundTick([this] { DeliverDue(DueLimit(), false); });
        QObject::connect(target, &QObject::destroyed, this,
                         [this, target] { ForgetWindow(target); });
    }
    timer->Start(milliseconds);
}

void QtUi::KillTimer(WindowHandle window, unsigned id) {
    auto it = m_timers.find({ObjectOf(window), id});
    if (it == m_timers.end())
        return;
    // Often called from the timer's own tick: let Qt delete it once the tick is over.
    it->second->Stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

void QtUi::ForgetWindow(QObject* window) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->first.first == window) {
            delete it->second;
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void QtUi::PumpMessages() {
    QCoreApplication::processEvents();
}
