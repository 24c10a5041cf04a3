// The host window's queue takes what the Library window drags (library ids, one a
// line) and files dropped from a file manager, for the singer selected. Requests from
// phones wait in its pending list, and the singers' screen shows the page's address.
#include "app/night/HostSound.h"
#include "app/night/HostWindow.h"
#include "app/night/NightRequests.h"
#include "app/night/SingersScreen.h"
#include "engine/BassHistory.h"
#include "engine/Player.h"
#include "library/LibraryDatabase.h"
#include "night/Night.h"
#include "requests/RequestQrCode.h"
#include "tests/night/NightFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTcpServer>
#include <QTextDocument>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// The player's sound as far as the host window uses it: the guide-vocal level.
class LevelOnly : public HostSound {
public:
    int level = 100;
    bool Microphone() const override { return false; }
    bool SetMicrophone(bool) override { return false; }
    int MicEcho() const override { return 0; }
    bool SetMicEcho(int) override { return false; }
    QString RecordFolder() const override { return {}; }
    bool SetRecordFolder(const QString&) override { return false; }
    bool Calibrate() override { return false; }
    int VoiceLevel() const override { return level; }
    bool SetVoiceLevel(int percent) override {
        level = percent;
        emit Changed();
        return true;
    }
    QString Problem() const override { return {}; }
    void ChangedElsewhere(int percent) {
        level = percent;
        emit Changed();
    }
};

TEST(HostWindow, TheGuideVocalSliderFollowsAndSetsThePlayersLevel) {
    NightFolder dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.File("library.sqlite")));
    BassHistory history;
    Player player(history);
    Night night(db, player);
    HostWindow window(night);
    auto* slider = window.findChild<QSlider*>(QStringLiteral("voiceLevel"));
    ASSERT_TRUE(slider);
    EXPECT_TRUE(slider->isHidden()) << "no sound given: nothing to set";

    LevelOnly sound;
    sound.level = 70;
    window.SetSound(&sound);
    EXPECT_FALSE(slider->isHidden());
    EXPECT_EQ(slider->value(), 70);
    slider->setValue(20);
    EXPECT_EQ(sound.level, 20);
    sound.ChangedElsewhere(90); // the player window's keys
    EXPECT_EQ(slider->value(), 90);
    EXPECT_EQ(sound.level, 90) << "following is not setting";
}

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

// The host's side of the requests: the list fills from the server's thread, the
// buttons accept into the queue or reject, a hostile name stays text, and the singers'
// screen shows the page's address with its QR code while requests are on.
TEST(HostWindow, RequestsWaitInThePendingListAndTheScreenShowsWhereToAsk) {
    NightFolder dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.File("library.sqlite")));
    BassHistory history;
    Player player(history);
    Night night(db, player);
    NightRequests requests(night, dir.File("library.sqlite"));
    HostWindow window(night, &requests);
    LibrarySong song;
    song.path = dir.Tone("a.wav", 440, 0.2);
    song.title = "Alpha";
    ASSERT_TRUE(db.UpsertSong(song));

    auto* on = window.findChild<QCheckBox*>(QStringLiteral("requestsOn"));
    auto* pending = window.findChild<QTableWidget*>(QStringLiteral("pending"));
    auto* url = window.findChild<QLabel*>(QStringLiteral("requestsUrl"));
    ASSERT_TRUE(on && pending && url);
    auto press = [&](const QString& text) {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == text)
                return b->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    SingersScreen& screen = window.Screen();
    EXPECT_FALSE(on->isChecked());
    EXPECT_EQ(screen.RequestText(), QString());

    // A port taken: the host is told, requests stay off.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(requests.SetAddress(QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())));
    on->setChecked(true);
    EXPECT_FALSE(on->isChecked());
    EXPECT_FALSE(requests.On());
    EXPECT_EQ(url->text(), requests.Error());
    EXPECT_FALSE(url->text().isEmpty());

    ASSERT_TRUE(requests.SetAddress(QStringLiteral("127.0.0.1:0")));
    on->setChecked(true);
    ASSERT_TRUE(requests.On()) << requests.Error().toStdString();
    EXPECT_TRUE(url->text().contains(requests.Url()));
    EXPECT_TRUE(screen.RequestText().contains(requests.Url()));
    const QImage code = screen.RequestCode();
    const int modules =
        RequestQrCode::Encode(requests.Url().toStdString()).size + 2 * RequestQrCode::kQuietZone;
    ASSERT_GT(modules, 2 * RequestQrCode::kQuietZone);
    EXPECT_EQ(code.width(), code.height());
    EXPECT_EQ(code.width() % modules, 0) << "whole pixels a module";
    // Shown at the screen's smallest usual size between songs, all of the code is drawn:
    // a code cut at its edges does not scan.
    // Three singers waiting, with long names: the texts above take their room.
    std::vector<std::int64_t> waiting;
    for (const char* name : {"Annabelle Featherstonehaugh-Smith", "Bartholomew Fitzgerald Jones",
                             "Cleopatra Montgomery-Wainwright"}) {
        ASSERT_TRUE(night.AddSinger(name, &waiting.emplace_back()));
        ASSERT_TRUE(night.QueueSong(waiting.back(), song.path, 0, 100));
    }
    screen.resize(960, 540);
    screen.show(); // lays the screen out
    QApplication::processEvents();
    auto* shown = screen.findChild<QLabel*>(QStringLiteral("requestCode"));
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->height(), code.height());
    EXPECT_GE(shown->width(), code.width());
    screen.hide();
    for (const std::int64_t singer : waiting)
        ASSERT_TRUE(night.RemoveSinger(singer));

    // The server adds on its own thread; the window hears of it on its own.
    const std::string hostile = "<img src=x onerror=alert(1)>";
    auto ask = [&](const std::string& name) {
        std::thread server([&] {
            EXPECT_TRUE(requests.Desk().AddRequest({name, song.id, 3, "10.0.0.7"}).Accepted());
        });
        server.join();
        ASSERT_TRUE(SpinUntil([&] { return pending->rowCount() == 1; }));
    };
    ask(hostile);
    EXPECT_EQ(pending->item(0, 0)->text(), QString::fromStdString(hostile));
    EXPECT_EQ(pending->item(0, 1)->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(pending->item(0, 2)->text(), QStringLiteral("+3"));
    press(window.tr("A&ccept"));
    EXPECT_TRUE(SpinUntil([&] { return pending->rowCount() == 0; }));
    ASSERT_EQ(night.Singers().Singers().size(), 1u);
    const NightSinger& singer = night.Singers().Singers().front();
    EXPECT_EQ(singer.name, hostile);
    ASSERT_EQ(singer.queue.size(), 1u);
    EXPECT_EQ(singer.queue[0].key, 3);
    // Wherever the name shows, it shows as the characters typed.
    window.SelectSinger(singer.id);
    QList<QLabel*> labels = window.findChildren<QLabel*>();
    labels += screen.findChildren<QLabel*>();
    int showing = 0;
    for (QLabel* l : labels) {
        if (!l->text().contains(QStringLiteral("<img")))
            continue;
        ++showing;
        EXPECT_TRUE(l->textFormat() == Qt::PlainText ||
                    (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())))
            << l->objectName().toStdString() << ": " << l->text().toStdString();
    }
    EXPECT_GE(showing, 2) << "the queue's title and the screen's next singer";

    ask("Bob");
    press(window.tr("Re&ject"));
    EXPECT_TRUE(SpinUntil([&] { return pending->rowCount() == 0; }));
    EXPECT_EQ(night.Singers().Singers().size(), 1u);

    on->setChecked(false);
    EXPECT_FALSE(requests.On());
    EXPECT_EQ(screen.RequestText(), QString());
    EXPECT_TRUE(screen.RequestCode().isNull());
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
