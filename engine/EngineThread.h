#pragma once
// A worker thread with its own loop over a fixed-size queue of typed messages
// (nothing is allocated once the thread runs). Today the only message from outside
// is a device's BlockPlayed report, handed to OnBlockPlayed of the derived class in
// the order posted.
//
// A derived class must call EndThread in its own destructor, before any of its
// members go: the loop calls into the derived object until EndThread has joined it.
#include "platform/audio/BlockPlayedSink.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <variant>

class EngineThread : public BlockPlayedSink {
public:
    // What SetThreadPriority asks for. (The design's THREAD_PRIORITY_HIGHEST and
    // THREAD_PRIORITY_TIME_CRITICAL.)
    enum class Priority { Normal, Highest, TimeCritical };

    EngineThread() = default;
    ~EngineThread() override;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Starts the thread and returns once it runs its loop (false if it could not be
    // started or is already running).
    bool CreateThread();
    // Asks the loop to end (after the messages already queued) and joins it. Nothing
    // of the derived object is touched by the thread afterwards.
    void EndThread();
    bool IsRunning() const;

    // TimeCritical asks for real-time scheduling, which most users may not have; the
    // thread then gets the highest ordinary priority it is allowed, or keeps its own.
    // Never fails because of the priority: true once applied as far as the system
    // permits, false only when the thread is not running.
    bool SetThreadPriority(Priority priority);
    // What the thread ended up with: "realtime", "raised" (a lower nice value) or "normal".
    const char* PriorityName() const { return m_priorityName; }

    // Queues the report for the loop; waits only while the queue is full. False once
    // the thread has ended or was never started.
    bool PostBlockPlayed(const BlockPlayed& report) override;

protected:
    // One report, on the thread, in the order posted.
    virtual void OnBlockPlayed(const BlockPlayed& report) = 0;

private:
    struct Quit {}; // ends the loop; queued by EndThread behind everything posted
    using Message = std::variant<BlockPlayed, Quit>;
    static constexpr std::size_t kQueueSize = 4096;

    // Waits for room, queues; false when the loop takes no more. m_mutex held by lock.
    bool Enqueue(std::unique_lock<std::mutex>& lock, const Message& message);
    void Run();
    void ApplyPriority(Priority priority);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Message m_queue[kQueueSize] = {};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    bool m_started = false;  // the thread has begun (CreateThread waits for it)
    bool m_running = false;  // the loop takes messages
    bool m_quitting = false; // Quit is queued
    int m_tid = 0;           // the kernel's id of the thread, for its nice value
    const char* m_priorityName = "normal";
    std::thread m_thread;
};
