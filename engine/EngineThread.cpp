/*
 * Runs one worker thread that takes messages in order from a fixed ring and hands block reports to
 * OnBlockPlayed. CreateThread returns once the loop is up, PostBlockPlayed adds reports, and
 * EndThread queues a Quit behind them and joins, so reports already queued are still handled. One
 * mutex guards the ring and the state flags, and one condition variable serves every kind of
 * waiter, hence notify_all throughout.
 */
#include "engine/EngineThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

EngineThread::~EngineThread() {
    // A derived class has ended the thread already; this only covers one that never
    // dispatches anything.
    EndThread();
}

bool EngineThread::CreateThread() {
    std::unique_lock lock(m_mutex);
    if (m_thread.joinable())
        return false;
    m_head = m_count = 0;
    m_quitting = false;
    m_running = false;
    m_started = false;
    m_thread = std::thread([this] { Run(); });
    // Waiting releases the mutex, which Run needs to set m_tid and the flags; on return the thread
    // can take posts and priority changes.
    m_changed.wait(lock, [this] { return m_started; });
    return true;
}

void EngineThread::EndThread() {
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable())
            return;
        if (Enqueue(lock, Quit{})) {
            m_quitting = true;
            m_changed.notify_all();
        }
    }
    // Joined with the mutex free, because Run locks it to take messages and to clear m_running.
    m_thread.join();
    std::lock_guard lock(m_mutex);
    m_thread = std::thread();
}

bool EngineThread::IsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool EngineThread::Enqueue(std::unique_lock<std::mutex>& lock, const Message& message) {
    // A full ring makes the caller wait for a free slot; the loop's end also wakes it, and the
    // post is then refused.
    m_changed.wait(lock, [this] { return m_count < kQueueSize || !m_running; });
    if (!m_running || m_quitting)
        return false;
    // The free slot wraps round: in a ring of 8 with head 6 and count 3, it is slot 1.
    m_queue[(m_head + m_count) % kQueueSize] = message;
    ++m_count;
    return true;
}

bool EngineThread::PostBlockPlayed(const BlockPlayed& report) {
    {
        std::unique_lock lock(m_mutex);
        if (!Enqueue(lock, report))
            return false;
    }
    // After the unlock: a loop woken while the lock is still held would only block on it
    // again, two more context switches for every played block.
    m_changed.notify_all();
    return true;
}

bool EngineThread::SetThreadPriority(Priority priority) {
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return false;
    ApplyPriority(priority);
    return true;
}

void EngineThread::ApplyPriority(Priority priority) {
    const pthread_t handle = m_thread.native_handle();
    if (priority == Priority::TimeCritical) {
        // Real-time round-robin at the level RLIMIT_RTPRIO grants without privileges.
        int top = sched_get_priority_max(SCHED_RR);
        rlimit rt{};
        if (getrlimit(RLIMIT_RTPRIO, &rt) == 0 && rt.rlim_cur != RLIM_INFINITY &&
            int(rt.rlim_cur) < top)
            top = int(rt.rlim_cur);
        sched_param param{};
        param.sched_priority = top;
        // A limit of 0 leaves top at 0, so real-time is skipped and the nice value below is used.
        if (top > 0 && pthread_setschedparam(handle, SCHED_RR, &param) == 0) {
            m_priorityName = "realtime";
            return;
        }
    } else {
        sched_param param{};
        pthread_setschedparam(handle, SCHED_OTHER, &param);
    }
    // Ordinary scheduling: the lowest nice value the system lets us set.
    int nice = priority == Priority::Normal ? 0 : -20;
    // Climbs from -20 until a value is accepted; if none is, nice reaches 0 and the next call sets
    // that.
    while (nice < 0 && setpriority(PRIO_PROCESS, id_t(m_tid), nice) != 0)
        ++nice;
    if (nice == 0)
        setpriority(PRIO_PROCESS, id_t(m_tid), 0);
    m_priorityName = nice < 0 ? "raised" : "normal";
}

void EngineThread::Run() {
    pthread_setname_np(pthread_self(), "engine");
    {
        std::lock_guard lock(m_mutex);
        m_tid = int(::syscall(SYS_gettid));
        m_running = true;
        m_started = true;
    }
    m_changed.notify_all();
    for (;;) {
        Message message;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_count > 0; });
            message = m_queue[m_head];
            m_head = (m_head + 1) % kQueueSize;
            --m_count;
        }
        m_changed.notify_all();
        const auto* played = std::get_if<BlockPlayed>(&message);
        if (!played)
            break; // Quit
        // Called without the mutex, so others can post while the handler runs.
        OnBlockPlayed(*played);
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_changed.notify_all();
}
