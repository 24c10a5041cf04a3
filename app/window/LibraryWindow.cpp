/*
 * Lets the user search the song library, play from it and manage its folders. Typed words reach
 * the model after a short pause; Enter or a double click ends in PlayRow, which emits the path and
 * gain for the player. Folder changes, whether made here or reported by the follower, become scans
 * in LibraryTasks, whose signals bring progress and results back to this thread. The window reads
 * through its own connection, m_db, while the scans use another, so the model must be refreshed to
 * show what they wrote. The status line is shared: ShowCount leaves it alone while a task runs.
 */
#include "app/window/LibraryWindow.h"

#include "app/window/FolderFollower.h"
#include "app/window/LibrarySongModel.h"
#include "app/window/LibraryTasks.h"
#include "app/window/SkinStyle.h"
#include "library/LibraryLevelling.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kGeometryKey = "LibraryWindow/Geometry";

// Paths are bytes in the database and QString in the window. Local and Shown convert between the
// two at that border.
std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString Shown(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Shows the two largest units: 3725 seconds gives 1 h 2 min, 125 gives 2 min 5 s. A negative value
// means not yet known and gives an empty string, which ShowProgress leaves out.
QString TimeLeft(int seconds) {
    if (seconds < 0)
        return QString();
    if (seconds >= 3600)
        return LibraryWindow::tr("%1 h %2 min left").arg(seconds / 3600).arg(seconds / 60 % 60);
    if (seconds >= 60)
        return LibraryWindow::tr("%1 min %2 s left").arg(seconds / 60).arg(seconds % 60);
    return LibraryWindow::tr("%1 s left").arg(seconds);
}

} // namespace

LibraryWindow::LibraryWindow(std::string databasePath, QSettings* settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_databasePath(std::move(databasePath)), m_settings(settings) {
    setWindowTitle(tr("Library"));
    setPalette(SkinStyle::SkinPalette());
    setAutoFillBackground(true);
    // Opened before the model is made and the controls are built, as both read from m_db. The
    // result is looked at later, once m_status exists to show a failure.
    const LibraryResult opened = m_db.Open(m_databasePath);
    m_model = new LibrarySongModel(m_db, this);
    m_tasks = new LibraryTasks(m_databasePath, this);
    m_follower = new FolderFollower(this);
    BuildControls();
    if (!opened) {
        m_status->setText(tr("The library cannot be opened: %1").arg(Shown(opened.reason)));
        // Without a database the window still shows, but the return below leaves the tasks and the
        // follower unconnected and no scan started. The remove button is already disabled, since
        // no folder is chosen.
        for (QWidget* w : std::initializer_list<QWidget*>{m_search, m_addFolder, m_scan, m_level})
            w->setEnabled(false);
        return;
    }
    connect(m_tasks, &LibraryTasks::Progress, this, &LibraryWindow::ShowProgress);
    connect(m_tasks, &LibraryTasks::Finished, this, &LibraryWindow::TaskFinished);
    connect(m_follower, &FolderFollower::FoldersChanged, this, [this](const QStringList& folders) {
        std::vector<std::string> local;
        for (const QString& f : folders)
            local.push_back(Local(f));
        m_tasks->Scan(local);
    });
    // The signals are connected by now, so nothing the first scan reports is missed.
    ShowFolders();
    m_follower->SetFolders(m_db.Folders());
    ShowCount();
    // What changed while the player was not running is read now, in the background,
    // and the loudness measured of the songs that have none.
    if (!m_db.Folders().empty())
        m_tasks->Scan();
}

LibraryWindow::~LibraryWindow() {
    SaveGeometry();
    // The work stops (between two files or two blocks) before the window's parts go.
    m_tasks->Cancel();
    // The destructor of LibraryTasks joins its thread, so this waits until the worker has ended.
    // Cancel comes first to keep that wait short. Deleting the child here also takes it out of the
    // window's children, so it is not deleted twice.
    delete m_tasks;
}

void LibraryWindow::BuildControls() {
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search artist, title, disc or file name"));
    m_search->setClearButtonEnabled(true);
    // The search field and the table share one filter, so Enter and Escape do the same in both.
    m_search->installEventFilter(this);

    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setDragEnabled(true);
    m_table->setDragDropMode(QAbstractItemView::DragOnly);
    m_table->setDefaultDropAction(Qt::CopyAction);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Every row as high as one line: the table never measures 200,000 rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(true);
    // Must come before setSortingEnabled, which sorts at once by the column indicated. With -1 the
    // model gets its Rank order, which it already has, and reads nothing again.
    header->setSortIndicator(-1, Qt::AscendingOrder); // the search's order until chosen
    m_table->setSortingEnabled(true);
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    header->resizeSection(LibrarySongModel::Artist, 16 * em);
    header->resizeSection(LibrarySongModel::Title, 20 * em);
    // The narrow columns as wide as their titles or their widest text.
    header->resizeSection(LibrarySongModel::Disc, std::max(8 * em, header->sectionSizeHint(2)));
    for (int column : {int(LibrarySongModel::Duration), int(LibrarySongModel::Graphics)})
        header->resizeSection(column, std::max(4 * em, header->sectionSizeHint(column) + em));
    // The last column takes whatever width the others leave.
    header->setSectionResizeMode(LibrarySongModel::LastKey, QHeaderView::Stretch);
    m_table->installEventFilter(this);
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { PlayRow(index.row()); });

    m_folders = new QListWidget(this);
    m_folders->setMaximumHeight(5 * (fontMetrics().height() + 4));
    m_addFolder = new QPushButton(tr("&Add Folder..."), this);
    m_removeFolder = new QPushButton(tr("&Remove Folder"), this);
    m_removeFolder->setEnabled(false);
    m_scan = new QPushButton(tr("&Scan Now"), this);
    m_level = new QCheckBox(tr("&Level loudness"), this);
    // Set before toggled is connected below, so showing the stored setting does not write it back.
    m_level->setChecked(LibraryLevelling::On(m_db));
    m_level->setToolTip(tr("Plays every library song at the same loudness (%1 LUFS)")
                            .arg(LibraryLevelling::TargetLufs(m_db)));
    connect(m_addFolder, &QPushButton::clicked, this, &LibraryWindow::ChooseFolderToAdd);
    connect(m_removeFolder, &QPushButton::clicked, this, &LibraryWindow::RemoveChosenFolder);
    connect(m_scan, &QPushButton::clicked, this, [this] { m_tasks->Scan(); });
    // The row is -1 when the list is cleared or nothing is chosen, which disables the button.
    connect(m_folders, &QListWidget::currentRowChanged, this,
            [this](int row) { m_removeFolder->setEnabled(row >= 0); });
    connect(m_level, &QCheckBox::toggled, this, &LibraryWindow::SetLevelling);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(fontMetrics().height());
    m_progress->hide();
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_tasks->Cancel();
        m_status->setText(tr("Cancelling..."));
    });
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_skippedLabel = new QLabel(this);
    m_skippedLabel->hide();
    m_skipped = new QListWidget(this);
    m_skipped->setMaximumHeight(4 * (fontMetrics().height() + 4));
    m_skipped->hide();

    // From top to bottom: search, table, status with progress, skipped files, folders with their
    // buttons. The table has the stretch, so it takes the extra height when the window grows.
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_addFolder);
    buttons->addWidget(m_removeFolder);
    buttons->addWidget(m_scan);
    buttons->addStretch();
    buttons->addWidget(m_level);
    auto* folders = new QHBoxLayout;
    folders->addWidget(m_folders, 1);
    folders->addLayout(buttons);
    auto* progress = new QHBoxLayout;
    progress->addWidget(m_status, 1);
    progress->addWidget(m_progress, 1);
    progress->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_table, 1);
    layout->addLayout(progress);
    layout->addWidget(m_skippedLabel);
    layout->addWidget(m_skipped);
    layout->addLayout(folders);

    // Searching as the words are typed, a moment after the last key.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(60);
    // Each change restarts the timer, so keys pressed 40 ms apart cause one search, 60 ms after
    // the last. The empty qOverload picks the start that takes no argument and so keeps the
    // interval set above.
    connect(m_search, &QLineEdit::textChanged, m_refresh, qOverload<>(&QTimer::start));
    connect(m_refresh, &QTimer::timeout, this, [this] {
        m_model->SetWords(m_search->text());
        // The reset has cleared the selection; choosing the first row lets Enter play the top
        // match straight from the search field.
        if (m_model->rowCount() > 0)
            m_table->selectRow(0);
        ShowCount();
    });
    setTabOrder(m_search, m_table);
    resize(64 * em, 36 * em);
}

void LibraryWindow::ShowAndSearch() {
    // The stored geometry is applied on the first call only; later calls leave the window where
    // the user put it.
    if (!m_geometryRestored) {
        m_geometryRestored = true;
        if (m_settings && m_settings->contains(kGeometryKey))
            restoreGeometry(m_settings->value(kGeometryKey).toByteArray());
    }
    show();
    raise();
    activateWindow();
    m_search->setFocus();
    // With the old words selected, typing replaces them.
    m_search->selectAll();
}

void LibraryWindow::SaveGeometry() {
    // Until ShowAndSearch has run, the window has only its default size, and saving that would
    // overwrite the stored geometry.
    if (m_settings && m_geometryRestored)
        m_settings->setValue(kGeometryKey, saveGeometry());
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
    SaveGeometry();
    event->accept();
}

// A key no control took stops here: it would otherwise go on to the player's window
// (the window's parent), where Escape quits and Space plays.
void LibraryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    event->accept();
}

// Covers hiding without a close event, such as a direct call of hide().
void LibraryWindow::hideEvent(QHideEvent* event) {
    SaveGeometry();
    QWidget::hideEvent(event);
}

// Sees the keys before the field or the table does. Returning true ends the event there;
// everything else goes on to the control as usual.
bool LibraryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        PlayRow();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    // From the search field the arrows and pages move in the table.
    if (watched == m_search && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up ||
                                key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        // The copy passes through this filter again with the table as watched, so it fails the
        // test above and reaches the table instead of looping. The focus stays in the search
        // field, so typing can go on.
        QCoreApplication::sendEvent(m_table, &copy);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

double LibraryWindow::LevelGainDb(const LibrarySong& song) const {
    return LibraryLevelling::GainDb(m_db, song);
}

void LibraryWindow::SetLevelling(bool on) {
    // setChecked emits toggled, which calls this method again; by then the box matches, so the
    // nesting stops after one level. This lets both a click and a caller's code use the method.
    if (m_level->isChecked() != on)
        m_level->setChecked(on);
    LibraryLevelling::SetOn(m_db, on);
}

void LibraryWindow::PlayRow(int row) {
    // A negative row stands for the current one, or the first when there is none. In an empty
    // table it stays -1, SongAt gives null and nothing is played.
    if (row < 0) {
        const QModelIndex current = m_table->currentIndex();
        row = current.isValid() ? current.row() : (m_model->rowCount() > 0 ? 0 : -1);
    }
    const LibrarySong* song = m_model->SongAt(row);
    if (!song)
        return;
    // Id and path are kept so that KeyUsed can tell whether a later key change belongs to this
    // song. They are set before the signal, so a slot that reports a key at once is matched too.
    m_playingId = song->id;
    m_playingPath = Shown(song->path);
    emit PlayRequested(m_playingPath, LevelGainDb(*song));
}

void LibraryWindow::KeyUsed(const QString& path, int semitones) {
    // Id 0 means nothing was played from this window yet. A different path means the player has
    // since opened something else, whose key must not be stored for this song.
    if (m_playingId == 0 || path != m_playingPath)
        return;
    // The row is read again only if the write succeeded, so the table shows what the database
    // holds.
    if (m_db.SetLastKey(m_playingId, semitones))
        m_model->RefreshSong(m_playingId);
}

// Rebuilds the list from the database, which loses the chosen row, so the remove button is set
// again from the new state.
void LibraryWindow::ShowFolders() {
    m_folders->clear();
    for (const std::string& f : m_db.Folders())
        m_folders->addItem(Shown(f));
    m_removeFolder->setEnabled(m_folders->currentRow() >= 0);
}

void LibraryWindow::ShowCount() {
    // While a task runs the status line belongs to ShowProgress.
    if (m_tasks->Running())
        return;
    // This counts the whole library, not the matches. While the model may have further pages the
    // number of matches is unknown, so the text names the total, such as matches of 1000 songs;
    // once the end is reached, rowCount is the exact number.
    const std::int64_t all = m_db.SongCount();
    if (all == 0 && m_db.Folders().empty())
        m_status->setText(tr("Add the folders that hold your songs."));
    else if (m_search->text().trimmed().isEmpty())
        m_status->setText(tr("%n song(s)", nullptr, int(all)));
    else if (m_model->rowCount() == 0)
        m_status->setText(tr("No song matches."));
    else
        m_status->setText(m_model->canFetchMore({})
                              ? tr("Matches of %n song(s)", nullptr, int(all))
                              : tr("%n match(es)", nullptr, m_model->rowCount()));
}

bool LibraryWindow::AddFolder(const QString& folder) {
    std::string stored;
    const LibraryResult r = m_db.AddFolder(Local(folder), &stored);
    if (!r) {
        m_status->setText(tr("%1 cannot be added: %2").arg(folder, Shown(r.reason)));
        return false;
    }
    ShowFolders();
    m_follower->SetFolders(m_db.Folders());
    // Scans just the new folder, under the path the database handed back in stored, not the one
    // typed or chosen. If a task is already running, the request waits for it to end.
    m_tasks->Scan({stored});
    return true;
}

bool LibraryWindow::RemoveFolder(const QString& folder) {
    bool found = false;
    const LibraryResult r = m_db.RemoveFolder(Local(folder), found);
    // Two cases end here: the database failed, or it worked but knew no such folder. The message
    // tells them apart by r.
    if (!r || !found) {
        m_status->setText(tr("%1 cannot be removed: %2")
                              .arg(folder, r ? tr("not a library folder") : Shown(r.reason)));
        return false;
    }
    ShowFolders();
    m_follower->SetFolders(m_db.Folders());
    // No scan is needed after a removal; reading the rows again is enough for the table to follow
    // the database.
    m_model->Refresh();
    ShowCount();
    return true;
}

void LibraryWindow::ChooseFolderToAdd() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Add a Library Folder"));
    // The dialog returns an empty string when it is dismissed.
    if (!folder.isEmpty())
        AddFolder(folder);
}

void LibraryWindow::RemoveChosenFolder() {
    // The item's text is the path as Shown made it, and RemoveFolder turns it back with Local.
    if (QListWidgetItem* item = m_folders->currentItem())
        RemoveFolder(item->text());
}

void LibraryWindow::ShowProgress(const LibraryTaskProgress& p) {
    m_progress->show();
    m_cancel->show();
    m_scan->setEnabled(false);
    // An unknown total gives the range 0 to 0, which Qt draws as a busy bar. Otherwise the counts
    // are scaled to thousandths, so 50 of 200 sets 250, and totals beyond the range of int still
    // fit the bar.
    m_progress->setRange(0, p.total > 0 ? 1000 : 0);
    if (p.total > 0)
        m_progress->setValue(int(1000 * p.done / p.total));
    const QString left = TimeLeft(p.secondsLeft);
    if (p.measuring)
        m_status->setText(tr("Measuring loudness: %1 of %2").arg(p.done).arg(p.total) +
                          (left.isEmpty() ? QString() : QStringLiteral(", ") + left));
    else
        m_status->setText(tr("%n song(s) found in %1", nullptr, int(p.songs)).arg(p.folder) +
                          (left.isEmpty() ? QString() : QStringLiteral(", ") + left));
    // The first songs are shown as they come, while the table holds less than a page.
    if (!p.measuring && m_model->rowCount() < LibrarySongModel::kPageRows &&
        !m_table->selectionModel()->hasSelection())
        m_model->Refresh();
}

void LibraryWindow::TaskFinished(const ScanReport& report, const QString& failure) {
    // LibraryTasks clears its running state before it emits Finished, so the controls are normally
    // reset here. They stay as they are if a new task was started in the meantime.
    if (!m_tasks->Running()) {
        m_progress->hide();
        m_cancel->hide();
        m_scan->setEnabled(true);
    }
    // Read again only when songs came, changed or went; the rows read so far are read
    // again, so the place in the table and the song chosen stay.
    if (report.added + report.updated + report.removed > 0) {
        // Refresh resets the model, which invalidates every index and this pointer, so the song is
        // remembered by its id. With no current row SongAt gets -1 and the id stays 0, which skips
        // the search below.
        const LibrarySong* current = m_model->SongAt(m_table->currentIndex().row());
        const std::int64_t currentId = current ? current->id : 0;
        const int scrolled = m_table->verticalScrollBar()->value();
        // Asks for at least as many rows as are loaded now: 512 stay 512, so the old scroll
        // position still exists unless the library shrank.
        m_model->Refresh(m_model->rowCount());
        // The song may have moved to another row, so it is looked for by id. If it is gone or now
        // lies past the rows read, nothing is selected.
        for (int row = 0; currentId && row < m_model->rowCount(); ++row)
            if (m_model->SongAt(row)->id == currentId) {
                m_table->setCurrentIndex(m_model->index(row, 0));
                m_table->selectRow(row);
                break;
            }
        // Comes last, because making a row current can itself scroll the table.
        m_table->verticalScrollBar()->setValue(scrolled);
    }
    // Writes the usual text first; a failure or a cancelled scan then replaces it.
    ShowCount();
    if (!failure.isEmpty())
        m_status->setText(tr("The library cannot be written: %1").arg(failure));
    else if (report.cancelled)
        m_status->setText(tr("Scan cancelled; what was read is kept."));
    // The files of this scan that could not be read, by name and why.
    if (!report.skipped.empty() || !report.missingFolders.empty()) {
        // Clears the entries of an earlier scan, so the list holds one report at a time.
        m_skipped->clear();
        for (const std::string& f : report.missingFolders)
            m_skipped->addItem(tr("%1: folder not found; its songs are kept").arg(Shown(f)));
        for (const SkippedFile& f : report.skipped)
            m_skipped->addItem(Shown(f.path) + QStringLiteral(": ") + Shown(f.reason));
        m_skippedLabel->setText(tr("%n file(s) skipped:", nullptr,
                                   int(report.skipped.size() + report.missingFolders.size())));
        // Label and list stay hidden from BuildControls on until a scan has something to put in
        // them.
        m_skippedLabel->show();
        m_skipped->show();
    }
}
