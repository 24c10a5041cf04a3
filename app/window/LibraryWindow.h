#pragma once
// The Library window: a search field with the focus, the songs that match as you
// type (a page at a time from the database), the library folders with Add and
// Remove, and the background scan's progress with Cancel. Enter or a double click
// asks for the song to be played, levelled to the loudness target when that is on;
// the player's window plays it. While the program runs the folders are followed, and
// the songs that come or go are read in the background, with the window shown or not.
#include "library/LibraryDatabase.h"

#include <QWidget>

#include <memory>
#include <string>

class FolderFollower;
class LibrarySongModel;
class LibraryTasks;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSettings;
class QTableView;
class QTimer;
struct LibraryTaskProgress;
struct ScanReport;

class LibraryWindow : public QWidget {
    Q_OBJECT
public:
    // Opens the library at databasePath; settings (may be null) keeps the window's
    // place and size.
    LibraryWindow(std::string databasePath, QSettings* settings, QWidget* parent = nullptr);
    ~LibraryWindow() override;

    // Shows the window (raised, the search field focused and its words selected).
    void ShowAndSearch();
    bool IsOpen() const { return m_db.IsOpen(); }
    const LibraryDatabase& Database() const { return m_db; }
    LibrarySongModel& Songs() { return *m_model; }
    LibraryTasks& Tasks() { return *m_tasks; }
    FolderFollower& Follower() { return *m_follower; }
    QLineEdit& SearchField() { return *m_search; }
    QTableView& Table() { return *m_table; }

    // Adds a folder and scans it; false with the reason shown when it cannot be.
    bool AddFolder(const QString& folder);
    bool RemoveFolder(const QString& folder);
    // Plays the song on row (the current one when -1).
    void PlayRow(int row = -1);
    // The gain a song is played with (LibraryLevelling's).
    double LevelGainDb(const LibrarySong& song) const;
    void SetLevelling(bool on);
    // The player plays path in this key now: kept as the song's last key when it is
    // the song this window last asked to be played.
    void KeyUsed(const QString& path, int semitones);

signals:
    // Play this song now: the file (or zip) and the gain to open it with.
    void PlayRequested(const QString& path, double levelGainDb);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildControls();
    void ShowFolders();
    void ShowProgress(const LibraryTaskProgress& progress);
    void TaskFinished(const ScanReport& report, const QString& failure);
    void ChooseFolderToAdd();
    void RemoveChosenFolder();
    void SaveGeometry();
    void ShowCount();

    LibraryDatabase m_db;
    std::string m_databasePath;
    QSettings* m_settings = nullptr;
    LibrarySongModel* m_model = nullptr;
    LibraryTasks* m_tasks = nullptr;
    FolderFollower* m_follower = nullptr;
    QLineEdit* m_search = nullptr;
    QTableView* m_table = nullptr;
    QListWidget* m_folders = nullptr;
    QPushButton* m_addFolder = nullptr;
    QPushButton* m_removeFolder = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_skippedLabel = nullptr;
    QListWidget* m_skipped = nullptr;
    QCheckBox* m_level = nullptr;
    QTimer* m_refresh = nullptr;
    bool m_geometryRestored = false;
    std::int64_t m_playingId = 0; // the song last asked to be played
    QString m_playingPath;
};
