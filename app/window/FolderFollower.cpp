/*
 * Turns inotify events under a set of folders into one grouped signal. SetFolders drops the old
 * watches and has WatchTree put new ones on the folders it can reach; m_paths then maps
 * descriptors back to paths. The notifier runs ReadEvents when data waits, which gathers folders
 * in m_changed and restarts the settle timer, whose end runs Report. If inotify cannot start, m_fd
 * stays negative and SetFolders does nothing.
 */
#include "app/window/FolderFollower.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Written and closed, moved in or out, deleted; a folder made or gone. A file being
// copied is seen once it is closed, never half written.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                  IN_CREATE | IN_DELETE_SELF | IN_ONLYDIR;

bool Hidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// The slash test keeps siblings apart: /music/Rock2 starts with /music/Rock but is not under it. A
// folder is not under itself either.
bool IsUnder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

FolderFollower::FolderFollower(QObject* parent) : QObject(parent) {
    // Non-blocking, so that the loop in ReadEvents ends once the queue is drained instead of
    // hanging the event loop.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderFollower::ReadEvents);
    }
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &FolderFollower::Report);
}

FolderFollower::~FolderFollower() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderFollower::Unwatch() {
    for (const auto& [wd, path] : m_paths)
        ::inotify_rm_watch(m_fd, wd);
    m_paths.clear();
}

void FolderFollower::SetFolders(const std::vector<std::string>& folders) {
    if (m_fd < 0)
        return;
    Unwatch();
    for (const std::string& f : folders)
        WatchTree(f);
}

void FolderFollower::WatchTree(const std::string& folder) {
    // Watched before it is listed: a subfolder made meanwhile then still raises an event.
    const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kEvents);
    if (wd < 0)
        return; // gone, unreadable, or past the watch limit: not followed
    m_paths[wd] = folder;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // As the scanner: hidden folders hold no songs. Links are not followed.
        if (!Hidden(name) && it->is_directory(ec) && !it->is_symlink(ec))
            WatchTree(it->path().string());
    }
}

void FolderFollower::ReadEvents() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Tested before the lookup, since an overflow event carries descriptor -1 and would be
            // skipped as unknown.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every folder is read again.
                for (const auto& [wd, path] : m_paths)
                    m_changed.insert(path);
                continue;
            }
            // Events still queued for a watch that Unwatch removed find no entry here and are
            // passed over.
            const auto known = m_paths.find(event->wd);
            if (known == m_paths.end())
                continue;
            // IN_IGNORED is the last event of a watch, so the entry is dropped there and not at
            // IN_DELETE_SELF, which comes before it.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF)) {
                if (event->mask & IN_IGNORED)
                    m_paths.erase(known);
                continue;
            }
            const std::string name = event->len ? std::string(event->name) : std::string();
            if (Hidden(name))
                continue;
            const std::string folder = known->second;
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR))
                WatchTree(folder + "/" + name); // a folder copied in: followed from now
            m_changed.insert(folder);
        }
    }
    // Starting a running timer restarts it: changes at 0 and 300 ms give one report at 700 ms.
    if (!m_changed.empty())
        m_settle->start();
}

void FolderFollower::Report() {
    QStringList folders;
    std::string outer;
    for (const std::string& f : m_changed) { // sorted: a folder comes before those in it
        if (!outer.empty() && (f == outer || IsUnder(f, outer)))
            continue;
        outer = f;
        folders.push_back(QString::fromStdString(f));
    }
    // Emptied before the signal, so a change noted while a slot runs is kept for the next report.
    m_changed.clear();
    if (!folders.isEmpty())
        emit FoldersChanged(folders);
}
