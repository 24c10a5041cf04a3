// org.karaphon.Host on a private session bus, called from a second connection as
// another process would: each call does what the night's command does, errors come
// back as errors, and SongStarted tells who sings what.
#include "app/night/HostBus.h"
#include "engine/BassHistory.h"
#include "engine/Player.h"
#include "library/LibraryDatabase.h"
#include "night/Night.h"
#include "tests/night/NightFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

#include <cstdlib>

// Collects SongStarted as another process receives it.
class SignalCatcher : public QObject {
    Q_OBJECT
public:
    QStringList caught;
public slots:
    void Caught(const QString& singer, const QString& title) {
        caught << singer + QLatin1Char(':') + title;
    }
};

namespace {

const char* const kService = "org.karaphon.Karaphon";

struct HostBusTest : ::testing::Test {
    static void SetUpTestSuite() {
        setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
        EnsureCoreApplication();
    }
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(db.Open(dir.File("library.sqlite")));
        night = std::make_unique<Night>(db, player);
        bus = std::make_unique<HostBus>([this] { return night.get(); });
        bus->Attach(*night);
        ASSERT_TRUE(bus->Register());
        QDBusConnection::sessionBus().registerService(QString::fromLatin1(kService));
        ASSERT_TRUE(client.isConnected());
        qDBusRegisterMetaType<HostSinger>();
        qDBusRegisterMetaType<HostSingerList>();
    }
    void TearDown() override {
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(HostBus::kObjectPath));
        bus.reset();
        night.reset();
    }

    QDBusMessage Call(const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
            QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(method));
        m.setArguments(args);
        return client.call(m, QDBus::BlockWithGui, 20000);
    }
    QString Text(const char* method, const QVariantList& args) {
        const QDBusMessage reply = Call(method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toString();
    }
    QDBusMessage Properties(const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QString::fromLatin1(method));
        m.setArguments(args);
        return client.call(m, QDBus::BlockWithGui, 20000);
    }
    QVariant Get(const char* name) {
        const QDBusMessage reply = Properties(
            "Get", {QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(name)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage Set(const char* name, const QVariant& value) {
        return Properties("Set",
                          {QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(name),
                           QVariant::fromValue(QDBusVariant(value))});
    }
    // The Rotation property as "id:name" strings.
    QStringList Rotation() {
        const QVariant v = Get("Rotation");
        HostSingerList list;
        v.value<QDBusArgument>() >> list;
        QStringList out;
        for (const HostSinger& s : list)
            out << s.id + QLatin1Char(':') + s.name;
        return out;
    }

    NightFolder dir;
    LibraryDatabase db;
    BassHistory history;
    Player player{history};
    std::unique_ptr<Night> night;
    std::unique_ptr<HostBus> bus;
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
};

TEST_F(HostBusTest, SingersAndTheirSongsAsTheHostWindowKeepsThem) {
    const QString ann = Text("AddSinger", {QStringLiteral("Ann")});
    const QString bob = Text("AddSinger", {QStringLiteral("Bob")});
    const QString cid = Text("AddSinger", {QStringLiteral("Cid")});
    EXPECT_EQ(Rotation(), (QStringList{ann + ":Ann", bob + ":Bob", cid + ":Cid"}));

    Text("MoveSinger", {cid, 0});
    EXPECT_EQ(Rotation(), (QStringList{cid + ":Cid", ann + ":Ann", bob + ":Bob"}));
    Call("RemoveSinger", {bob});
    EXPECT_EQ(Rotation(), (QStringList{cid + ":Cid", ann + ":Ann"}));
    EXPECT_EQ(night->Singers().Singers().size(), 2u);

    const QString one = QString::fromStdString(dir.Tone("one.wav", 440, 0.2));
    const QString two = QString::fromStdString(dir.Tone("two.wav", 550, 0.2));
    LibrarySong s;
    s.path = dir.Tone("three.wav", 660, 0.2);
    s.title = "Three";
    ASSERT_TRUE(db.UpsertSong(s));
    EXPECT_FALSE(Text("QueueSong", {ann, one, -2, 100}).isEmpty());
    EXPECT_FALSE(Text("QueueSong", {ann, QString::number(s.id), 0, 100}).isEmpty());
    EXPECT_FALSE(Text("QueueSong", {ann, two, 0, 90}).isEmpty());
    const QDBusMessage songs = Call("Songs", {ann});
    EXPECT_EQ(songs.arguments().value(0).toStringList(),
              (QStringList{one, QString::fromStdString(s.path), two}));
    EXPECT_EQ(night->Singers().Find(ann.toLongLong())->queue[0].key, -2);
    EXPECT_EQ(night->Singers().Find(ann.toLongLong())->queue[2].tempo, 90);

    // What the window refuses comes back as an error, and changes nothing.
    const struct {
        const char* method;
        QVariantList args;
    } refused[] = {
        {"AddSinger", {QStringLiteral("ann")}},
        {"AddSinger", {QString()}},
        {"RemoveSinger", {QStringLiteral("777")}},
        {"MoveSinger", {QStringLiteral("x"), 0}},
        {"QueueSong", {ann, QStringLiteral("one.wav"), 0, 100}},
        {"QueueSong", {ann, QStringLiteral("/etc/passwd"), 0, 100}},
        {"QueueSong", {ann, one, 40, 100}},
        {"QueueSong", {QStringLiteral("777"), one, 0, 100}},
        {"Songs", {QStringLiteral("777")}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.method);
        EXPECT_EQ(Call(r.method, r.args).type(), QDBusMessage::ErrorMessage);
    }
    // Cid stays where the host put her, first, though she has nothing queued yet.
    EXPECT_EQ(Rotation(), (QStringList{cid + ":Cid", ann + ":Ann"}));
    EXPECT_EQ(night->Singers().Find(ann.toLongLong())->queue.size(), 3u);
}

TEST_F(HostBusTest, SettingsAreWritableAndChecked) {
    EXPECT_EQ(Get("Countdown").toInt(), Night::kDefaultCountdown);
    EXPECT_EQ(Set("Countdown", 3).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("Countdown").toInt(), 3);
    EXPECT_EQ(db.Setting("night.countdown"), "3");
    // A value out of range is refused (the bus answers a property's write without an
    // error of ours): it changes nothing.
    Set("Countdown", -1);
    EXPECT_EQ(Get("Countdown").toInt(), 3);

    EXPECT_EQ(Set("BreakMusic", QString::fromStdString(dir.Path())).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("BreakMusic").toString().toStdString(), dir.Path());
    Set("BreakMusic", QStringLiteral("relative/folder"));
    EXPECT_EQ(Get("BreakMusic").toString().toStdString(), dir.Path());
    EXPECT_EQ(Set("BreakMusic", QString()).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("BreakMusic").toString(), QString());
}

TEST_F(HostBusTest, StartAndNextTellWhoSingsWhat) {
    // The signal, as another process sees it.
    SignalCatcher catcher;
    ASSERT_TRUE(
        client.connect(QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
                       QString::fromLatin1(HostBus::kInterface), QStringLiteral("SongStarted"),
                       &catcher, SLOT(Caught(QString, QString))));
    QStringList& started = catcher.caught;
    Set("Countdown", 0);
    const QString ann = Text("AddSinger", {QStringLiteral("Ann")});
    const QString bob = Text("AddSinger", {QStringLiteral("Bob")});
    Text("QueueSong", {ann, QString::fromStdString(dir.Tone("long.wav", 440, 60)), 0, 100});
    Text("QueueSong", {bob, QString::fromStdString(dir.Tone("b.wav", 550, 60)), 0, 100});
    Call("Start");
    ASSERT_TRUE(SpinUntil([&] { return started.size() == 1; }));
    EXPECT_EQ(Rotation().value(0), ann + ":Ann");
    Call("Next");
    ASSERT_TRUE(SpinUntil([&] { return started.size() == 2; }));
    EXPECT_EQ(started, (QStringList{ann + ":long", bob + ":b"}));
    // Ann's song was sung: it left her queue.
    EXPECT_TRUE(Call("Songs", {ann}).arguments().value(0).toStringList().isEmpty());
    EXPECT_EQ(Rotation().value(0), bob + ":Bob");
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_host_bus.moc"
