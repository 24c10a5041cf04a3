// Start-up: the installer's switches, the missing skin module, and the player run as
// a process of its own.
#include "app/window/PlayerApp.h"
#include "app/window/PlayerDlg.h"
#include "app/window/RegistryKey.h"
#include "tests/support/RecordingUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestPlayerApp : public QObject {
    Q_OBJECT

    // Runs InitInstance with this command line; tells whether the main window ran.
    static bool StartsWindow(const std::vector<std::string>& arguments, RecordingUi& ui,
                             const std::string& module = "karaphon.rcc") {
        PlayerApp app(module);
        app.m_ownUserInterface = false;
        app.m_desktopServices = false;
        app.SetArguments(arguments);
        bool ran = false;
        app.m_onMainWindow = [&](PlayerDlg& dlg) {
            ui.mainWindow = dlg.Hwnd();
            // End the modal loop as soon as it runs, with no file opened.
            QTimer::singleShot(0, &dlg, [&] {
                ran = dlg.isVisible() && !dlg.IsFileOpen();
                auto* exit = dlg.Control(IDC_EXIT);
                QTest::mouseClick(exit, Qt::LeftButton, {}, exit->rect().center());
            });
        };
        const bool result = app.InitInstance();
        if (result != false)
            qWarning("InitInstance returned true");
        if (app.m_resModule || app.m_mainWnd)
            qWarning("the module or the window outlived InitInstance");
        return ran && result == false && !app.m_resModule && !app.m_mainWnd;
    }

    static QString Player() { return QCoreApplication::applicationDirPath() + "/karaphon"; }

    QTemporaryDir m_config;

private slots:
    void initTestCase() {
        // The per-user store goes here, so that the test sees what the program writes.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    // Only the exact switches end the program, wherever they stand; any other word
    // with a slash in front is a switch misspelt, not a song: the player starts
    // without a message.
    void theExactSwitchesEndAndOtherSwitchesAreNoSongs_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("messages");
        QTest::newRow("install") << QStringList{"/Install"} << false << 0;
        QTest::newRow("uninstall") << QStringList{"/Uninstall"} << false << 0;
        QTest::newRow("install, then a name") << QStringList{"/Install", "x"} << false << 0;
        QTest::newRow("a name, then uninstall") << QStringList{"x", "/Uninstall"} << false << 0;
        QTest::newRow("lower case") << QStringList{"/install"} << true << 0;
        QTest::newRow("upper case") << QStringList{"/UNINSTALL"} << true << 0;
        QTest::newRow("uninstallx") << QStringList{"/Uninstallx"} << true << 0;
        QTest::newRow("install and blank") << QStringList{"/Install "} << true << 0;
        QTest::newRow("two misspelt") << QStringList{"/install", "/uninstall"} << true << 0;
        QTest::newRow("empty") << QStringList{} << true << 0;
        // What is taken for a song is opened: these do not exist.
        QTest::newRow("a song") << QStringList{"/tmp/no-such-song.wav"} << true << 1;
        QTest::newRow("a switch, then a song")
            << QStringList{"/install", "/tmp/no-such-song.wav"} << true << 1;
    }
    void theExactSwitchesEndAndOtherSwitchesAreNoSongs() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, starts);
        QFETCH(int, messages);
        std::vector<std::string> args;
        for (const QString& a : arguments)
            args.push_back(a.toStdString());
        RecordingUi ui;
        QCOMPARE(StartsWindow(args, ui), starts);
        QCOMPARE(int(ui.Boxes().size()), messages);
    }

    void aSongOnTheCommandLineOpensAndPlays() {
        QTemporaryDir dir;
        const QString song = dir.filePath("song.wav");
        QVERIFY(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", song, "synth",
                                          "3", "sine", "440"}) == 0);
        RecordingUi ui;
        PlayerApp app;
        app.m_ownUserInterface = false;
        app.m_desktopServices = false;
        app.SetArguments({QFile::encodeName(song).toStdString()});
        bool played = false;
        app.m_onMainWindow = [&](PlayerDlg& dlg) {
            ui.mainWindow = dlg.Hwnd();
            auto* poll = new QTimer(&dlg);
            QObject::connect(poll, &QTimer::timeout, &dlg, [&dlg, &played, poll] {
                if (!dlg.IsPlaying())
                    return;
                played = dlg.FilePath() ==
                         QFile::encodeName(poll->property("song").toString()).toStdString();
                poll->stop();
                dlg.Quit();
            });
            poll->setProperty("song", song);
            poll->start(10);
            // A generous bound: the window ends anyway.
            QTimer::singleShot(20000, &dlg, [&dlg] { dlg.Quit(); });
        };
        app.InitInstance();
        QVERIFY(played);
        QVERIFY(ui.Boxes().empty());
    }

    void aMissingModuleIsOneMessageAndNoWindow() {
        RecordingUi ui;
        QVERIFY(!StartsWindow({}, ui, "no-such-module.rcc"));
        const std::vector<RecordingUi::Box> boxes = ui.Boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].owner, nullptr);
        QCOMPARE(boxes[0].text, std::string("Corrupted program file!\nPlease download it again."));
        QCOMPARE(boxes[0].caption, std::string("Tovik Karaphon"));
        QCOMPARE(boxes[0].type, MB_OK | MB_ICONERROR);
        // Switches still win over a missing module.
        RecordingUi quiet;
        QVERIFY(!StartsWindow({"/Install"}, quiet, "no-such-module.rcc"));
        QVERIFY(quiet.Boxes().empty());
    }

    void theSettingsKeyIsOpenForTheWindowAndAStartWithoutASongWritesNothing() {
        // Only opening a song writes (its folder); earlier tests did.
        QVERIFY(QDir(m_config.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_config.path()));
        RegistryKey key;
        QVERIFY(key.Open("SOFTWARE\\Tovik Software\\Karaphon200"));
        QVERIFY(key.IsOpen());
        QCOMPARE(key.Settings()->organizationName(), QString("Tovik Software"));
        QCOMPARE(key.Settings()->applicationName(), QString("Karaphon200"));
        RegistryKey nameless;
        QVERIFY(!nameless.Open("SOFTWARE"));

        RecordingUi ui;
        QVERIFY(StartsWindow({}, ui));
        key.Close();
        QVERIFY(!key.IsOpen());
        QCOMPARE(QDir(m_config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void theSwitchesEndTheProcessBeforeAnyDisplayIsNeeded() {
        // Without a display the Qt application could not start: ending cleanly shows
        // that nothing of the user interface was loaded.
        for (const QStringList& args : {QStringList{"/Install"}, QStringList{"x", "/Uninstall"}}) {
            QProcess player;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.insert("QT_QPA_PLATFORM", "xcb");
            player.setProcessEnvironment(env);
            player.start(Player(), args);
            QVERIFY(player.waitForFinished(10000));
            QCOMPARE(player.exitStatus(), QProcess::NormalExit);
            QCOMPARE(player.exitCode(), 0);
            QCOMPARE(player.readAllStandardError(), QByteArray());
        }
    }

    void thePlayerRunsUntilItsWindowIsClosed() {
        // With no session bus it runs alone; a file that does not exist is reported
        // and the window stays until it is closed from outside.
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KARAPHON_AUDIO", "virtual");
        player.setProcessEnvironment(env);
        player.start(Player(), {"/nonexistent/song.wav"});
        QVERIFY(player.waitForStarted());
        QVERIFY(!player.waitForFinished(1500));
        player.terminate();
        QVERIFY(player.waitForFinished(10000));
    }
};

QTEST_MAIN(TestPlayerApp)
#include "test_player_app.moc"
