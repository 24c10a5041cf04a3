#include "app/window/LibraryTasks.h"

#include "library/LibraryAnalyzer.h"
#include "library/LibraryDatabase.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Progress is shown at most this often: the window is not flooded with repaints.
constexpr auto kPostEvery = std::chrono::milliseconds(100);

int SecondsLeft(std::chrono::steady_clock::time_point start, std::int64_t done,
                std::int64_t total) {
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done <= 0 || spent < 0.5)
        return -1;
    return int(spent / double(done) * double(total - done) + 0.5);
}

} // namespace

LibraryTasks::LibraryTasks(std::string databasePath, QObject* parent)
    : QObject(parent), m_databasePath(std::move(databasePath)) {
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wake, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, &LibraryTasks::TakeTold);
    } else {
        // No eventfd to be had: what was told is looked for ten times a second.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &LibraryTasks::TakeTold);
        poll->start(100);
    }
}

LibraryTasks::~LibraryTasks() {
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    delete m_wakeNotifier;
    if (m_wake >= 0)
        ::close(m_wake);
}

void LibraryTasks::Wake() {
    const std::uint64_t one = 1;
    if (m_wake >= 0)
        (void)!::write(m_wake, &one, sizeof one);
}

// On the owner's thread: what the worker left, taken under the lock it wrote it
// under, so each side sees the other's writes whole.
void LibraryTasks::TakeTold() {
    std::uint64_t count = 0;
    if (m_wake >= 0)
        (void)!::read(m_wake, &count, sizeof count);
    std::optional<LibraryTaskProgress> progress;
    std::optional<Told> ended;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        progress.swap(m_progress);
        ended.swap(m_ended);
    }
    if (progress && !ended)
        emit Progress(*progress);
    if (!ended)
        return;
    m_running = false;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        more = m_scanAll || !m_waiting.empty();
    }
    emit Finished(ended->report, ended->failure);
    if (more && !m_running)
        StartThread();
}

void LibraryTasks::Scan(const std::vector<std::string>& folders) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (folders.empty())
            m_scanAll = true;
        else
            m_waiting.insert(m_waiting.end(), folders.begin(), folders.end());
        m_scanWaiting = true;
    }
    // A measurement running gives way (what it measured is kept, and the next one
    // takes up the rest), so that a song copied in appears at once.
    if (!m_running)
        StartThread();
    // else taken up when the one running ends
}

void LibraryTasks::StartThread() {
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
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = progress;
    }
    Wake();
}

void LibraryTasks::Run() {
    std::vector<std::string> folders;
    bool all = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        folders.swap(m_waiting);
        all = std::exchange(m_scanAll, false);
        m_scanWaiting = false;
    }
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
        if (r.kind == LibraryErrorKind::Cancelled && !m_cancel)
            r = LibraryResult::Ok(); // gave way to a scan
        for (SkippedFile& f : measured.failed)
            report.skipped.push_back(std::move(f));
    }
    report.cancelled = r.kind == LibraryErrorKind::Cancelled;
    const QString failure = r || report.cancelled ? QString() : QString::fromStdString(r.reason);
    // The end is told on the owner's thread, which starts what waits: nothing asked
    // for in between is lost.
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ended = Told{report, failure};
    }
    Wake();
}
