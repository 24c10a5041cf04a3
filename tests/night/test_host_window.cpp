// The host window's queue takes what the Library window drags (library ids, one a
// line) and files dropped from a file manager, for the singer selected.
#include "app/night/HostWindow.h"
#include "engine/BassHistory.h"
#include "engine/Player.h"
#include "library/LibraryDatabase.h"
#include "night/Night.h"
#include "tests/night/NightFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace {

TEST(HostWindow, DropsOfLibraryIdsAndFilesQueueForTheSelectedSinger) {
    NightFolder dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.File("library.sqlite")));
    BassHistory history;
    Player player(history);
    Night night(db, player);
    HostWindow window(night);

    LibrarySong a, b;
    a.path = dir.Tone("a.wav", 440, 0.2);
    a.title = "Alpha";
    b.path = dir.Tone("b.wav", 550, 0.2);
    b.title = "Beta";
    ASSERT_TRUE(db.UpsertSong(a));
    ASSERT_TRUE(db.UpsertSong(b));
    const std::string file = dir.Tone("c.wav", 660, 0.2);

    QMimeData ids;
    ids.setData(QString::fromLatin1(HostWindow::kSongIdsMime),
                QByteArray::number(qlonglong(a.id)) + "\n" + QByteArray::number(qlonglong(b.id)) +
                    "\n");
    EXPECT_EQ(window.DropSongs(ids), 0) << "nobody to sing them";

    std::int64_t ann = 0, bob = 0;
    ASSERT_TRUE(night.AddSinger("Ann", &ann));
    ASSERT_TRUE(night.AddSinger("Bob", &bob));
    window.SelectSinger(bob);
    EXPECT_EQ(window.DropSongs(ids), 2);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file)),
                   QUrl::fromLocalFile(QString::fromStdString(dir.File("missing.wav"))),
                   QUrl(QStringLiteral("https://example.org/song.mp3"))});
    EXPECT_EQ(window.DropSongs(files), 1); // only the file that is there

    std::vector<std::string> titles;
    for (const NightEntry& e : night.Singers().Find(bob)->queue)
        titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "c"}));
    EXPECT_TRUE(night.Singers().Find(ann)->queue.empty());
}

// The rotation list as the host drags in it: a singer dropped on another's lower or
// upper half goes after or before them, and the night keeps that order.
TEST(HostWindow, ASingerDraggedInTheRotationTakesThePlaceDropped) {
    NightFolder dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.File("library.sqlite")));
    BassHistory history;
    Player player(history);
    Night night(db, player);
    HostWindow window(night);
    window.show();
    std::int64_t ids[4] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(night.AddSinger(std::string(1, char('A' + i)), &ids[i]));
    auto* list = window.findChild<QListWidget*>(QStringLiteral("rotation"));
    ASSERT_NE(list, nullptr);
    auto order = [&] {
        std::string s;
        for (std::int64_t id : night.TurnOrder())
            s += night.Singers().Find(id)->name;
        return s;
    };
    // Drags D (row 3) onto the point given, in rows from the top of the list.
    auto drag = [&](std::int64_t who, int row, bool lowerHalf) {
        window.SelectSinger(who);
        const QRect r = list->visualRect(list->model()->index(row, 0));
        const QPoint at(r.center().x(), lowerHalf ? r.bottom() - 1 : r.top() + 1);
        // The drop as the list's own drag brings it.
        std::unique_ptr<QMimeData> data(list->model()->mimeData({list->currentIndex()}));
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(window.DropOnRotation(drop, list->viewport()));
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction) << "the view moved rows of its own";
        QApplication::processEvents();
    };
    drag(ids[3], 0, false); // D before A
    EXPECT_EQ(order(), "DABC");
    drag(ids[3], 2, true); // D after B
    EXPECT_EQ(order(), "ABDC");
    window.SelectSinger(ids[0]);
    QKeyEvent ctrlDown(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QApplication::sendEvent(list, &ctrlDown);
    EXPECT_EQ(order(), "BADC");
    EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toLongLong(), ids[0]);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
