#include "app/window/SaveProgressDlg.h"
#include "engine/BassHistory.h"
#include "engine/SoundExport.h"
#include "media/Mp3Source.h"
#include "platform/qt/QtUi.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct SaveDialogFixture : ::testing::Test {
    void SetUp() override {
        SetUi(&qtUi);
        module = ResourceModule::Load();
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        ResourceModule::Free(module);
        SetUi(nullptr);
    }
    std::string Make(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // What the save command sets before it runs the dialog: the engine's settings
    // after start-up, with the centre cancelled and no volume stage.
    void Configure(SaveProgressDlg& dlg) { dlg.SetSettings(StartupSaveSettings()); }
    static std::vector<std::int16_t> Tone(std::size_t frames) {
        std::vector<std::int16_t> s(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            s[2 * i] = std::int16_t((i * 37) % 20000 - 10000);
            s[2 * i + 1] = std::int16_t((i * 53) % 16000 - 8000);
        }
        return s;
    }
    // Runs karaphon-cook on input with its defaults (the Save command's settings).
    Bytes Cooked(const std::string& input) {
        const std::string out = dir.Path("cook-reference.wav");
        const std::string cmd =
            std::string(KARAPHON_COOK_BIN) + " -q -o '" + out + "' '" + input + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ReadFileBytes(out);
    }

    QtUi qtUi;
    TempDir dir;
    ResourceModule* module = nullptr;
    BassHistory history; // the player's, fresh as at its start
};

TEST_F(SaveDialogFixture, ExportsWhatTheCommandLineToolWritesAndClosesHalfASecondAfter) {
    const std::string in = Make("song.wav", Wav16(Tone(441000))); // ten seconds
    const std::string out = dir.Path("song.cooked.wav");
    SaveProgressDlg dlg(history);
    dlg.SetResourceModule(module);
    ASSERT_TRUE(dlg.OpenSource(in));
    ASSERT_TRUE(dlg.CreateOutput(out));
    Configure(dlg);
    QElapsedTimer clock;
    clock.start();
    dlg.DoModal();
    // 500 ms before the export starts and 500 ms after the output is closed.
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_EQ(dlg.windowTitle().toStdString(), LoadModuleString(module, 11));
    EXPECT_EQ(dlg.Progress(), 100);
    EXPECT_EQ(dlg.ProgressText(), QStringLiteral("100%"));
    // The whole caption fits the title bar, in its bold face, beside the buttons.
    QFont bold = dlg.font();
    bold.setBold(true);
    EXPECT_GE(dlg.width(), QFontMetrics(bold).horizontalAdvance(dlg.windowTitle()) + 100);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFileBytes(out), Cooked(in));
}

TEST_F(SaveDialogFixture, CancelBeforeTheStartLeavesOneProcessedBlock) {
    const std::string in = Make("song.wav", Wav16(Tone(441000)));
    const std::string out = dir.Path("one.wav");
    SaveProgressDlg dlg(history);
    dlg.SetResourceModule(module);
    ASSERT_TRUE(dlg.OpenSource(in));
    ASSERT_TRUE(dlg.CreateOutput(out));
    Configure(dlg);
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.reject(); }); // Cancel, as Esc would
    dlg.DoModal();
    const ParsedWav w = ParseWav(ReadFileBytes(out));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.dataSize, 17640u);
    EXPECT_EQ(w.riffSize, 36u + 17640u);
}

TEST_F(SaveDialogFixture, CancelDuringTheExportStopsAtTheNextTenthBlock) {
    const std::string in = Make("long.wav", Wav16(Tone(441000 * 3)));
    const std::string out = dir.Path("part.wav");
    SaveProgressDlg dlg(history);
    dlg.SetResourceModule(module);
    ASSERT_TRUE(dlg.OpenSource(in));
    ASSERT_TRUE(dlg.CreateOutput(out));
    Configure(dlg);
    // Press Cancel once the first progress has reached the bar.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&dlg] {
        if (dlg.Progress() > 0)
            dlg.findChild<QPushButton*>()->click();
    });
    poll.start(0);
    dlg.DoModal();
    const ParsedWav w = ParseWav(ReadFileBytes(out));
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.dataSize, 0u);
    EXPECT_LT(w.dataSize, 3u * 1764000u);
    EXPECT_EQ(w.dataSize % (10u * 17640u), 0u);
}

// The window system's close in the middle of the export ends nothing at once: the
// window stays until the finish timer, after the output has been closed whole.
TEST_F(SaveDialogFixture, ACloseRequestDuringTheExportIsIgnored) {
    const std::string in = Make("long.wav", Wav16(Tone(441000 * 3)));
    const std::string out = dir.Path("closed.wav");
    SaveProgressDlg dlg(history);
    dlg.SetResourceModule(module);
    ASSERT_TRUE(dlg.OpenSource(in));
    ASSERT_TRUE(dlg.CreateOutput(out));
    Configure(dlg);
    bool closed = true;
    bool stillShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        if (dlg.Progress() > 0 && closed) {
            closed = dlg.close();
            stillShown = dlg.isVisible();
        }
    });
    poll.start(0);
    dlg.DoModal();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(dlg.Source(), nullptr);
    const ParsedWav w = ParseWav(ReadFileBytes(out));
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.dataSize, 0u);
}

TEST_F(SaveDialogFixture, AnMp3SourceIsExportedAndClosed) {
    const std::string in = std::string(KARAPHON_TEST_DATA) + "/mpeg1-44100-128-js.mp3";
    const std::string out = dir.Path("mp3.cooked.wav");
    SaveProgressDlg dlg(history);
    dlg.SetResourceModule(module);
    ASSERT_TRUE(dlg.OpenSource(in));
    ASSERT_TRUE(dlg.CreateOutput(out));
    Configure(dlg);
    dlg.DoModal();
    EXPECT_EQ(dlg.Source(), nullptr); // the source was closed when the dialog ended
    EXPECT_TRUE(dlg.ExportResult());

    // The same export straight through the routine, from the same empty bass history.
    BassHistory fresh;
    const std::string ref = dir.Path("ref.wav");
    Mp3Source direct;
    ASSERT_TRUE(direct.Open(in));
    RecordingMonitor monitor;
    ASSERT_TRUE(ExportFile(direct, in, ref, StartupSaveSettings(), fresh, monitor));
    const Bytes written = ReadFileBytes(out);
    EXPECT_GT(ParseWav(written).dataSize, 0u);
    EXPECT_EQ(written, ReadFileBytes(ref));
}

} // namespace

// Save onto a device or a FIFO writes into it and leaves it what it was; a FIFO that
// nobody reads is refused at once (the window never waits on it), and a reader that
// goes away fails the save without ending the player by SIGPIPE.
TEST_F(SaveDialogFixture, SavingOntoADeviceOrAFifoWritesIntoIt) {
    const std::string in = Make("song.wav", Wav16(Tone(44100)));
    const std::string fifo = dir.Path("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        SaveProgressDlg dlg(history);
        dlg.SetResourceModule(module);
        ASSERT_TRUE(dlg.OpenSource(in));
        const Result r = dlg.CreateOutput(fifo);
        EXPECT_EQ(r.kind, ErrorKind::CannotCreate);
        EXPECT_EQ(r.reason, "no program is reading from this FIFO");
    }
    for (std::size_t limit : {std::size_t(1) << 30, std::size_t(1000)}) {
        SCOPED_TRACE(limit);
        Bytes got;
        std::atomic<bool> open{false};
        std::thread reader([&] {
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            open = true;
            std::uint8_t buffer[4096];
            for (ssize_t n; got.size() < limit && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                got.insert(got.end(), buffer, buffer + n);
            ::close(fd);
        });
        SaveProgressDlg dlg(history);
        dlg.SetResourceModule(module);
        ASSERT_TRUE(dlg.OpenSource(in));
        // The reader's open returns once a writer has the FIFO too, so try until then.
        Result created = dlg.CreateOutput(fifo);
        for (int tries = 0; !created && !open && tries < 12000; ++tries) { // a minute
            QThread::msleep(5);
            created = dlg.CreateOutput(fifo);
        }
        ASSERT_TRUE(created) << created.reason;
        Configure(dlg);
        // The failure's message box, answered as the user would.
        QString shown;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    shown = box->text();
                    box->done(QMessageBox::Ok);
                }
        });
        answer.start(50);
        dlg.DoModal();
        answer.stop();
        reader.join();
        struct stat st {};
        ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (limit > 1000) {
            EXPECT_TRUE(dlg.ExportResult()) << dlg.ExportResult().reason;
            EXPECT_EQ(got.size(), 44u + 44100u * 4);
        } else {
            EXPECT_EQ(dlg.ExportResult().kind, ErrorKind::CannotWrite);
            EXPECT_TRUE(shown.contains(QStringLiteral("Broken pipe"))) << shown.toStdString();
        }
    }
}
