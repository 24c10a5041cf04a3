/*
 * Scans music folders and then measures loudness, on one worker thread at a time. Scan queues a
 * request under m_lock and starts the worker if none runs; Run empties the queue, does both phases
 * and posts progress and the end to the owner's thread. There the last handler clears m_running
 * and starts another run for whatever was queued meanwhile. Since m_running is also set by Scan's
 * call of StartThread, Scan belongs on that thread too.
 */
#include "LibraryTasks.h"

#include "LibraryAnalyzer.h"
#include "LibraryDatabase.h"

#include <QFile>
#include <QMetaObject>

namespace {

// Progress is shown at most this often: the window is not flooded with repaints.
constexpr auto kPostEvery = std::chrono::milliseconds(100);

int SecondsLeft(std::chrono::steady_clock::time_point start, std::int64_t done,
                std::int64_t total) {
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // -1 stands for no estimate yet; it also keeps the division below from meeting a zero count.
    if (done <= 0 || spent < 0.5)
        return -1;
    // Average time per item times the items left, rounded: 10 of 40 done in 5 s gives 0.5 * 30 =
    // 15 s.
    return int(spent / double(done) * double(total - done) + 0.5);
}

} // namespace

LibraryTasks::LibraryTasks(std::string databasePath, QObject* parent)
    : QObject(parent), m_databasePath(std::move(databasePath)) {}

LibraryTasks::~LibraryTasks() {
    // The worker uses this object's members, so it is asked to stop and waited for before they go.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LibraryTasks::Scan(const std::vector<std::string>& folders) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (folders.empty())
            m_scanAll = true;
        else
            m_waiting.insert(m_waiting.end(), folders.begin(), folders.end());
        // Set even while a run is under way: the measuring phase polls this flag and stops early
        // for the new scan.
        m_scanWaiting = true;
    }
    // A measurement running gives way (what it measured is kept, and the next one
    // takes up the rest), so that a song copied in appears at once.
    if (!m_running)
        StartThread();
    // else taken up when the one running ends
}

void LibraryTasks::StartThread() {
    // A thread that has finished stays joinable, and assigning to a joinable std::thread
    // terminates the program.
    if (m_thread.joinable())
        m_thread.join();
    m_cancel = false;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

void LibraryTasks::Cancel() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.clear();
        m_scanAll = false;
    }
    m_cancel = true;
}

void LibraryTasks::Post(const LibraryTaskProgress& progress, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastPost < kPostEvery)
        return;
    m_lastPost = now;
    // Called on the worker; the queued call carries a copy of the progress to the thread this
    // object lives in.
    QMetaObject::invokeMethod(
        this, [this, progress] { emit Progress(progress); }, Qt::QueuedConnection);
}

void LibraryTasks::Run() {
    std::vector<std::string> folders;
    bool all = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        folders.swap(m_waiting);
        all = std::exchange(m_scanAll, false);
        // Cleared under the same lock that takes the requests, so a Scan arriving later sets it
        // again for this run's measuring to see.
        m_scanWaiting = false;
    }
    // A request for everything covers the named folders, and an empty list is how it is passed on.
    if (all)
        folders.clear();
    ScanReport report;
    LibraryDatabase db;
    LibraryResult r = db.Open(m_databasePath);
    auto cancelled = [this] { return m_cancel.load(); };
    if (r) {
        const auto start = std::chrono::steady_clock::now();
        LibraryScanner scanner(db);
        r = scanner.Scan(
            folders, report,
            [&](const ScanProgress& p) {
                LibraryTaskProgress shown;
                shown.songs = p.songs;
                shown.done = p.filesDone;
                shown.total = p.filesTotal;
                shown.folder = QFile::decodeName(p.folder.c_str());
                shown.secondsLeft = SecondsLeft(start, p.filesDone, p.filesTotal);
                Post(shown, false);
            },
            cancelled);
    }
    if (r) {
        // The loudness of what came in, at the lowest priority.
        LibraryAnalyzer analyzer(db);
        AnalyzeReport measured;
        const auto start = std::chrono::steady_clock::now();
        r = analyzer.Analyze(
            measured,
            [&](const AnalyzeProgress& p) {
                LibraryTaskProgress shown;
                shown.songs = report.songs;
                shown.done = p.done;
                shown.total = p.total;
                shown.measuring = true;
                shown.secondsLeft = SecondsLeft(start, p.done, p.total);
                Post(shown, false);
            },
            [this] { return m_cancel.load() || m_scanWaiting.load(); });
        // Cancelled without m_cancel can only mean the flag of a waiting scan, which is no
        // cancellation to the user.
        if (r.kind == LibraryErrorKind::Cancelled && !m_cancel)
            r = LibraryResult::Ok(); // gave way to a scan
        for (SkippedFile& f : measured.failed)
            report.skipped.push_back(std::move(f));
    }
    report.cancelled = r.kind == LibraryErrorKind::Cancelled;
    const QString failure = r || report.cancelled ? QString() : QString::fromStdString(r.reason);
    // The end is told on the owner's thread, which starts what waits: nothing asked
    // for in between is lost.
    QMetaObject::invokeMethod(
        this,
        [this, report, failure] {
            m_running = false;
            bool more = false;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                more = m_scanAll || !m_waiting.empty();
            }
            emit Finished(report, failure);
            // A slot of Finished may have called Scan and started the thread already, hence the
            // second look at m_running.
            if (more && !m_running)
                StartThread();
        },
        Qt::QueuedConnection);
}
