// The real window behind the media controls, on a private session bus
// (dbus-run-session): commands that come together, and songs that cannot be opened.
#include "app/bus/MprisService.h"
#include "app/window/PlayerDlg.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

void WriteSong(const std::string& path, double seconds) {
    std::vector<std::int16_t> samples(std::size_t(44100 * seconds) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(6000 * std::sin(double(i / 2) * 2 * M_PI * 440 / 44100));
    WriteFile(path, Wav16(samples));
}

} // namespace

class TestPlayerBus : public QObject {
    Q_OBJECT

    ResourceModule* module = nullptr;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<PlayerDlg> dlg;
    std::unique_ptr<MprisService> mpris;
    std::unique_ptr<TempDir> dir;

    // Another process's connection, as playerctl's.
    QDBusConnection Client() {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    }
    static QDBusMessage Command(const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(MprisService::kService),
            QString::fromLatin1(MprisService::kObjectPath),
            QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(method));
        m.setArguments(args);
        return m;
    }
    static QDBusMessage OpenUri(const std::string& path) {
        return Command("OpenUri", {QUrl::fromLocalFile(QString::fromStdString(path)).toString()});
    }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        module = ResourceModule::Load();
        QVERIFY(module);
    }
    void cleanupTestCase() {
        ResourceModule::Free(module);
        QThreadPool::globalInstance()->waitForDone();
    }
    void init() {
        ui = std::make_unique<RecordingUi>();
        dir = std::make_unique<TempDir>();
        dlg = std::make_unique<PlayerDlg>();
        ui->mainWindow = dlg->Hwnd();
        dlg->SetResourceModule(module);
        QVERIFY(dlg->OnInitDialog());
        dlg->show();
        mpris = std::make_unique<MprisService>(*dlg);
        QVERIFY(mpris->Register());
        dlg->m_onStatusChanged = [this] { mpris->StatusChanged(); };
    }
    void cleanup() {
        dlg->m_onStatusChanged = nullptr;
        mpris.reset();
        dlg.reset();
        ui.reset();
        dir.reset();
    }

    // OpenUri and Play sent at once, the second before the first is answered, as a
    // media applet may: the song plays, every time.
    void openUriAndPlaySentTogetherPlay() {
        const std::string songs[] = {dir->Path("a.wav"), dir->Path("b.wav")};
        for (const std::string& song : songs)
            WriteSong(song, 30);
        QDBusConnection client = Client();
        int playing = 0;
        for (int round = 0; round < 10; ++round) {
            const std::string& song = songs[round % 2];
            const QDBusPendingCall open = client.asyncCall(OpenUri(song));
            const QDBusPendingCall play =
                client.asyncCall(Command(round % 4 == 3 ? "PlayPause" : "Play"));
            QTRY_VERIFY_WITH_TIMEOUT(open.isFinished() && play.isFinished(), 20000);
            QVERIFY(!open.isError() && !play.isError());
            QCoreApplication::processEvents(); // whatever either left for the event loop
            QCOMPARE(dlg->FilePath(), song);
            if (dlg->IsPlaying() && !dlg->Engine().IsPaused())
                ++playing;
        }
        QCOMPARE(playing, 10);
    }

    // OpenUri with a file that cannot be opened is answered at once, with an error
    // that says why, while the player's message is still up; the song plays on.
    void openUriWithAnUnplayableFileAnswersAtOnce() {
        const std::string song = dir->Path("song.wav");
        WriteSong(song, 60);
        QDBusConnection client = Client();
        const QDBusPendingCall open = client.asyncCall(OpenUri(song));
        QTRY_VERIFY_WITH_TIMEOUT(open.isFinished() && dlg->IsPlaying(), 20000);

        for (const char* name : {"typo.mp3", "typo.flac"}) {
            ui->Clear();
            const QDBusPendingCall bad = client.asyncCall(OpenUri(dir->Path(name)));
            // The box holds the window's thread as a modal box does, until the caller
            // has its answer (or long after it would have given up).
            bool answeredWhileShown = false;
            ui->onBox = [&](const RecordingUi::Box&) {
                answeredWhileShown = QTest::qWaitFor([&] { return bad.isFinished(); }, 10000);
            };
            QTRY_VERIFY_WITH_TIMEOUT(!ui->Boxes().empty(), 20000);
            ui->onBox = nullptr;
            QVERIFY2(answeredWhileShown, name);
            QVERIFY(bad.isError());
            QCOMPARE(bad.error().type(), QDBusError::Failed);
            QVERIFY2(bad.error().message().contains(QLatin1String("No such file or directory")),
                     qPrintable(bad.error().message()));
            QVERIFY(ui->Boxes()[0].text.find("No such file or directory") != std::string::npos);
            QCOMPARE(dlg->FilePath(), song);
            QVERIFY(dlg->IsPlaying());
        }
    }
};

QTEST_MAIN(TestPlayerBus)
#include "test_player_bus.moc"
