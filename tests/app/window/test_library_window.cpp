// The Library window as a user drives it: words typed find songs a page at a time,
// Enter plays the song chosen (levelled when that is on), rows drag as song ids and
// paths, and a folder added is scanned in the background and then followed: a song
// written into it appears and a deleted one goes, with no rescan asked for.
#include "app/window/FolderFollower.h"
#include "app/window/LibrarySongModel.h"
#include "app/window/LibraryTasks.h"
#include "app/window/LibraryWindow.h"
#include "library/LibraryLevelling.h"
#include "media/LoudnessMeter.h"
#include "tests/library/LibraryFiles.h"

#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

class TestLibraryWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::string dbPath;

    std::string Path(const std::string& name) const {
        return dir->filePath(QString::fromStdString(name)).toStdString();
    }
    // Songs put straight into the database, as a scan would have.
    void Fill(int count) {
        LibraryDatabase db;
        QVERIFY(db.Open(dbPath).ok());
        QVERIFY(db.Begin().ok());
        for (int i = 0; i < count; ++i) {
            LibrarySong s;
            s.artist = i % 2 ? "Sigur Rós" : "ABBA";
            s.title = (i % 3 ? "Night " : "Day ") + std::to_string(i);
            s.name = s.title;
            s.path = "/songs/" + std::to_string(i) + (i % 5 ? ".mp3" : ".zip");
            s.member = i % 5 ? "" : "Song.mp3";
            QVERIFY(db.UpsertSong(s).ok());
            if (i == 0)
                QVERIFY(db.SetLoudness(s.id, -10.0, -2.0).ok());
        }
        QVERIFY(db.Commit().ok());
    }
    // Whether the table shows a song with this title, after what the window read.
    static bool Shows(LibraryWindow& window, const std::string& title) {
        for (int row = 0; row < window.Songs().rowCount(); ++row)
            if (window.Songs().SongAt(row)->title == title)
                return true;
        return false;
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        dbPath = Path("library.sqlite");
    }
    void cleanup() { dir.reset(); }

    void wordsTypedFindSongsAPageAtATime() {
        Fill(1000);
        LibraryWindow window(dbPath, nullptr);
        window.ShowAndSearch();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Every song, a page of them read.
        QCOMPARE(window.Songs().rowCount(), LibrarySongModel::kPageRows);
        QTest::keyClicks(&window.SearchField(), "sigur nig");
        QVERIFY(QTest::qWaitFor([&] { return window.Songs().Words() == "sigur nig"; }, 20000));
        QCOMPARE(window.Songs().rowCount(), LibrarySongModel::kPageRows);
        QVERIFY(window.Songs().canFetchMore({}));
        // Scrolled to the end, the table reads on until every match is there.
        QScrollBar* bar = window.Table().verticalScrollBar();
        QVERIFY(QTest::qWaitFor(
            [&] {
                bar->setValue(bar->maximum());
                return !window.Songs().canFetchMore({});
            },
            20000));
        QCOMPARE(window.Songs().rowCount(), 333); // odd i, i % 3 != 0
        for (int row = 0; row < window.Songs().rowCount(); ++row)
            QCOMPARE(window.Songs().SongAt(row)->artist, std::string("Sigur Rós"));
        // Words that match nothing: an empty table, nothing to fetch.
        window.SearchField().setText("zzzz");
        QVERIFY(QTest::qWaitFor([&] { return window.Songs().Words() == "zzzz"; }, 20000));
        QCOMPARE(window.Songs().rowCount(), 0);
        QVERIFY(!window.Songs().canFetchMore({}));
    }

    void enterPlaysTheChosenSongLevelledWhenThatIsOn() {
        Fill(10);
        LibraryWindow window(dbPath, nullptr);
        window.ShowAndSearch();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy play(&window, &LibraryWindow::PlayRequested);
        // "Day 0" (/songs/0.zip) at -10 LUFS with a peak of -2 dBTP: levelled to -18
        // LUFS, 8 dB down, the peak no matter.
        window.SearchField().setText("day 0");
        QVERIFY(QTest::qWaitFor([&] { return window.Songs().Words() == "day 0"; }, 20000));
        QTest::keyClick(&window.SearchField(), Qt::Key_Return);
        QCOMPARE(play.count(), 1);
        QCOMPARE(play[0][0].toString(), QString("/songs/0.zip"));
        QCOMPARE(play[0][1].toDouble(), -8.0);
        // Off: played as it is. The switch is kept in the library.
        window.SetLevelling(false);
        QTest::keyClick(&window.Table(), Qt::Key_Enter);
        QCOMPARE(play.count(), 2);
        QCOMPARE(play[1][1].toDouble(), 0.0);
        QCOMPARE(window.Database().Setting(LibraryLevelling::kOnSetting), std::string("0"));
        // A song not yet measured plays as it is, levelling on or off.
        window.SetLevelling(true);
        window.SearchField().setText("night 1");
        QVERIFY(QTest::qWaitFor([&] { return window.Songs().Words() == "night 1"; }, 20000));
        const QPoint cell = window.Table().visualRect(window.Songs().index(0, 1)).center();
        // A double click as the mouse makes it: a click, then the second press.
        QTest::mouseClick(window.Table().viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(window.Table().viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(play.count(), 3);
        QCOMPARE(play[2][0].toString(), QString("/songs/1.mp3"));
        QCOMPARE(play[2][1].toDouble(), 0.0);
    }

    void rowsDragAsSongIdsAndPaths() {
        Fill(10);
        LibraryDatabase db;
        QVERIFY(db.Open(dbPath).ok());
        LibrarySongModel model(db);
        model.sort(-1, Qt::AscendingOrder);
        // Two songs, each with every column chosen, and a zipped one.
        QModelIndexList chosen;
        std::vector<const LibrarySong*> songs;
        for (int row : {0, 5}) {
            songs.push_back(model.SongAt(row));
            for (int column = 0; column < model.columnCount(); ++column)
                chosen.push_back(model.index(row, column));
        }
        QVERIFY(model.flags(chosen.front()) & Qt::ItemIsDragEnabled);
        std::unique_ptr<QMimeData> mime(model.mimeData(chosen));
        QVERIFY(mime);
        const QByteArray ids = mime->data(LibrarySongModel::kSongIdsType);
        QCOMPARE(ids, QByteArray::number(qlonglong(songs[0]->id)) + "\n" +
                          QByteArray::number(qlonglong(songs[1]->id)) + "\n");
        QCOMPARE(mime->urls().size(), 2);
        QCOMPARE(mime->urls()[0].toLocalFile().toStdString(), songs[0]->path);
        QCOMPARE(mime->text(),
                 QString::fromStdString(songs[0]->path + "\n" + songs[1]->path + "\n"));
    }

    void aFolderAddedIsScannedAndThenFollowed() {
        const std::string songs = Path("songs");
        fs::create_directories(songs);
        WriteMp3(songs + "/ABBA - Waterloo.mp3");
        WriteBytes(songs + "/noise.mp3", RandomBytes(5000, 3));
        LibraryWindow window(dbPath, nullptr);
        window.ShowAndSearch();
        QSignalSpy finished(&window.Tasks(), &LibraryTasks::Finished);
        QVERIFY(window.AddFolder(QString::fromStdString(songs)));
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty() && !window.Tasks().Running(); },
                                120000));
        QVERIFY(Shows(window, "Waterloo"));
        // The damaged file is named, the rest indexed.
        const ScanReport first = finished[0][0].value<ScanReport>();
        QCOMPARE(first.skipped.size(), std::size_t(1));
        QVERIFY(window.Follower().Available());

        // A song written into a folder made after the scan appears, and the song
        // chosen stays chosen though it moved down a row; one deleted goes.
        window.Table().selectRow(0);
        fs::create_directories(songs + "/new");
        WriteMp3(songs + "/new/ABBA - Bicycle.mp3");
        QVERIFY(QTest::qWaitFor([&] { return Shows(window, "Bicycle"); }, 120000));
        QCOMPARE(window.Songs().SongAt(window.Table().currentIndex().row())->title,
                 std::string("Waterloo"));
        fs::remove(songs + "/ABBA - Waterloo.mp3");
        QVERIFY(QTest::qWaitFor([&] { return !Shows(window, "Waterloo"); }, 120000));
        QVERIFY(Shows(window, "Bicycle"));
        // The loudness of what came in is measured behind the scans.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !window.Tasks().Running() &&
                       window.Database().SongsWithoutLoudness().empty();
            },
            120000));
    }
};

QTEST_MAIN(TestLibraryWindow)
#include "test_library_window.moc"
