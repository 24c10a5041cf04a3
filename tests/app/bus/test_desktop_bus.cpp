// The player on the session bus, run under a private bus (dbus-run-session): one
// player per session, and the media controls' interfaces against a player that
// records what it is asked.
#include "app/bus/MprisService.h"
#include "app/bus/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <limits>
#include <vector>

namespace {

// Stands in for the player. Status and PositionUs return whatever the test has put in the fields,
// and each command appends one string to calls, so that order and arguments are compared together.
// Only SetRepeat and SetTempo change the status; a seek leaves position where it was.
class FakePlayer : public MediaPlayerControl {
public:
    PlayerStatus status;
    std::int64_t position = 0;
    std::vector<std::string> calls;

    PlayerStatus Status() const override { return status; }
    std::int64_t PositionUs() const override { return position; }
    void PlayPause() override { calls.push_back("PlayPause"); }
    void Play() override { calls.push_back("Play"); }
    void Pause() override { calls.push_back("Pause"); }
    void Stop() override { calls.push_back("Stop"); }
    void SeekTo(std::int64_t us) override { calls.push_back("SeekTo " + std::to_string(us)); }
    std::string refusal; // what OpenFile answers
    // Recorded even when refused. An empty answer counts as success; any other text goes back to
    // the D-Bus caller as an error.
    std::string OpenFile(const std::string& path) override {
        calls.push_back("OpenFile " + path);
        return refusal;
    }
    void SetRepeat(bool on) override {
        calls.push_back(on ? "Repeat on" : "Repeat off");
        // Kept in the status so that a later read of LoopStatus, or the next StatusChanged, sees
        // the new value.
        status.repeat = on;
    }
    void SetTempo(int percent) override {
        calls.push_back("Tempo " + std::to_string(percent));
        // Whole percent, where the bus speaks of a factor: a Rate of 1.25 arrives here as 125.
        status.tempo = percent;
    }
    void Raise() override { calls.push_back("Raise"); }
    void Quit() override { calls.push_back("Quit"); }
};

// Catches PropertiesChanged as a media applet would.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    // One map per signal, in order of arrival, so back() is the latest. It fills only while an
    // event loop runs, which is why the tests wait before they read it.
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> seeks;
public slots:
    void Seeked(qlonglong position) { seeks.push_back(position); }
    // Connected through SLOT() with its signature as text: a changed name or parameter list still
    // compiles, and the connect call fails at run time.
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        // The signal belongs to the common properties interface and carries the interface it
        // speaks of as its first argument, so changes of the root interface have to be filtered
        // out here.
        if (interface == QLatin1String("org.mpris.MediaPlayer2.Player"))
            changes.push_back(changed);
    }
};

// A three-minute song that can be played, paused and sought. The track number ends up in the
// track's object path, so passing another number makes it another song even though all else stays
// equal.
PlayerStatus Loaded(PlayerStatus::Playback playback, std::uint64_t track = 1) {
    PlayerStatus s;
    s.playback = playback;
    s.canPlay = s.canPause = s.canSeek = true;
    s.path = "/music/Sänger song.wav";
    s.title = "A Title";
    s.artist = "An Artist";
    s.lengthUs = 180'000'000;
    s.track = track;
    return s;
}

} // namespace

// Qt Test runs initTestCase first and then the other private slots in order of declaration. The
// tests of the media controls register a service on the session connection and question it through
// a second one, so that each call and signal really crosses the bus.
class TestDesktopBus : public QObject {
    Q_OBJECT

    // A second connection: another process's view of the bus.
    QDBusConnection Other(const char* name) {
        // A bus name belongs to a connection, so a rival claim over the first one would merely
        // find the name already its own. Each test passes a different connection name here, so no
        // two share a connection.
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QString::fromLatin1(name));
    }
    QDBusMessage Call(QDBusConnection bus, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(MprisService::kService),
            QString::fromLatin1(MprisService::kObjectPath), interface, method);
        m.setArguments(args);
        // The service lives on this same thread. BlockWithGui keeps the event loop running during
        // the wait, so that the service can answer; a plain blocking call would sit there until
        // the 5 seconds were over.
        return bus.call(m, QDBus::BlockWithGui, 5000);
    }
    QVariant Property(QDBusConnection bus, const QString& interface, const QString& name) {
        const QDBusMessage reply = Call(bus, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        // A failed read gives an invalid QVariant, which converts to empty text, 0 or false.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        // Get wraps its value in a D-Bus variant, which is taken off here. A map such as Metadata
        // is then still a QDBusArgument, for the caller to unpack.
        return reply.arguments().front().value<QDBusVariant>().variant();
    }
    static QString PlayerInterface() { return QStringLiteral("org.mpris.MediaPlayer2.Player"); }
    static QString RootInterface() { return QStringLiteral("org.mpris.MediaPlayer2"); }

private slots:
    void initTestCase() {
        // A failure in initTestCase keeps the other tests from running, so a missing bus is
        // reported once and not by each of them.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    }

    void argumentsBecomeAbsoluteLocalFiles_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("file");
        // The expected path is worked out at run time, since it depends on the directory the test
        // is started in.
        QTest::newRow("relative") << "songs/a.mp3"
                                  << QDir::current().absoluteFilePath("songs/a.mp3");
        QTest::newRow("absolute") << "/tmp/a b.wav"
                                  << "/tmp/a b.wav";
        // Percent escapes are decoded in a URL, so %20 becomes a space; the plain path above is
        // taken as it stands.
        QTest::newRow("file URL") << "file:///tmp/a%20b.wav"
                                  << "/tmp/a b.wav";
        // A URL of another scheme names no local file, so nothing comes out, rather than a path
        // made up from its text.
        QTest::newRow("other scheme") << "https://example.org/a.mp3" << QString();
        QTest::newRow("none") << QString() << QString();
    }
    void argumentsBecomeAbsoluteLocalFiles() {
        QFETCH(QString, argument);
        QFETCH(QString, file);
        QCOMPARE(SingleInstance::AbsoluteFile(argument), file);
    }

    // The first instance holds the name; the second and third claim it from connections of their
    // own, find it taken and pass on what they were started with. The owner reports that as
    // openRequested with the file, or as raiseRequested without one.
    void aLaterStartHandsItsFileToTheFirstAndEnds() {
        const QString name = QStringLiteral("org.karaphon.Test.One");
        SingleInstance first(QDBusConnection::sessionBus(), name);
        QCOMPARE(first.Claim(QStringLiteral("/a.wav")), SingleInstance::Role::First);
        // The spies are attached after the first claim, so they record only what later starts
        // send.
        QSignalSpy opened(&first, &SingleInstance::openRequested);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        // The first player answers from a loop of its own, as another process would
        // while this one waits for the answer.
        QThread elsewhere;
        elsewhere.start();
        // An object can only be pushed away from the thread it lives on, so this happens here, and
        // before the next Claim blocks this thread.
        first.moveToThread(&elsewhere);
        // Declared after first and elsewhere, so it runs before either is destroyed: a QThread
        // must not be destroyed while running, and first must no longer be in use by its loop.
        const auto stop = qScopeGuard([&] {
            elsewhere.quit();
            elsewhere.wait();
        });

        SingleInstance second(Other("second"), name);
        QCOMPARE(second.Claim(QStringLiteral("/music/b c.mp3")), SingleInstance::Role::HandedOver);
        // The signal is emitted on the other thread, so it is waited for instead of being expected
        // the moment Claim returns.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
        QCOMPARE(opened.front().front().toString(), QStringLiteral("/music/b c.mp3"));
        // A start with a file is reported as openRequested alone, not as both signals.
        QCOMPARE(raised.size(), 0);

        // With no file, only a raise.
        SingleInstance third(Other("third"), name);
        QCOMPARE(third.Claim(QString()), SingleInstance::Role::HandedOver);
        QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 1, 5000);
        // Still the one from the second start: a start without a file must not pass for a request
        // to open an empty path.
        QCOMPARE(opened.size(), 1);
    }

    void theNameIsFreeAgainWhenTheFirstEnds() {
        const QString name = QStringLiteral("org.karaphon.Test.Two");
        {
            // The session connection stays open when this scope ends, so the bus does not drop the
            // name by itself; the instance has to give it up as it is destroyed.
            SingleInstance first(QDBusConnection::sessionBus(), name);
            QCOMPARE(first.Claim(QString()), SingleInstance::Role::First);
        }
        SingleInstance next(Other("next"), name);
        QCOMPARE(next.Claim(QString()), SingleInstance::Role::First);
    }

    void withoutABusEveryStartRunsAlone() {
        // A QDBusConnection made from an unknown name is a disconnected one, which serves as a
        // session without a bus.
        SingleInstance alone(QDBusConnection(QStringLiteral("no such connection")));
        QCOMPARE(alone.Claim(QStringLiteral("/a.wav")), SingleInstance::Role::Alone);
        FakePlayer player;
        MprisService service(player);
        QVERIFY(!service.Register(QDBusConnection(QStringLiteral("no such connection"))));
        service.StatusChanged(); // nothing to tell, nothing breaks
        service.Seeked(1);
    }

    void thePropertiesDescribeThePlayerAndItsSong() {
        FakePlayer player;
        player.status = Loaded(PlayerStatus::Playback::Paused);
        player.position = 42'000'000;
        MprisService service(player);
        QVERIFY(service.Register());
        // On a private bus no other player holds the name, so the service gets exactly the one
        // that Call addresses.
        QCOMPARE(service.ServiceName(), QString::fromLatin1(MprisService::kService));
        QDBusConnection client = Other("properties");

        QCOMPARE(Property(client, PlayerInterface(), "PlaybackStatus").toString(),
                 QStringLiteral("Paused"));
        // MPRIS counts time in microseconds, so this is 42 seconds.
        QCOMPARE(Property(client, PlayerInterface(), "Position").toLongLong(), 42'000'000);
        // The name doubles as the failure message; without it the loop would not tell which
        // property was wrong.
        for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanControl"})
            QVERIFY2(Property(client, PlayerInterface(), name).toBool(), name);
        // Nothing comes before or after the song. The Next and Previous methods still answer, as
        // the test of the commands shows, but do nothing.
        for (const char* name : {"CanGoNext", "CanGoPrevious"})
            QVERIFY2(!Property(client, PlayerInterface(), name).toBool(), name);
        QCOMPARE(Property(client, PlayerInterface(), "Rate").toDouble(), 1.0);
        QCOMPARE(Property(client, RootInterface(), "Identity").toString(),
                 QStringLiteral("Karaphon"));
        QCOMPARE(Property(client, RootInterface(), "DesktopEntry").toString(),
                 QStringLiteral("karaphon"));
        QVERIFY(Property(client, RootInterface(), "CanRaise").toBool());
        QVERIFY(Property(client, RootInterface(), "CanQuit").toBool());
        // Every kind of file the desktop entry offers the player for.
        QFile entry(QStringLiteral(KARAPHON_DESKTOP_ENTRY));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList offered;
        // The nine characters of the key are cut off. A list in a desktop entry may end in a
        // semicolon, and the empty part after it is skipped.
        for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
            if (line.startsWith(QLatin1String("MimeType=")))
                offered = line.mid(9).split(';', Qt::SkipEmptyParts);
        // Shows that the key was found and split, so that two empty lists cannot pass as equal
        // below.
        QVERIFY(offered.contains(QStringLiteral("audio/flac")));
        QStringList listed = Property(client, RootInterface(), "SupportedMimeTypes").toStringList();
        // The order of the types has no meaning, so both lists are sorted before they are
        // compared.
        listed.sort();
        offered.sort();
        QCOMPARE(listed, offered);

        const QVariant raw = Property(client, PlayerInterface(), "Metadata");
        QVariantMap metadata;
        // Qt delivers a D-Bus map still marshalled; streaming it out is what fills the
        // QVariantMap.
        raw.value<QDBusArgument>() >> metadata;
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/karaphon/Karaphon/track/1"));
        QCOMPARE(metadata.value("mpris:length").toLongLong(), 180'000'000);
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("A Title"));
        // A list even for a single artist, as the xesam field is defined.
        QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"An Artist"});
        // The path as a URL: the letter ä is two bytes in UTF-8 and becomes %C3%A4, the space
        // becomes %20, and the slashes stay.
        QCOMPARE(metadata.value("xesam:url").toString(),
                 QStringLiteral("file:///music/S%C3%A4nger%20song.wav"));

        // Without a song: stopped, nothing to play or seek, no metadata.
        player.status = PlayerStatus();
        // StatusChanged was not called after the status was replaced, so this also shows that a
        // read asks the player at that moment and does not return a remembered value.
        QCOMPARE(Property(client, PlayerInterface(), "PlaybackStatus").toString(),
                 QStringLiteral("Stopped"));
        QVERIFY(!Property(client, PlayerInterface(), "CanPlay").toBool());
        QVERIFY(!Property(client, PlayerInterface(), "CanSeek").toBool());
        QVERIFY(MprisService::Metadata(player.status).isEmpty());
    }

    // Each case is a call and the strings the player should then have recorded; an empty list
    // means that the call is answered but has no effect. The position stays at 10 seconds
    // throughout, so a Seek of 5 seconds asks for 15, and one of -30 would give -20 and is held at
    // 0.
    void everyCommandReachesThePlayer() {
        FakePlayer player;
        player.status = Loaded(PlayerStatus::Playback::Playing, 7);
        player.position = 10'000'000;
        MprisService service(player);
        QVERIFY(service.Register());
        QDBusConnection client = Other("commands");
        const QDBusObjectPath track("/org/karaphon/Karaphon/track/7");
        // A client may still be showing the previous song when it sends SetPosition. The track it
        // names is then no longer the loaded one, and the request is dropped rather than moving
        // within the wrong song.
        const QDBusObjectPath stale("/org/karaphon/Karaphon/track/6");
        // SetPosition ignores what Seek would clamp: with a song of 180 seconds, both 181 seconds
        // and -1 leave the player alone. The largest offset added to 10 seconds would overflow 64
        // bits, so there the sum has to stop at the maximum.
        struct {
            const char* method;
            QVariantList args;
            std::vector<std::string> expected;
        } cases[] = {
            {"PlayPause", {}, {"PlayPause"}},
            {"Play", {}, {"Play"}},
            {"Pause", {}, {"Pause"}},
            {"Stop", {}, {"Stop"}},
            {"Seek", {qlonglong(5'000'000)}, {"SeekTo 15000000"}},
            {"Seek", {qlonglong(-30'000'000)}, {"SeekTo 0"}},
            // Offsets as far as they go saturate: past the end is the end.
            {"Seek",
             {std::numeric_limits<qlonglong>::max()},
             {"SeekTo " + std::to_string(std::numeric_limits<qlonglong>::max())}},
            {"Seek", {std::numeric_limits<qlonglong>::min()}, {"SeekTo 0"}},
            {"SetPosition", {QVariant::fromValue(track), qlonglong(60'000'000)}, {"SetPosition"}},
            {"SetPosition", {QVariant::fromValue(stale), qlonglong(60'000'000)}, {}},
            {"SetPosition", {QVariant::fromValue(track), qlonglong(181'000'000)}, {}},
            {"SetPosition", {QVariant::fromValue(track), qlonglong(-1)}, {}},
            {"OpenUri",
             {QStringLiteral("file:///music/next%20one.mp3")},
             {"OpenFile /music/next one.mp3"}},
            {"OpenUri", {QStringLiteral("https://example.org/x.mp3")}, {}},
            {"Next", {}, {}},
            {"Previous", {}, {}},
        };
        for (auto& c : cases) {
            player.calls.clear();
            const QDBusMessage reply = Call(client, PlayerInterface(), c.method, c.args);
            // This holds for the ignored requests too: a foreign URL or a stale track gets an
            // ordinary reply, not an error.
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, c.method);
            // In the table "SetPosition" only marks the request that is accepted. It reaches the
            // player as a SeekTo with the absolute position, one minute.
            if (c.expected == std::vector<std::string>{"SetPosition"})
                c.expected = {"SeekTo 60000000"};
            QVERIFY2(player.calls == c.expected, c.method);
        }
        // A file the player cannot open: an error that says why, at once.
        player.refusal = "No such file or directory";
        const QDBusMessage refused =
            Call(client, PlayerInterface(), "OpenUri", {QStringLiteral("file:///music/typo.mp3")});
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        // The message joins the decoded local path and the player's own words with a colon.
        QCOMPARE(refused.errorMessage(),
                 QStringLiteral("/music/typo.mp3: No such file or directory"));
        player.refusal.clear();
        // No seek while the player cannot seek.
        player.status.canSeek = false;
        player.calls.clear();
        Call(client, PlayerInterface(), "Seek", {qlonglong(1'000'000)});
        QVERIFY(player.calls.empty());
        // These two belong to the root interface, hence a loop of their own. FakePlayer records
        // them under the method's name, so one string serves as both call and expectation.
        for (const char* method : {"Raise", "Quit"}) {
            player.calls.clear();
            QCOMPARE(Call(client, RootInterface(), method).type(), QDBusMessage::ReplyMessage);
            QCOMPARE(player.calls, std::vector<std::string>{method});
        }
    }

    // LoopStatus is the repeat button: read, written (None and Track only) and
    // announced when it changes.
    void theLoopStatusIsTheRepeatButton() {
        FakePlayer player;
        player.status = Loaded(PlayerStatus::Playback::Playing);
        MprisService service(player);
        QVERIFY(service.Register());
        QDBusConnection client = Other("loop");
        ChangeListener listener;
        // The empty service name accepts the signal from any sender; the object path, interface
        // and signal name still narrow it down.
        QVERIFY(client.connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                               "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                               SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
        // Set expects its value inside a D-Bus variant. A bare string would give the call another
        // signature, which does not match the method.
        const auto set = [&](const QString& value) {
            return Call(client, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("Set"),
                        {PlayerInterface(), QStringLiteral("LoopStatus"),
                         QVariant::fromValue(QDBusVariant(value))});
        };
        QCOMPARE(Property(client, PlayerInterface(), "LoopStatus").toString(),
                 QStringLiteral("None"));
        QCOMPARE(set(QStringLiteral("Track")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(player.calls, std::vector<std::string>{"Repeat on"});
        QCOMPARE(Property(client, PlayerInterface(), "LoopStatus").toString(),
                 QStringLiteral("Track"));
        // FakePlayer has no link back to the service, so the test itself has to say that the
        // status has changed.
        service.StatusChanged();
        QVERIFY(QTest::qWaitFor([&] { return !listener.changes.empty(); }, 5000));
        QCOMPARE(listener.changes.back().value("LoopStatus").toString(), QStringLiteral("Track"));
        player.calls.clear();
        set(QStringLiteral("Playlist"));
        set(QStringLiteral("track"));
        // Playlist is a valid MPRIS value that this player does not take, and "track" differs only
        // in case: neither may touch the repeat button.
        QVERIFY(player.calls.empty());
        set(QStringLiteral("None"));
        QCOMPARE(player.calls, std::vector<std::string>{"Repeat off"});
        QCOMPARE(Property(client, PlayerInterface(), "LoopStatus").toString(),
                 QStringLiteral("None"));
    }

    // The Rate is the tempo, within the player's range: read, written (to whole percent,
    // an end for a rate beyond it, a pause for 0) and announced when it changes; a player
    // without a tempo has the one rate 1.
    void theRateIsTheTempo() {
        FakePlayer player;
        player.status = Loaded(PlayerStatus::Playback::Playing);
        MprisService service(player);
        QVERIFY(service.Register());
        QDBusConnection client = Other("rate");
        // The tempo limits are still at their defaults here, which stand for a player without a
        // tempo.
        for (const char* name : {"Rate", "MinimumRate", "MaximumRate"})
            QCOMPARE(Property(client, PlayerInterface(), name).toDouble(), 1.0);
        player.status.minTempo = 50;
        player.status.maxTempo = 150;
        player.status.tempo = 80;
        QCOMPARE(Property(client, PlayerInterface(), "Rate").toDouble(), 0.8);
        QCOMPARE(Property(client, PlayerInterface(), "MinimumRate").toDouble(), 0.5);
        QCOMPARE(Property(client, PlayerInterface(), "MaximumRate").toDouble(), 1.5);

        ChangeListener listener;
        QVERIFY(client.connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                               "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                               SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
        const auto set = [&](double rate) {
            return Call(client, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("Set"),
                        {PlayerInterface(), QStringLiteral("Rate"),
                         QVariant::fromValue(QDBusVariant(rate))});
        };
        QCOMPARE(set(1.25).type(), QDBusMessage::ReplyMessage);
        set(3.0);
        set(0.1);
        set(0.0);
        // 1.25 is within the range and becomes 125. 3.0 lies above 1.5 and ends at 150, 0.1 lies
        // below 0.5 and ends at 50. Zero is not raised to the minimum but pauses, as MPRIS asks.
        QCOMPARE(player.calls,
                 (std::vector<std::string>{"Tempo 125", "Tempo 150", "Tempo 50", "Pause"}));
        service.StatusChanged();
        QVERIFY(QTest::qWaitFor([&] { return !listener.changes.empty(); }, 5000));
        // The last tempo written was 50 percent, and the pause after it did not touch that.
        QCOMPARE(listener.changes.back().value("Rate").toDouble(), 0.5);
    }

    void changesAreAnnouncedOnceAndSeeksAsSeeked() {
        FakePlayer player;
        MprisService service(player);
        QVERIFY(service.Register());
        QDBusConnection client = Other("listener");
        ChangeListener listener;
        QVERIFY(client.connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                               "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                               SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
        // Returns as soon as the list holds anything, so the list must be cleared before each new
        // step; otherwise an earlier signal would end the wait at once.
        auto settle = [&] {
            return QTest::qWaitFor([&] { return !listener.changes.empty(); }, 5000);
        };

        player.status = Loaded(PlayerStatus::Playback::Stopped);
        service.StatusChanged();
        QVERIFY(settle());
        QCOMPARE(listener.changes.size(), std::size_t(1));
        QVariantMap c = listener.changes.back();
        // The service started out with an empty player, so loading a song changes the metadata and
        // what can be done with it.
        QVERIFY(c.contains("Metadata") && c.contains("CanPlay") && c.contains("CanSeek"));
        QVERIFY(!c.contains("PlaybackStatus")); // stopped before and after

        listener.changes.clear();
        // A signal that should not come cannot be waited for. Signals arrive in the order sent, so
        // a stray one from here would spoil the count or the keys checked after the next change.
        service.StatusChanged(); // nothing differs: nothing is sent
        player.status.playback = PlayerStatus::Playback::Playing;
        service.StatusChanged();
        QVERIFY(settle());
        QCOMPARE(listener.changes.size(), std::size_t(1));
        // The whole list of keys is compared, since properties that stayed the same must not be
        // sent along.
        QCOMPARE(listener.changes.back().keys(), QStringList{"PlaybackStatus"});
        QCOMPARE(listener.changes.back().value("PlaybackStatus").toString(),
                 QStringLiteral("Playing"));

        listener.changes.clear();
        // Title, path and length are the same as before; the track number alone makes the metadata
        // differ.
        player.status = Loaded(PlayerStatus::Playback::Playing, 2); // another song
        service.StatusChanged();
        QVERIFY(settle());
        QCOMPARE(listener.changes.back().keys(), QStringList{"Metadata"});

        // MPRIS does not announce Position through PropertiesChanged; a jump has this signal of
        // its own, which carries the new absolute position.
        QVERIFY(client.connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                               PlayerInterface(), "Seeked", &listener, SLOT(Seeked(qlonglong))));
        service.Seeked(90'000'000);
        QVERIFY(QTest::qWaitFor([&] { return !listener.seeks.empty(); }, 5000));
        QCOMPARE(listener.seeks, std::vector<qlonglong>{90'000'000});
    }
};

// Runs on a QCoreApplication: no display is needed, yet there is an event loop for the bus. The
// moc file is included below because the Q_OBJECT classes are defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestDesktopBus)
#include "test_desktop_bus.moc"
