// The host window's queue takes what the Library window drags (library ids, one a
// line) and files dropped from a file manager, for the singer selected.
#include "BassHistory.h"
#include "HostWindow.h"
#include "LibraryDatabase.h"
#include "Night.h"
#include "NightFiles.h"
#include "Player.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QUrl>

#include <cstdlib>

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

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
