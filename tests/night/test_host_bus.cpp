// org.karaphon.Host on a private session bus, called from a second connection as
// another process would: each call does what the night's command does, errors come
// back as errors, and SongStarted tells who sings what. Requests from phones arrive
// over a real loopback socket, as a phone's would.
#include "app/night/HostBus.h"
#include "app/night/NightRequests.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>

// Collects SongStarted as another process receives it.
class SignalCatcher : public QObject {
    Q_OBJECT
public:
    // Filled by whichever slot a test connects: "singer:title" from Caught, bare property names
    // from PropertiesChanged. A test connects one of the two, so the kinds do not mix.
    QStringList caught;
public slots:
    void Caught(const QString& singer, const QString& title) {
        caught << singer + QLatin1Char(':') + title;
    }
    // Records just the names sent without a value; a property announced with its new value in the
    // map would not show up in caught.
    void PropertiesChanged(const QString&, const QVariantMap&, const QStringList& names) {
        caught << names;
    }
};

namespace {

const char* const kService = "org.karaphon.Karaphon";
constexpr int kWaitMs = 30'000; // generous: a loaded machine must not fail a test

// A reply without a readable status line leaves status 0, and a body that is not a JSON object
// leaves json empty.
struct HttpReply {
    int status = 0;
    QJsonObject json;
};

// One call to the request page, as a phone makes it; the server answers with a length
// and closes the connection when asked to.
HttpReply Http(quint16 port, const QByteArray& method, const QByteArray& target,
               const QByteArray& body = {}) {
    // The socket's waits block this thread without running its event loop, so a reply cannot
    // depend on events handled by the test's own thread.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(kWaitMs));
    QByteArray head =
        method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.isEmpty())
        head +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    // The empty line ends the head, with or without a body. write() only buffers; the bytes go out
    // during the wait below.
    socket.write(head + "\r\n" + body);
    // Until the body's declared length is in (or the server closes).
    QByteArray data;
    // Offset of the empty line that ends the reply's head, -1 until it has arrived.
    qsizetype end = -1;
    while (socket.waitForReadyRead(kWaitMs)) {
        data += socket.readAll();
        end = data.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        // Header names may come in any case, so the search is done on a lower-cased copy. The body
        // is not touched.
        const QByteArray head = data.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype lineEnd = head.indexOf("\r\n", at);
        // 15 is the length of "content-length:" and 4 that of the empty line's "\r\n\r\n". With
        // the head ending at 120 and a declared length of 42, reading stops once 166 bytes are in.
        if (at >= 0 &&
            data.size() - end - 4 >= head.mid(at + 15, lineEnd - at - 15).trimmed().toInt())
            break;
    }
    HttpReply reply;
    // "HTTP/1.1 201 Created" split at spaces has "201" as its second part; value() gives an empty
    // array, hence 0, where there is none.
    reply.status = data.left(end).split(' ').value(1).toInt();
    reply.json = QJsonDocument::fromJson(data.mid(end + 4)).object();
    return reply;
}

// The song is the id that the page's search returned, not a path, and the code is the one in the
// page's URL.
QByteArray RequestBody(const QString& name, const QString& song, int key, const QString& code) {
    return QJsonDocument(QJsonObject{{"name", name}, {"song", song}, {"key", key}, {"code", code}})
        .toJson(QJsonDocument::Compact);
}

// Both ends live in this process: the service on the default session connection, the caller on
// client. Having two connections sends the calls through the bus itself, while the tests can still
// look into night and db directly to compare.
struct HostBusTest : ::testing::Test {
    static void SetUpTestSuite() {
        // Runs before the first fixture object is constructed, so the variable is in place before
        // any Player exists.
        setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
        // The fixture's client member connects to the bus while it is being constructed, so the
        // application object has to exist by then.
        EnsureCoreApplication();
    }
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(db.Open(dir.File("library.sqlite")));
        // Built in the order of their references: night on the open database and the player,
        // requests on night, bus on both. TearDown goes the other way.
        night = std::make_unique<Night>(db, player);
        requests = std::make_unique<NightRequests>(*night, dir.File("library.sqlite"));
        // The bus asks for the night through this function instead of holding the pointer, so it
        // sees whatever night holds at the time of the call.
        bus = std::make_unique<HostBus>([this] { return night.get(); });
        bus->Attach(*night, requests.get());
        ASSERT_TRUE(bus->Register());
        // Claimed after the object is registered, so a caller that finds the service by this name
        // finds the object too.
        QDBusConnection::sessionBus().registerService(QString::fromLatin1(kService));
        ASSERT_TRUE(client.isConnected());
        // Qt D-Bus needs a custom type registered before it can marshal it, the element as well as
        // its list. Doing so again for each test changes nothing.
        qDBusRegisterMetaType<HostSinger>();
        qDBusRegisterMetaType<HostSingerList>();
        qDBusRegisterMetaType<HostRequest>();
        qDBusRegisterMetaType<HostRequestList>();
    }
    void TearDown() override {
        // The object leaves the bus first, so no call can arrive while the things it works on are
        // destroyed. Then each goes before what it refers to; db and player follow as members.
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(HostBus::kObjectPath));
        bus.reset();
        requests.reset();
        night.reset();
    }

    QDBusMessage Call(const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
            QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(method));
        m.setArguments(args);
        // BlockWithGui keeps the event loop running during the wait. The service answers from this
        // same thread, so a plain blocking call would wait for itself until the 20 s timeout. A
        // failure comes back as an ErrorMessage, which the caller has to check.
        return client.call(m, QDBus::BlockWithGui, 20000);
    }
    // Also serves methods whose result is of no interest, for its check that the call succeeded:
    // without a return value the text is simply empty.
    QString Text(const char* method, const QVariantList& args) {
        const QDBusMessage reply = Call(method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toString();
    }
    // Reads and writes go through the standard properties interface, as any D-Bus client's do, not
    // through HostBus's own interface.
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
        // Get returns its value wrapped in a D-Bus variant, so there are two layers to take off:
        // the QDBusVariant, then the QVariant inside it.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The value is wrapped because the standard Set takes a variant; a bare int or string would
    // give the call another signature.
    QDBusMessage Set(const char* name, const QVariant& value) {
        return Properties("Set",
                          {QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(name),
                           QVariant::fromValue(QDBusVariant(value))});
    }
    // The Rotation property as "id:name" strings.
    QStringList Rotation() {
        const QVariant v = Get("Rotation");
        HostSingerList list;
        // A list of structures arrives still marshalled, as a QDBusArgument, and has to be read
        // out into the typed list.
        v.value<QDBusArgument>() >> list;
        QStringList out;
        for (const HostSinger& s : list)
            out << s.id + QLatin1Char(':') + s.name;
        return out;
    }

    // The PendingRequests property as "name:title:key" strings, and their ids.
    QStringList Pending(QStringList* ids = nullptr) {
        HostRequestList list;
        Get("PendingRequests").value<QDBusArgument>() >> list;
        QStringList out;
        for (const HostRequest& r : list) {
            out << r.name + QLatin1Char(':') + r.title + QLatin1Char(':') + r.key;
            // Appended in the order of the returned strings. The list is not cleared here, so a
            // caller that reuses one must clear it first or value(0) is still an old request.
            if (ids)
                *ids << r.id;
        }
        return out;
    }

    // The order of the members matters: dir comes first and so is removed last, after the database
    // in it is closed, and history precedes the player that is constructed from it.
    NightFolder dir;
    LibraryDatabase db;
    BassHistory history;
    Player player{history};
    std::unique_ptr<Night> night;
    std::unique_ptr<NightRequests> requests;
    std::unique_ptr<HostBus> bus;
    // Qt keeps connections by name, so later tests in the run get this same connection back.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
};

TEST_F(HostBusTest, SingersAndTheirSongsAsTheHostWindowKeepsThem) {
    // AddSinger answers with the new singer's id as text; the later calls name a singer by that
    // id, not by the name.
    const QString ann = Text("AddSinger", {QStringLiteral("Ann")});
    const QString bob = Text("AddSinger", {QStringLiteral("Bob")});
    const QString cid = Text("AddSinger", {QStringLiteral("Cid")});
    EXPECT_EQ(Rotation(), (QStringList{ann + ":Ann", bob + ":Bob", cid + ":Cid"}));

    // Position 0 is the front: Ann, Bob, Cid becomes Cid, Ann, Bob, the others keeping their
    // order.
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
    // A song may also be given by its library id; Songs below lists it by its path, like the
    // others.
    EXPECT_FALSE(Text("QueueSong", {ann, QString::number(s.id), 0, 100}).isEmpty());
    EXPECT_FALSE(Text("QueueSong", {ann, two, 0, 90}).isEmpty());
    const QDBusMessage songs = Call("Songs", {ann});
    EXPECT_EQ(songs.arguments().value(0).toStringList(),
              (QStringList{one, QString::fromStdString(s.path), two}));
    // QueueSong's last two arguments are the key and the tempo: the first entry was queued with
    // key -2, the third with tempo 90.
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
    // In turn: a name taken but for its case, no name, an id nobody has, an id that is no number,
    // a relative path, a file that is no song, a key out of range, and an unknown singer for both
    // QueueSong and Songs.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.method);
        EXPECT_EQ(Call(r.method, r.args).type(), QDBusMessage::ErrorMessage);
    }
    // Cid stays where the host put her, first, though she has nothing queued yet.
    EXPECT_EQ(Rotation(), (QStringList{cid + ":Cid", ann + ":Ann"}));
    // The three songs queued above; none of the refused QueueSong calls left an entry behind.
    EXPECT_EQ(night->Singers().Find(ann.toLongLong())->queue.size(), 3u);
}

TEST_F(HostBusTest, SettingsAreWritableAndChecked) {
    EXPECT_EQ(Get("Countdown").toInt(), Night::kDefaultCountdown);
    EXPECT_EQ(Set("Countdown", 3).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("Countdown").toInt(), 3);
    // The change is also written to the library's database, as text.
    EXPECT_EQ(db.Setting("night.countdown"), "3");
    // A value out of range is refused (the bus answers a property's write without an
    // error of ours): it changes nothing.
    Set("Countdown", -1);
    EXPECT_EQ(Get("Countdown").toInt(), 3);

    EXPECT_EQ(Set("BreakMusic", QString::fromStdString(dir.Path())).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("BreakMusic").toString().toStdString(), dir.Path());
    // Refused for being relative, so the absolute folder set before stays.
    Set("BreakMusic", QStringLiteral("relative/folder"));
    EXPECT_EQ(Get("BreakMusic").toString().toStdString(), dir.Path());
    // An empty string, unlike a relative path, is accepted and clears the folder.
    EXPECT_EQ(Set("BreakMusic", QString()).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("BreakMusic").toString(), QString());
}

TEST_F(HostBusTest, StartAndNextTellWhoSingsWhat) {
    // The signal, as another process sees it.
    SignalCatcher catcher;
    // The match is on the service, path, interface and signal name, and delivery is through the
    // event loop, so the catcher fills only while the loop runs.
    ASSERT_TRUE(
        client.connect(QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
                       QString::fromLatin1(HostBus::kInterface), QStringLiteral("SongStarted"),
                       &catcher, SLOT(Caught(QString, QString))));
    QStringList& started = catcher.caught;
    // Zero, so that no countdown holds up the songs this test waits for.
    Set("Countdown", 0);
    const QString ann = Text("AddSinger", {QStringLiteral("Ann")});
    const QString bob = Text("AddSinger", {QStringLiteral("Bob")});
    Text("QueueSong", {ann, QString::fromStdString(dir.Tone("long.wav", 440, 60)), 0, 100});
    Text("QueueSong", {bob, QString::fromStdString(dir.Tone("b.wav", 550, 60)), 0, 100});
    Call("Start");
    // Start's reply does not mean the signal has been delivered, so the loop is run until it is.
    ASSERT_TRUE(SpinUntil([&] { return started.size() == 1; }));
    EXPECT_EQ(Rotation().value(0), ann + ":Ann");
    Call("Next");
    ASSERT_TRUE(SpinUntil([&] { return started.size() == 2; }));
    // SongStarted carries the singer's id, not the name, and the title of these untagged files is
    // the file name without its extension.
    EXPECT_EQ(started, (QStringList{ann + ":long", bob + ":b"}));
    // Ann's song was sung: it left her queue.
    EXPECT_TRUE(Call("Songs", {ann}).arguments().value(0).toStringList().isEmpty());
    // The singer whose song is on heads the rotation, so Next has moved Bob ahead of Ann.
    EXPECT_EQ(Rotation().value(0), bob + ":Bob");
}

TEST_F(HostBusTest, RequestsFromPhonesWaitForTheHostToAcceptOrReject) {
    SignalCatcher changes;
    // PropertiesChanged belongs to the standard properties interface, not to HostBus's own, though
    // it is sent from the same object.
    ASSERT_TRUE(client.connect(
        QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        &changes, SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
    LibrarySong song;
    song.path = dir.Tone("three.wav", 660, 0.2);
    song.title = "Three";
    song.artist = "The Tones";
    ASSERT_TRUE(db.UpsertSong(song));
    const QString path = QString::fromStdString(song.path);
    const QString ann = Text("AddSinger", {QStringLiteral("Ann")});

    // Off by default, on every address at 8080 when turned on.
    EXPECT_FALSE(Get("Requests").toBool());
    EXPECT_EQ(Get("RequestsAddress").toString(), QStringLiteral(":8080"));
    EXPECT_EQ(Get("RequestsUrl").toString(), QString());
    // Port 0 lets the system pick a free one, so the test cannot collide with another server; the
    // port really taken is read from RequestsUrl below.
    EXPECT_EQ(Set("RequestsAddress", QStringLiteral("127.0.0.1:0")).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Set("Requests", true).type(), QDBusMessage::ReplyMessage);
    // Read back because a failed start shows in this property and in RequestsError, not in the
    // reply to Set.
    ASSERT_TRUE(Get("Requests").toBool()) << Get("RequestsError").toString().toStdString();
    const QUrl url(Get("RequestsUrl").toString());
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    const quint16 port = quint16(url.port());
    const QString code = QUrlQuery(url).queryItemValue(QStringLiteral("code"));
    ASSERT_NE(port, 0);
    ASSERT_EQ(code.size(), 4);

    const HttpReply found = Http(port, "GET", "/api/search?q=three");
    ASSERT_EQ(found.status, 200);
    const QString token = found.json["songs"].toArray()[0].toObject()["id"].toString();
    ASSERT_FALSE(token.isEmpty());

    // A wrong code, or none, is refused and never reaches the host.
    EXPECT_EQ(Http(port, "POST", "/api/requests", RequestBody("Eve", token, 0, "ZZZZ")).status,
              403);
    // Put together by hand, since RequestBody cannot leave the code out.
    EXPECT_EQ(Http(port, "POST", "/api/requests",
                   QJsonDocument(QJsonObject{{"name", "Eve"}, {"song", token}, {"key", 0}})
                       .toJson(QJsonDocument::Compact))
                  .status,
              403);
    EXPECT_EQ(Http(port, "POST", "/api/requests", RequestBody("Zed", token, 2, code)).status, 201);
    // The phone's 201 and the news on the bus are separate events, so the list is read only after
    // the bus has announced it.
    ASSERT_TRUE(SpinUntil([&] { return changes.caught.contains("PendingRequests"); }));
    QStringList ids;
    // Zed alone: neither of Eve's requests got into the list.
    EXPECT_EQ(Pending(&ids), (QStringList{"Zed:Three:2"}));

    // A new name joins the rotation with the song in its queue.
    Call("AcceptRequest", {ids.value(0)});
    EXPECT_EQ(Pending(), QStringList());
    const QStringList rotation = Rotation();
    ASSERT_EQ(rotation.size(), 2);
    EXPECT_EQ(rotation[0], ann + ":Ann");
    // The part before the colon is the id: "7:Zed" gives "7".
    const QString zed = rotation[1].section(QLatin1Char(':'), 0, 0);
    EXPECT_EQ(rotation[1], zed + ":Zed");
    EXPECT_EQ(Call("Songs", {zed}).arguments().value(0).toStringList(), QStringList{path});
    EXPECT_EQ(night->Singers().Find(zed.toLongLong())->queue.at(0).key, 2);
    // The page sees the rotation as it now is.
    const HttpReply turns = Http(port, "GET", "/api/rotation");
    ASSERT_EQ(turns.status, 200);
    // Ann stands first in the rotation but has nothing queued, so the next to sing is Zed.
    EXPECT_EQ(turns.json["next"].toObject()["name"].toString(), QStringLiteral("Zed"));
    EXPECT_EQ(turns.json["next"].toObject()["title"].toString(), QStringLiteral("Three"));

    // A name already singing tonight (case aside) gets the song, and no second place.
    EXPECT_EQ(Http(port, "POST", "/api/requests", RequestBody("ann", token, -1, code)).status, 201);
    // Polls the list itself, because caught still holds "PendingRequests" from Zed's request and
    // would end the wait at once.
    ASSERT_TRUE(SpinUntil([&] { return Pending().size() == 1; }));
    ids.clear();
    Pending(&ids);
    Call("AcceptRequest", {ids.value(0)});
    EXPECT_EQ(Rotation().size(), 2);
    // The request said "ann", yet the song is in the queue of the Ann the host added.
    EXPECT_EQ(Call("Songs", {ann}).arguments().value(0).toStringList(), QStringList{path});

    // Rejected, it is gone, and neither call finds it again.
    EXPECT_EQ(Http(port, "POST", "/api/requests", RequestBody("Bob", token, 0, code)).status, 201);
    ASSERT_TRUE(SpinUntil([&] { return Pending().size() == 1; }));
    ids.clear();
    Pending(&ids);
    EXPECT_EQ(Call("RejectRequest", {ids.value(0)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Pending(), QStringList());
    // ids still holds the rejected request's id, now unknown to both calls.
    EXPECT_EQ(Call("AcceptRequest", {ids.value(0)}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(Call("RejectRequest", {ids.value(0)}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(Rotation().size(), 2);

    // Off closes the port.
    changes.caught.clear();
    EXPECT_EQ(Set("Requests", false).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(Get("Requests").toBool());
    EXPECT_EQ(Get("RequestsUrl").toString(), QString());
    // caught was emptied before the switch, so this must be a fresh announcement, not the one from
    // turning requests on.
    EXPECT_TRUE(SpinUntil([&] { return changes.caught.contains("Requests"); }));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The wait is an upper bound; a refused loopback connection normally fails right away.
    EXPECT_FALSE(socket.waitForConnected(kWaitMs));
}

TEST_F(HostBusTest, AnAddressThatCannotBeListenedOnLeavesRequestsOff) {
    // Listens for the whole test, which keeps its port occupied and makes a second listener on it
    // fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    Set("RequestsAddress", address);
    // The address is well formed, so it is kept; that its port is taken shows only when requests
    // are turned on.
    EXPECT_EQ(Get("RequestsAddress").toString(), address);
    Set("Requests", true);
    EXPECT_FALSE(Get("Requests").toBool());
    EXPECT_FALSE(Get("RequestsError").toString().isEmpty());
    EXPECT_EQ(Get("RequestsUrl").toString(), QString());

    // Not an address: refused, the one before kept.
    for (const char* bad : {"999.1.1.1:80", "127.0.0.1:70000", "[::1", "a:b:c"}) {
        // In turn: a part above 255, a port above 65535, a bracket left open, and too many colons.
        SCOPED_TRACE(bad);
        Set("RequestsAddress", QString::fromLatin1(bad));
        EXPECT_EQ(Get("RequestsAddress").toString(), address);
    }
    // A free port then works, and the error is gone.
    Set("RequestsAddress", QStringLiteral("127.0.0.1:0"));
    // The failed attempt left requests off, so there is nothing to turn off before trying again.
    Set("Requests", true);
    EXPECT_TRUE(Get("Requests").toBool());
    EXPECT_EQ(Get("RequestsError").toString(), QString());
}

} // namespace

// Makes no QCoreApplication itself; SetUpTestSuite does so before the first test.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_host_bus.moc"
