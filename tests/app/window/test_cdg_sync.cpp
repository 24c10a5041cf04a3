// The player with a CD+G song on a real X display (Xvfb) and the virtual sound device
// at the pace of real playback: the lyrics window shows the graphics, and every frame
// it paints shows the packets due at the sample the device is playing at the moment
// of painting, within 50 ms, from the start and after a seek backwards; an MP3 with
// its .CDG beside it does the same in another key. Every wait is for an event (the
// device's played count, a paint), with generous bounds, so load only slows it.
#include "app/lyrics/CdgLyricsView.h"
#include "app/lyrics/LyricsClock.h"
#include "app/lyrics/LyricsWnd.h"
#include "app/window/PlayerDlg.h"
#include "controls/CdgView.h"
#include "controls/SkinButton.h"
#include "controls/SkinSlider.h"
#include "platform/qt/QtUi.h"
#include "tests/support/CdgPackets.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

using namespace cdgpackets;

namespace {

constexpr int kRate = 44100;
// Paints checked in each run, from the first block heard on.
constexpr int kMinFrames = 20;
constexpr double kMinHeard = 0.1 * kRate;

// A song of seconds of tone, and graphics with a new tile in every packet so that
// every frame has something new to paint.
void WriteSong(const std::string& wavPath, const std::string& cdgPath, double seconds) {
    const int frames = int(kRate * seconds);
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = std::int16_t(6000 * std::sin(i * 2 * M_PI * 330 / kRate));
        samples[2 * i] = v;
        samples[2 * i + 1] = std::int16_t(v / 2);
    }
    WriteFile(wavPath, Wav16(samples));
    std::vector<Packet> packets = {MemoryPreset(0)};
    const std::size_t count = std::size_t(seconds * 300);
    for (std::size_t i = 1; i < count; ++i) {
        TileRows rows{};
        rows.fill(std::uint8_t(i & 63));
        packets.push_back(Tile(int(i % 16), int((i / 16) % 16), 1 + int(i % 16), 1 + int(i % 48),
                               rows, i % 3 == 0));
    }
    WriteFile(cdgPath, Stream(packets));
}

// What one painted frame showed, and what the device was playing at the moment the
// paint read the clock.
struct Frame {
    std::size_t packet;
    double heardFrames; // frames played since the device's last reset
    std::uint32_t resets;
};

// The lyrics window's clock, noting with the reading each paint of the graphics makes
// the device's played frames at that same instant; the packet that paint drew is
// taken once it is done (at the next paint, or at Flush). So the picture is compared
// with the sound heard when it was drawn, however late the machine's load makes the
// paint come.
class PaintRecorder : public QObject, public LyricsClock {
public:
    // Becomes the window's clock and watches its graphics until destroyed.
    PaintRecorder(LyricsWnd* wnd, CdgView* view, const PlayerDlg& dlg)
        : m_wnd(wnd), m_view(view), m_dlg(dlg) {
        view->installEventFilter(this);
        wnd->SetClock(this);
    }
    ~PaintRecorder() override { m_wnd->SetClock(nullptr); }
    std::vector<Frame> frames;

    double PlayedMs() const override {
        const std::int64_t now = PlayedFrames::NowNs();
        const double ms = m_dlg.Engine().Played().HeardMs(now);
        // Only the reading the paint itself makes, before it has drawn.
        const SoundOutput* device = m_dlg.Engine().Output();
        if (device && m_painting && m_view->PaintCount() == m_paintsBefore) {
            const PlayedFrames::Snapshot s = device->Played().Read();
            m_pending = Frame{0, PlayedFrames::HeardAt(s, now, kRate), s.resets};
            m_painting = false;
        }
        return ms;
    }
    // Takes the last paint's packet.
    void Flush() {
        if (m_pending && m_view->PaintCount() > m_paintsBefore) {
            m_pending->packet = m_view->PaintedPacket();
            frames.push_back(*m_pending);
            m_pending.reset();
        }
        m_painting = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_view && event->type() == QEvent::Paint) {
            Flush();
            m_painting = true;
            m_paintsBefore = m_view->PaintCount();
        }
        return false;
    }

private:
    LyricsWnd* m_wnd;
    const CdgView* m_view;
    const PlayerDlg& m_dlg;
    mutable bool m_painting = false;
    std::uint64_t m_paintsBefore = 0;
    mutable std::optional<Frame> m_pending;
};

// The player with its file dialogs answered by the test.
class TestDlg : public PlayerDlg {
public:
    std::string open, saveAs;

protected:
    std::optional<std::string> ChooseOpenFile() override { return open; }
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return saveAs; }
};

} // namespace

class CdgSyncTest : public QObject {
    Q_OBJECT

    QtUi qt;
    ResourceModule* module = nullptr;
    std::unique_ptr<TestDlg> dlg;
    std::unique_ptr<TempDir> dir;

    CdgLyricsView* GraphicsView() const {
        LyricsWnd* wnd = dlg->LyricsWindow();
        return wnd ? dynamic_cast<CdgLyricsView*>(wnd->View()) : nullptr;
    }
    const SoundOutput* Device() const { return dlg->Engine().Output(); }
    void Press(unsigned id) {
        auto* button = dynamic_cast<SkinButton*>(dlg->Control(id));
        QVERIFY(button);
        emit button->activated();
    }
    void Play() { Press(IDC_PLAYPAUSE); }
    // Opens the song through the open button and its dialog, as a user does.
    void Open(const std::string& path) {
        dlg->open = path;
        Press(IDC_OPENCLOSE);
        QVERIFY(dlg->IsFileOpen());
    }
    // Waits for the device to play a run other than the one after `resets` resets;
    // returns the new run's reset count.
    std::uint32_t NextRun(std::int64_t resets) {
        std::uint32_t now = 0;
        const bool started = QTest::qWaitFor(
            [&] {
                const PlayedFrames::Snapshot s = Device()->Played().Read();
                now = s.resets;
                return std::int64_t(s.resets) != resets && s.position > 0;
            },
            60000);
        if (!started)
            qFatal("the device did not start playing");
        return now;
    }
    // Waits until the device has played seconds of its run after `resets` resets.
    void WaitForHeard(std::uint32_t resets, double seconds) {
        const bool heard = QTest::qWaitFor(
            [&] {
                const PlayedFrames::Snapshot s = Device()->Played().Read();
                return s.resets == resets &&
                       PlayedFrames::HeardAt(s, PlayedFrames::NowNs(), kRate) >= seconds * kRate;
            },
            60000);
        if (!heard)
            qFatal("the device did not play on");
    }
    // Waits for paints enough to check in that run.
    static void WaitForPaints(PaintRecorder& recorder, std::uint32_t resets) {
        const bool painted = QTest::qWaitFor(
            [&] {
                recorder.Flush();
                return std::count_if(recorder.frames.begin(), recorder.frames.end(),
                                     [&](const Frame& f) {
                                         return f.resets == resets && f.heardFrames >= kMinHeard;
                                     }) >= kMinFrames;
            },
            60000);
        if (!painted)
            qFatal("the graphics were not painted");
    }
    void Seek(int ms) {
        auto* slider = dynamic_cast<SkinSlider*>(dlg->Control(IDC_POSITION));
        QVERIFY(slider);
        // As a user drags the thumb and lets go; the slider counts milliseconds.
        slider->SetPos(ms);
        emit slider->scrolled(int(TB_THUMBTRACK));
        emit slider->scrolled(int(TB_THUMBPOSITION));
    }

    // Checks the frames of one run of the device (after its reset number resets),
    // which began at song frame start: each painted packet within 50 ms of the sound,
    // which at a tempo moves tempo/100 song frames for each frame played.
    static void CheckRun(const std::vector<Frame>& frames, std::size_t begin, std::size_t end,
                         std::uint32_t resets, double start, const char* what, double tempo = 100) {
        int checked = 0;
        double worst = 0;
        for (std::size_t i = begin; i < end && i < frames.size(); ++i) {
            const Frame& f = frames[i];
            // The first frames of a run come before its first block is heard.
            if (f.resets != resets || f.heardFrames < kMinHeard)
                continue;
            const double soundMs = (start + f.heardFrames * tempo / 100) * 1000.0 / kRate;
            const double pictureMs = double(f.packet) * 1000.0 / 300;
            worst = std::max(worst, std::abs(pictureMs - soundMs));
            ++checked;
        }
        qInfo("%s: %d frames, worst %.1f ms apart", what, checked, worst);
        QVERIFY2(checked >= kMinFrames, what);
        QVERIFY2(worst <= 50, what);
    }

private slots:
    void initTestCase() {
        SetUi(&qt);
        module = ResourceModule::Load();
        QVERIFY(module);
    }
    void cleanupTestCase() {
        ResourceModule::Free(module);
        SetUi(nullptr);
    }
    void init() {
        qputenv("KARAPHON_AUDIO", "virtual");
        dir = std::make_unique<TempDir>();
        dlg = std::make_unique<TestDlg>();
        qt.SetMainWindow(dlg->Hwnd());
        dlg->SetResourceModule(module);
        QVERIFY(dlg->OnInitDialog());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void cleanup() {
        dlg.reset();
        dir.reset();
    }

    void aWavSongsGraphicsFollowItsSoundThroughASeekBack() {
        const std::string wav = dir->Path("Song.wav");
        WriteSong(wav, dir->Path("Song.cdg"), 8);
        Open(wav);
        CdgLyricsView* view = GraphicsView();
        QVERIFY2(view, "the lyrics window shows graphics");
        QVERIFY(QTest::qWaitForWindowExposed(dlg->LyricsWindow()));
        PaintRecorder recorder(dlg->LyricsWindow(), view->Graphics(), *dlg);

        Play();
        const std::uint32_t firstRun = NextRun(-1);
        WaitForHeard(firstRun, 2.5);
        WaitForPaints(recorder, firstRun);
        recorder.Flush();
        const std::size_t before = recorder.frames.back().packet;
        QVERIFY(before > 300);

        // Back to 0.5 s; the frames painted from here on belong to the new run once the
        // device plays it.
        const std::size_t seekAt = recorder.frames.size();
        Seek(500);
        const std::uint32_t secondRun = NextRun(firstRun);
        WaitForHeard(secondRun, 2);
        WaitForPaints(recorder, secondRun);
        recorder.Flush();
        CheckRun(recorder.frames, 0, seekAt, firstRun, 0, "from the start");
        CheckRun(recorder.frames, seekAt, recorder.frames.size(), secondRun, kRate / 2,
                 "after the seek back");
        // The picture went back with the sound.
        const auto back =
            std::find_if(recorder.frames.begin() + long(seekAt), recorder.frames.end(),
                         [&](const Frame& f) { return f.resets == secondRun; });
        QVERIFY(back != recorder.frames.end());
        QVERIFY(back->packet < before);
    }

    // Pause holds the picture, stop shows the first screen again, and saving writes
    // the sound alone: the same file as for the song without graphics.
    void pauseStopAndSaveAsForAnySong() {
        const std::string wav = dir->Path("Song.wav");
        WriteSong(wav, dir->Path("Song.cdg"), 4);
        Open(wav);
        CdgView* view = GraphicsView()->Graphics();
        Play();
        WaitForHeard(NextRun(-1), 1);
        Press(IDC_PLAYPAUSE);
        QVERIFY(dlg->IsPaused());
        // Once the device has stopped counting, the window catches up with the time
        // heard and holds it.
        QVERIFY(QTest::qWaitFor([&] { return Device()->Played().Read().speed == 0; }, 60000));
        const std::size_t due =
            CdgDecoder::PacketsAtMs(dlg->Engine().Played().HeardMs(PlayedFrames::NowNs()));
        QVERIFY(QTest::qWaitFor([&] { return view->Decoder().Position() == due; }, 60000));
        const std::size_t held = view->Decoder().Position();
        QVERIFY(held > 150);
        QTest::qWait(500);
        QCOMPARE(view->Decoder().Position(), held);
        Press(IDC_STOP);
        QTRY_COMPARE_WITH_TIMEOUT(view->Decoder().Position(), std::size_t(0), 60000);

        dlg->saveAs = dir->Path("with.wav");
        Press(IDC_SAVE);
        QVERIFY(!GraphicsView()); // the song is closed, the window emptied
        std::filesystem::create_directory(dir->Path("plain"));
        const std::string plain = dir->Path("plain/Song.wav");
        std::filesystem::copy_file(wav, plain);
        Open(plain);
        QVERIFY(!GraphicsView());
        dlg->saveAs = dir->Path("without.wav");
        Press(IDC_SAVE);
        const Bytes with = ReadFileBytes(dir->Path("with.wav"));
        QVERIFY(with.size() > 44 + 4 * kRate * 3);
        const Bytes without = ReadFileBytes(dir->Path("without.wav"));
        QCOMPARE(with.size(), without.size());
        // The filter's bass history runs on from what was processed before, for the
        // length of its window (500 frames): the rest must be the same, byte for byte.
        const std::size_t settled = 44 + 4 * 500;
        QVERIFY(std::equal(with.begin(), with.begin() + 44, without.begin()));
        QVERIFY(
            std::equal(with.begin() + long(settled), with.end(), without.begin() + long(settled)));
    }

    // Slowed down or sped up by the keys, the graphics keep to the song's time, not the
    // device's.
    void aTempoKeepsTheGraphicsWithTheSound_data() {
        QTest::addColumn<char>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("tempo");
        QTest::newRow("slower") << '[' << 4 << 80;
        QTest::newRow("faster") << ']' << 5 << 125;
    }
    void aTempoKeepsTheGraphicsWithTheSound() {
        QFETCH(char, key);
        QFETCH(int, presses);
        QFETCH(int, tempo);
        const std::string wav = dir->Path("Song.wav");
        WriteSong(wav, dir->Path("Song.cdg"), 4);
        Open(wav);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(dlg.get(), key);
        QCOMPARE(dlg->Engine().GetTempo(), tempo);
        CdgLyricsView* view = GraphicsView();
        QVERIFY2(view, "the lyrics window shows graphics");
        QVERIFY(QTest::qWaitForWindowExposed(dlg->LyricsWindow()));
        PaintRecorder recorder(dlg->LyricsWindow(), view->Graphics(), *dlg);
        Play();
        const std::uint32_t run = NextRun(-1);
        WaitForHeard(run, 2);
        WaitForPaints(recorder, run);
        recorder.Flush();
        const std::string what = "WAV at tempo " + std::to_string(tempo);
        CheckRun(recorder.frames, 0, recorder.frames.size(), run, 0, what.c_str(), tempo);
    }

    void anMp3SongInAnotherKeyShowsTheGraphicsOfItsCdgFile() {
        const std::string wav = dir->Path("tone.wav"), mp3 = dir->Path("Song.mp3");
        WriteSong(wav, dir->Path("Song.CDG"), 4);
        QProcess lame;
        lame.start("lame", {"--quiet", "-b", "128", QString::fromStdString(wav),
                            QString::fromStdString(mp3)});
        QVERIFY(lame.waitForFinished(30000) && lame.exitCode() == 0);
        Open(mp3);
        // Sung two semitones higher: the key moves the sound, not its time.
        QTest::keyClick(dlg.get(), Qt::Key_Plus);
        QTest::keyClick(dlg.get(), Qt::Key_Plus);
        QCOMPARE(dlg->Engine().GetKey(), 2);
        CdgLyricsView* view = GraphicsView();
        QVERIFY2(view, "the lyrics window shows graphics");
        QVERIFY(QTest::qWaitForWindowExposed(dlg->LyricsWindow()));
        PaintRecorder recorder(dlg->LyricsWindow(), view->Graphics(), *dlg);
        Play();
        const std::uint32_t run = NextRun(-1);
        WaitForHeard(run, 2);
        WaitForPaints(recorder, run);
        recorder.Flush();
        CheckRun(recorder.frames, 0, recorder.frames.size(), run, 0,
                 "MP3 two semitones up, from the start");
    }
};

QTEST_MAIN(CdgSyncTest)
#include "test_cdg_sync.moc"
