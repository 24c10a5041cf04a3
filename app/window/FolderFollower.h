#pragma once
// Follows the library folders while the player runs: every folder under them is
// watched with inotify, and a song copied in (its file closed after writing, or moved
// in), deleted or moved away reports its folder. Reports come together a moment after
// the last change, so a copy of a whole album is one rescan. Without inotify (or past
// the system's watch limit) the folders are simply not followed.
#include <QObject>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

class FolderFollower : public QObject {
    Q_OBJECT
public:
    // How long after the last change the folders are reported.
    static constexpr int kSettleMs = 400;

    explicit FolderFollower(QObject* parent = nullptr);
    ~FolderFollower() override;

    // Follows exactly these folders (and every folder under them).
    void SetFolders(const std::vector<std::string>& folders);
    // Folders being watched (each library folder and those under it).
    std::size_t WatchCount() const { return m_paths.size(); }
    bool Available() const { return m_fd >= 0; }

signals:
    // Folders in which songs came or went, outermost first, none inside another.
    void FoldersChanged(const QStringList& folders);

private:
    void WatchTree(const std::string& folder);
    void Unwatch();
    void ReadEvents();
    void Report();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_settle = nullptr;
    std::map<int, std::string> m_paths; // watch descriptor -> folder
    std::set<std::string> m_changed;
};
