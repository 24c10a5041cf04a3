#pragma once
// A worker thread with its own message loop: a fixed-size queue of thread messages
// (nothing is allocated once the thread runs), InitInstance and ExitInstance around
// the loop, and OnThreadMessage as the message map of the derived class.
//
// A derived class must call EndThread in its own destructor, before any of its
// members go: the loop calls into the derived object until EndThread has joined it.
#include "WaveOut.h"
#include "WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

constexpr UINT WM_QUIT = 0x0012;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

class EngineThread : public ThreadMessageReceiver {
public:
    EngineThread() = default;
    ~EngineThread() override;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Starts the thread and returns once it runs its loop (false if it could not be
    // started or is already running).
    bool CreateThread();
    // Asks the loop to end (WM_QUIT after the messages already queued) and joins it.
    // Nothing of the derived object is touched by the thread afterwards.
    void EndThread();
    bool IsRunning() const;

    // THREAD_PRIORITY_TIME_CRITICAL asks for real-time scheduling, which most users
    // may not have; the thread then gets the highest ordinary priority it is allowed,
    // or keeps its own. Never fails because of the priority: true once applied as far
    // as the system permits, false only when the thread is not running.
    bool SetThreadPriority(int priority);
    // What the thread ended up with: "realtime", "raised" (a lower nice value) or "normal".
    const char* PriorityName() const { return m_priorityName; }

    // Queues a message for the loop; waits only while the queue is full. FALSE once
    // the thread has ended or was never started.
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }
    // Dispatches one message; false for messages without a handler (they are dropped).
    virtual bool OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    static constexpr std::size_t kQueueSize = 4096;

    void Run();
    void ApplyPriority(int priority);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Message m_queue[kQueueSize] = {};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    bool m_started = false;  // the thread has begun (CreateThread waits for it)
    bool m_running = false;  // the loop takes messages
    bool m_quitting = false; // WM_QUIT is queued
    int m_tid = 0;           // the kernel's id of the thread, for its nice value
    const char* m_priorityName = "normal";
    std::thread m_thread;
};
