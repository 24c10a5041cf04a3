#pragma once
// The library's background work for the window: scans (of every folder, or of the
// folders the follower names) and then the loudness of the songs that have none, on
// a thread of their own with their own database connection. Progress and the end
// come back on the owner's thread as signals. Scans asked for while one runs are
// done after it; Cancel stops what runs and drops what waits.
#include "library/LibraryScanner.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct LibraryTaskProgress {
    std::int64_t songs = 0; // songs found so far in this scan
    std::int64_t done = 0;  // files (or songs measured) so far
    std::int64_t total = 0; // of how many
    QString folder;         // the folder being read; empty while measuring
    int secondsLeft = -1;   // -1 while not yet known
    bool measuring = false; // the loudness, after the scan
};

class QSocketNotifier;

class LibraryTasks : public QObject {
    Q_OBJECT
public:
    explicit LibraryTasks(std::string databasePath, QObject* parent = nullptr);
    ~LibraryTasks() override;

    // Scans folders (every library folder when empty), then measures the loudness.
    void Scan(const std::vector<std::string>& folders = {});
    void Cancel();
    bool Running() const { return m_running; }

signals:
    void Progress(const LibraryTaskProgress& progress);
    // One task is over: what it found, the files it had to skip, whether it was
    // cancelled, and a failure of the database (empty when none).
    void Finished(const ScanReport& report, const QString& failure);

private:
    struct Told {
        ScanReport report;
        QString failure;
    };
    void StartThread();
    void Run();
    void Wake();
    void TakeTold();
    void Post(const LibraryTaskProgress& progress, bool force);

    std::string m_databasePath;
    std::thread m_thread;
    std::mutex m_lock; // m_waiting, m_scanAll, m_progress, m_ended
    std::vector<std::string> m_waiting;
    bool m_scanAll = false;
    bool m_running = false; // the owner's thread's view
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_scanWaiting{false};
    std::chrono::steady_clock::time_point m_lastPost;
    // What the worker tells, left under m_lock; an eventfd wakes the owner's thread.
    std::optional<LibraryTaskProgress> m_progress;
    std::optional<Told> m_ended;
    int m_wake = -1;
    QSocketNotifier* m_wakeNotifier = nullptr;
};
