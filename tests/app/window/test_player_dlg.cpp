// The main window on the offscreen platform with the virtual sound device: its
// construction and outline, the mouse on its own surface, the popup menu, and every
// command and engine notification with the transport buttons they set.
#include "app/core/PlayerMessages.h"
#include "app/lyrics/LyricsLineView.h"
#include "app/window/LibrarySongModel.h"
#include "app/window/LyricsPlacement.h"
#include "app/window/MicrophoneControl.h"
#include "app/window/NightSession.h"
#include "app/window/PlayerDlg.h"
#include "app/window/SteadyHeaderModel.h"
#include "controls/KeyDisplay.h"
#include "platform/help/HelpViewer.h"
#include "platform/help/HtmlHelp.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/SkinResources.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace {

// The main window with the file dialog answered by the test.
class TestDlg : public PlayerDlg {
public:
    std::optional<std::string> chosen;
    int dialogs = 0;
    bool realDialog = false;

    std::optional<std::string> saveAs; // the save dialog's answer
    std::string proposed;              // what it was offered
    int saveDialogs = 0;               // progress dialogs run

protected:
    std::optional<std::string> ChooseOpenFile() override {
        ++dialogs;
        return realDialog ? PlayerDlg::ChooseOpenFile() : chosen;
    }
    std::optional<std::string> ChooseSaveFile(const std::string& name) override {
        proposed = name;
        return saveAs;
    }
    // The progress dialog needs real timers: the Qt services while it runs.
    void RunSaveDialog(SaveProgressDlg& dialog) override {
        ++saveDialogs;
        UiServices* recording = &Ui();
        QtUi qt;
        SetUi(&qt);
        dialog.DoModal();
        SetUi(recording);
    }
};

// A 16-bit stereo WAV of seconds of a quiet tone, opposite in the two channels.
void WriteSong(const std::string& path, double seconds) {
    const int frames = int(44100 * seconds);
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = std::int16_t(8000 * std::sin(i * 2 * M_PI * 440 / 44100));
        samples[2 * i] = v;
        samples[2 * i + 1] = std::int16_t(-v);
    }
    WriteFile(path, Wav16(samples));
}

// What the transport buttons show: frames of the indicators, states of the others,
// tooltip texts of the indicators.
struct Row {
    int openClose;
    int playPause;
    int stop;
    int save;
    unsigned openCloseTip; // 0: not checked (the button is disabled)
    unsigned playPauseTip;
};

} // namespace

class TestPlayerDlg : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<TestDlg> dlg;
    std::unique_ptr<TempDir> dir;
    ResourceModule* module = nullptr;
    QTemporaryDir config;

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(dlg.get(), key, modifiers);
        QCoreApplication::processEvents();
    }

    // Hands the recorded posts addressed to the window to its message map, in order,
    // until none is left (a handler may post again).
    void Deliver(unsigned only = 0) {
        for (int round = 0; round < 10; ++round) {
            const std::vector<RecordingUi::Post> posts = NewPosts();
            SkipPosts();
            bool any = false;
            for (const RecordingUi::Post& p : posts) {
                if (p.window != dlg->Hwnd() || (only && p.message != only))
                    continue;
                any = true;
                dlg->WindowProc(p.message, p.wParam, p.lParam);
            }
            if (!any)
                return;
        }
    }
    // Posts recorded since the last SkipPosts (of one message, or all).
    std::size_t seen = 0;
    std::vector<RecordingUi::Post> NewPosts(unsigned message = 0) const {
        const std::vector<RecordingUi::Post> all = ui->Posts();
        std::vector<RecordingUi::Post> out;
        for (std::size_t i = std::min(seen, all.size()); i < all.size(); ++i)
            if (!message || all[i].message == message)
                out.push_back(all[i]);
        return out;
    }
    void SkipPosts() { seen = ui->Posts().size(); }
    // Hands the engine's latest end-of-song report to the window, with its playback.
    void DeliverLastEnd() {
        const std::vector<RecordingUi::Post> all = ui->Posts();
        for (auto p = all.rbegin(); p != all.rend(); ++p)
            if (p->message == UM_PLAY_END) {
                dlg->WindowProc(p->message, p->wParam, p->lParam);
                return;
            }
        QFAIL("no end of song was reported");
    }
    std::string Tip(unsigned id) const { return LoadModuleString(module, id); }

    void CheckRow(const Row& row, const char* where) {
        QVERIFY2(Button(IDC_OPENCLOSE).GetState() == row.openClose, where);
        QVERIFY2(Button(IDC_PLAYPAUSE).GetState() == row.playPause, where);
        QVERIFY2(Button(IDC_STOP).GetState() == row.stop, where);
        QVERIFY2(Button(IDC_SAVE).GetState() == row.save, where);
        if (row.openCloseTip)
            QVERIFY2(Button(IDC_OPENCLOSE).ToolTip().Text().toStdString() == Tip(row.openCloseTip),
                     where);
        if (row.playPauseTip)
            QVERIFY2(Button(IDC_PLAYPAUSE).ToolTip().Text().toStdString() == Tip(row.playPauseTip),
                     where);
    }
    static constexpr Row kNoFile{1, 0, BTN_DISABLED, BTN_DISABLED, 33, 0};
    static constexpr Row kStopped{3, 1, BTN_DISABLED, BTN_UP, 35, 37};
    static constexpr Row kPlaying{0, 3, BTN_UP, BTN_DISABLED, 0, 39};
    static constexpr Row kPaused{0, 1, BTN_UP, BTN_DISABLED, 0, 37};

    std::string Song(const char* name, double seconds) {
        const std::string path = dir->Path(name);
        WriteSong(path, seconds);
        return path;
    }
    template <class T> T& ControlOf(unsigned id) {
        auto* control = dynamic_cast<T*>(dlg->Control(id));
        if (!control)
            qFatal("no control %u of that kind", id);
        return *control;
    }
    SkinButton& Button(unsigned id) { return ControlOf<SkinButton>(id); }
    SkinSlider& Slider(unsigned id) { return ControlOf<SkinSlider>(id); }
    LevelDisplay& Meter(unsigned id) { return ControlOf<LevelDisplay>(id); }
    TimeDisplay& Time() { return ControlOf<TimeDisplay>(IDC_TIME); }
    QAction* MenuItem(unsigned command) {
        for (QAction* item : dlg->Menu().actions())
            if (item->data().toUInt() == command)
                return item;
        qFatal("no menu item %u", command);
    }
    // A left click in the middle of the button as the user makes it (a disabled
    // button ignores it), and what the event loop then runs.
    void Click(unsigned id) {
        SkinButton& button = Button(id);
        QTest::mouseClick(&button, Qt::LeftButton, {},
                          QPoint(button.width() / 2, button.height() / 2));
        QCoreApplication::processEvents();
    }
    // Runs act on the next modal window once it is up, from that window's own loop.
    void WhenModal(std::function<void(QWidget*)> act) {
        auto* timer = new QTimer(dlg.get());
        connect(timer, &QTimer::timeout, dlg.get(), [timer, act] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                act(modal);
            }
        });
        timer->start(5);
    }
    void Scroll(SkinSlider& slider, int pos, unsigned code) {
        // As the slider reports a user's move: its value is already the new one.
        slider.SetPos(pos);
        emit slider.scrolled(int(code));
    }
    void Drop(const QList<QUrl>& urls) {
        // As a file manager drops: the window accepts the drag, then takes the drop.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 60), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &drop);
    }
    // Waits for the engine's post itself; the bound only ends a test that is broken,
    // however loaded the machine.
    bool WaitForPost(unsigned message, int ms = 120000) {
        return QTest::qWaitFor([&] { return !NewPosts(message).empty(); }, ms);
    }

private slots:
    void initTestCase() {
        // The per-user store (where the last song's folder is kept) of this test only.
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // And its own song library.
        qputenv("XDG_DATA_HOME", QFile::encodeName(config.path() + "/data"));
        module = ResourceModule::Load();
        QVERIFY(module);
    }
    void cleanupTestCase() {
        ResourceModule::Free(module);
        // Qt scales and converts images on its global pool; its threads are joined
        // while the application lives, not in the teardown after main, where one
        // ending at the same moment was at times reported as a leak.
        QThreadPool::globalInstance()->waitForDone();
    }

    void init() {
        qputenv("KARAPHON_AUDIO", "virtual");
        ui = std::make_unique<RecordingUi>();
        seen = 0;
        dir = std::make_unique<TempDir>();
        dlg = std::make_unique<TestDlg>();
        ui->mainWindow = dlg->Hwnd();
        dlg->SetResourceModule(module);
        QVERIFY(dlg->OnInitDialog());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void cleanup() {
        dlg.reset();
        ui.reset();
        dir.reset();
        // A library a case made is gone before the next one starts.
        std::filesystem::remove_all(
            std::filesystem::path(LibraryDatabase::DefaultPath()).parent_path());
    }

    // The program makes the night's session (and its bus) before the window first
    // shows: the microphone it drives is there from the window's making.
    void theNightTakesTheMicrophoneBeforeTheWindowRuns() {
        TestDlg fresh;
        NightSession night(fresh, false);
        QVERIFY(!fresh.Microphone().On());
        QVERIFY(fresh.OnInitDialog());
        QVERIFY(!fresh.Microphone().On());
    }

    void startsWithTheSkinsLookAndTheEffectOn() {
        CheckRow(kNoFile, "start");
        QCOMPARE(Button(IDC_POWER).GetState(), BTN_DOWN);
        QCOMPARE(Button(IDC_EXTRABASS).GetState(), BTN_DOWN);
        QCOMPARE(Button(IDC_REPEAT).GetState(), BTN_UP);
        QVERIFY(Slider(IDC_BASS).isVisible());
        QCOMPARE(dlg->Engine().GetBassOn(), 1);
        QVERIFY(dlg->Engine().Settings().cancelOn && dlg->Engine().Settings().volumeOn);
        QVERIFY(dlg->Engine().IsRunning());
        QVERIFY(!dlg->windowIcon().isNull());
        QCOMPARE(Meter(IDC_METER_LEFT).size(), QSize(96 + 2, 11 + 2));
        QCOMPARE(dlg->windowTitle().toStdString(), LoadModuleString(module, 3));
        QCOMPARE(dlg->AppDir(), QDir::currentPath().toStdString() + "/");

        const QSize background = dlg->BackgroundSize();
        QVERIFY(!background.isEmpty());
        QCOMPARE(dlg->size(), background);

        // Controls at their places.
        QCOMPARE(Meter(IDC_METER_LEFT).pos(), QPoint(20, 50));
        QCOMPARE(Meter(IDC_METER_RIGHT).pos(), QPoint(20, 65));
        QCOMPARE(Time().pos(), QPoint(140, 52));
        QCOMPARE(Slider(IDC_POSITION).geometry(), QRect(15, 88, 170, 17));
        QCOMPARE(Slider(IDC_VOLUME).geometry(), QRect(230, 30, 17, 60));
        QCOMPARE(Slider(IDC_BASS).geometry(), QRect(261, 30, 17, 60));
        QCOMPARE(Slider(IDC_PAN).geometry(), QRect(218, 88, 40, 17));
        QCOMPARE(Slider(IDC_VOICE_LEVEL).geometry(), QRect(70, 106, 46, 10));
        QCOMPARE(Slider(IDC_VOICE_LEVEL).GetPos(), 100);
        QCOMPARE(Button(IDC_PLAYPAUSE).pos(), QPoint(232, 115));
        QCOMPARE(Button(IDC_STOP).pos(), QPoint(261, 117));
        QCOMPARE(Slider(IDC_VOLUME).GetPos(), 50);
        QCOMPARE(Slider(IDC_BASS).GetPos(), 250);

        // The outline: the band across the top, the right block and the fillet are
        // in; the rounded corners and the lower left part are out.
        const QRegion& outline = dlg->SkinRegion();
        QCOMPARE(dlg->mask(), outline);
        const int W = background.width(), H = background.height();
        for (QPoint in : {QPoint(60, 40), QPoint(W - 30, H - 20), QPoint(124, 116)})
            QVERIFY2(outline.contains(in), qPrintable(QString("in %1,%2").arg(in.x()).arg(in.y())));
        for (QPoint out :
             {QPoint(1, 2), QPoint(W - 2, 2), QPoint(10, H - 5), QPoint(80, 140), QPoint(60, 0)})
            QVERIFY2(!outline.contains(out),
                     qPrintable(QString("out %1,%2").arg(out.x()).arg(out.y())));
    }

    // The background bitmap shows wherever no control covers it, whether the window
    // draws all of itself or only a place (the meters ask for a few pixels at a time);
    // run at 200 % too.
    void theBackgroundShowsInWholeAndInPart() {
        const QImage skin = LoadSkinBitmap(module, "BACKGROUND").toImage();
        const qreal ratio = skin.devicePixelRatio();
        // Under a control, those the mouse passes through included.
        const auto covered = [&](QPoint p) {
            for (const QWidget* child : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisible() && !child->isWindow() && child->geometry().contains(p))
                    return true;
            return false;
        };
        for (const QRect place : {dlg->rect(), QRect(110, 44, 40, 40), QRect(15, 62, 9, 30)}) {
            const QImage shown = dlg->grab(place).toImage();
            QCOMPARE(shown.devicePixelRatio(), ratio);
            int checked = 0;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x) {
                    if (!dlg->SkinRegion().contains(QPoint(x, y)) || covered(QPoint(x, y)))
                        continue;
                    const QPoint at(int((x - place.x()) * ratio), int((y - place.y()) * ratio));
                    QVERIFY2(shown.pixel(at) == skin.pixel(int(x * ratio), int(y * ratio)),
                             qPrintable(QString("at %1,%2").arg(x).arg(y)));
                    ++checked;
                }
            QVERIFY(checked > place.width() * place.height() / 4);
        }
    }

    void menuSpotAndDragStripHaveExclusiveBounds() {
        struct Case {
            QPoint p;
            bool menu;
            bool strip;
        } cases[] = {
            {{22, 16}, true, false},  {{21, 16}, false, false},  {{38, 16}, false, false},
            {{22, 15}, false, false}, {{37, 24}, true, false},   {{51, 13}, false, true},
            {{50, 13}, false, false}, {{225, 13}, false, false}, {{51, 30}, false, false},
            {{224, 29}, false, true},
        };
        for (const Case& c : cases) {
            QCOMPARE(PlayerDlg::InMenuSpot(c.p), c.menu);
            QCOMPARE(PlayerDlg::InDragStrip(c.p), c.strip);
        }
    }

    void aClickOnTheMenuSpotOpensTheMenuBelowIt() {
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(21, 16));
        QVERIFY(!dlg->Menu().isVisible());
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(22, 16));
        QVERIFY(dlg->Menu().isVisible());
        QCOMPARE(dlg->MenuOpenedAt(), dlg->mapToGlobal(QPoint(10, 24)));
        const QList<QAction*> items = dlg->Menu().actions();
        QCOMPARE(items.size(), 20);
        QVERIFY(items[2]->isSeparator() && items[7]->isSeparator() && items[14]->isSeparator() &&
                items[18]->isSeparator());
        const unsigned texts[] = {4,  5,   0,   6,   90, 9, 0, 0, 93, 94,
                                  95, 110, 111, 112, 0,  0, 0, 0, 0,  8};
        for (int i = 0; i < 20; ++i)
            if (texts[i])
                QCOMPARE(items[i]->text(),
                         QString::fromStdString(LoadModuleString(module, texts[i]))
                             .replace("%s", texts[i] >= 110 ? "100%" : "0"));
        QCOMPARE(items[16]->text(), QString("Microphone\tV"));
        QCOMPARE(items[17]->text(), QString("Microphone Settings..."));
        // Every command with a key shows it in the menu's key column.
        const char* keys[] = {"",  "F1", "",  "",   "M", "L",      "Ctrl+F", "", "+", "-",
                              "0", "[",  "]", "\\", "",  "Ctrl+H", "V",      "", "",  "Esc"};
        for (int i = 0; i < 20; ++i)
            QCOMPARE(items[i]->text().section('\t', 1), QString::fromLatin1(keys[i]));
        dlg->Menu().hide();
    }

    void theGrabbedPointFollowsTheMouse() {
        dlg->move(100, 100);
        const QPoint start = dlg->pos();
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(50, 13));
        QVERIFY(!dlg->IsDragging());
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(50, 13));

        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(60, 20));
        QVERIFY(dlg->IsDragging());
        const QPoint grabbed = dlg->mapToGlobal(QPoint(60, 20));
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), QPointF(grabbed + QPoint(37, -11)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &move);
        QCOMPARE(dlg->pos(), start + QPoint(37, -11));
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(300, 300));
        QVERIFY(!dlg->IsDragging());
    }

    // With the key moved, its display covers the strip's right part; drags started on
    // it move the window all the same (through the window system, as a user's do).
    void theStripDragsUnderTheKeyDisplay() {
        QTest::keyClick(dlg.get(), Qt::Key_Plus);
        QVERIFY(dlg->Control(IDC_KEY)->isVisible());
        for (const QPoint from : {QPoint(200, 20), QPoint(180, 14), QPoint(220, 27)}) {
            dlg->move(100, 100);
            const QPoint start = dlg->pos();
            QWindow* window = dlg->windowHandle();
            QTest::mousePress(window, Qt::LeftButton, {}, from);
            QVERIFY2(dlg->IsDragging(),
                     qPrintable(QString("from %1,%2").arg(from.x()).arg(from.y())));
            QTest::mouseMove(window, from + QPoint(25, 15));
            QCOMPARE(dlg->pos(), start + QPoint(25, 15));
            QTest::mouseRelease(window, Qt::LeftButton, {}, from);
            QVERIFY(!dlg->IsDragging());
        }
    }

    // A focused settings slider takes the arrows and Home itself; the song stays. With
    // no slider focused (or the seek slider, whose keys are the seek), they seek.
    void aFocusedSliderKeepsItsKeys() {
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        dlg->chosen = Song("a.wav", 120);
        Key(Qt::Key_O, Qt::ControlModifier);
        QVERIFY(dlg->IsFileOpen());
        const struct {
            unsigned id;
            Qt::Key key;
            int pos; // the slider's after the keys
        } cases[] = {
            {IDC_PAN, Qt::Key_Right, 60},
            {IDC_PAN, Qt::Key_Home, 0},
            {IDC_VOLUME, Qt::Key_Left, 40},
            {IDC_BASS, Qt::Key_Home, 50},
        };
        for (const auto& c : cases) {
            SkinSlider& slider = Slider(c.id);
            slider.setFocus();
            QCOMPARE(QApplication::focusWidget(), &slider);
            slider.SetPos(c.id == IDC_BASS ? 250 : 50);
            dlg->SeekTo(30'000'000);
            for (int i = 0; i < 10; ++i) {
                QTest::keyClick(&slider, c.key);
                QCoreApplication::processEvents();
            }
            QCOMPARE(slider.GetPos(), c.pos);
            QCOMPARE(dlg->PositionUs(), std::int64_t(30'000'000));
        }
        // The pan's setting followed its thumb.
        QCOMPARE(dlg->Engine().GetLeftPanWeight(), 0);
        // The seek slider focused, and no slider at all: the keys seek.
        for (QWidget* focus :
             {static_cast<QWidget*>(&Slider(IDC_POSITION)), static_cast<QWidget*>(dlg.get())}) {
            focus->setFocus();
            dlg->SeekTo(30'000'000);
            QTest::keyClick(focus, Qt::Key_Right);
            QCOMPARE(dlg->PositionUs(), std::int64_t(35'000'000));
            QTest::keyClick(focus, Qt::Key_Home);
            QCOMPARE(dlg->PositionUs(), std::int64_t(0));
        }
    }

    // The lyrics window's first place: beside the player, on the first side it fits
    // whole (right, left, below, above), else on the side with the most room.
    void theLyricsWindowOpensBesideThePlayer() {
        const QRect screen(0, 0, 1280, 720);
        const QSize want(640, 400), least(240, 160);
        const struct {
            QRect player;
            QMargins frame;
            QRect place;
        } cases[] = {
            {{100, 100, 290, 152}, {}, {398, 100, 640, 400}},            // right
            {{900, 100, 290, 152}, {}, {252, 100, 640, 400}},            // left
            {{100, 600, 290, 152}, {}, {398, 320, 640, 400}},            // right, kept on screen
            {{495, 284, 290, 152}, {}, {793, 284, 487, 400}},            // shrunk, most room
            {{485, 244, 290, 152}, {}, {485, 404, 640, 316}},            // below, shrunk
            {{495, 284, 290, 152}, {6, 30, 6, 6}, {799, 284, 475, 400}}, // and its frame
            {{0, 0, 1280, 720}, {}, {}},                                 // no room
        };
        for (const auto& c : cases) {
            const QRect place = LyricsPlaceBeside(c.player, want, least, screen, c.frame, 8);
            QCOMPARE(place, c.place);
            if (!place.isEmpty()) {
                QVERIFY(!place.marginsAdded(c.frame).intersects(c.player));
                QVERIFY(screen.contains(place.marginsAdded(c.frame)));
            }
        }
        // The real window: a song with words opens it beside the player.
        dlg->move(40, 40);
        const std::string song = Song("words.wav", 5);
        std::ofstream(dir->Path("words.lrc")) << "[00:01.00]A line\n";
        QVERIFY(dlg->OpenAudioFile(song));
        LyricsWnd* lyrics = dlg->LyricsWindow();
        QTRY_VERIFY(lyrics->isVisible());
        QVERIFY(!lyrics->geometry().intersects(dlg->frameGeometry()));
        QVERIFY(dlg->screen()->availableGeometry().contains(lyrics->geometry()));
    }

    void alwaysOnTopTogglesWithItsCheckMark() {
        QVERIFY(dlg->IsAlwaysOnTop());
        QVERIFY(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(dlg->AlwaysOnTopItem()->isChecked());
        const QPoint at = dlg->pos();
        for (bool on : {false, true}) {
            dlg->AlwaysOnTopItem()->trigger();
            QCOMPARE(bool(dlg->IsAlwaysOnTop()), on);
            QCOMPARE(bool(dlg->windowFlags() & Qt::WindowStaysOnTopHint), on);
            QCOMPARE(dlg->AlwaysOnTopItem()->isChecked(), on);
            QVERIFY(dlg->isVisible());
            QCOMPARE(dlg->pos(), at);
            QCOMPARE(dlg->size(), dlg->BackgroundSize());
        }
    }

    // The method starts classic; M and the menu item switch it, the item names the
    // method in use and says when a mono song keeps the classic one.
    // Ctrl+F opens the Library window with the words ready to be typed; a song chosen
    // there plays in the player at its level gain, and one opened from the file
    // dialog afterwards at none.
    void ctrlFOpensTheLibraryAndItsSongPlaysLevelled() {
        const std::string path = Song("library song.wav", 2);
        std::int64_t id = 0;
        {
            LibraryDatabase db;
            QVERIFY(db.Open(LibraryDatabase::DefaultPath()).ok());
            LibrarySong song;
            song.path = path;
            song.name = song.title = "library song";
            QVERIFY(db.UpsertSong(song).ok());
            QVERIFY(db.SetLoudness(song.id, -20.0, -2.0).ok());
            id = song.id;
        }
        QVERIFY(!dlg->HasLibraryWindow()); // none at the start: none was on the disk
        QTest::keyClick(dlg.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(dlg->HasLibraryWindow());
        LibraryWindow& library = dlg->Library();
        QVERIFY(library.isVisible());
        QCOMPARE(library.focusWidget(), &library.SearchField());
        QTest::keyClicks(&library.SearchField(), "library so");
        QVERIFY(QTest::qWaitFor([&] { return library.Songs().rowCount() == 1; }, 20000));
        QTest::keyClick(&library.SearchField(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return dlg->IsPlaying(); }, 20000));
        QCOMPARE(dlg->Playback().Path(), path);
        // Up 2 dB to -18 LUFS would put the peak at 0 dBTP: 1 dB, the peak at -1.
        QCOMPARE(dlg->Playback().LevelGainDb(), 1.0);
        // The key it is sung in is kept as the song's, and shown.
        QTest::keyClick(dlg.get(), '+');
        QCOMPARE(library.Database().SongById(id)->lastKey, std::optional<int>(1));
        QCOMPARE(library.Songs().index(0, LibrarySongModel::LastKey).data().toString(),
                 KeyDisplay::FormatOffset(1));
        dlg->Playback().Stop();
        QVERIFY(dlg->OpenAudioFile(path));
        QCOMPARE(dlg->Playback().LevelGainDb(), 0.0);
        // Escape closes the Library window and goes no further: the player, its
        // parent, would quit on it.
        QTest::keyClick(&library, Qt::Key_Escape);
        QVERIFY(!library.isVisible());
        QVERIFY(dlg->isVisible());
    }

    void theMethodKeyAndItemSwitchAndShowTheMethod() {
        using Method = VoiceRemover::Method;
        const auto itemText = [&] {
            dlg->Menu().popup(QPoint(0, 0)); // the item is brought up to date as it shows
            dlg->Menu().hide();
            return dlg->MethodItem()->text().toStdString();
        };
        // The window shows the method heard, without the menu: its word, lit for the
        // spectral one (amber pixels in its place).
        const auto* shown = dlg->findChild<MethodDisplay*>("1091");
        QVERIFY(shown && shown->isVisible());
        const auto amberPixels = [&] {
            const QImage picture = dlg->grab(shown->geometry()).toImage();
            int amber = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    amber += c.red() > 150 && c.green() > 90 && c.blue() < 90;
                }
            return amber;
        };
        QCOMPARE(int(dlg->Engine().GetMethod()), int(Method::Classic));
        QCOMPARE(shown->Text().toStdString(), LoadModuleString(module, 96));
        QCOMPARE(amberPixels(), 0);
        QCOMPARE(itemText(), LoadModuleString(module, 90));
        QTest::keyClick(dlg.get(), Qt::Key_M);
        QCOMPARE(int(dlg->Engine().GetMethod()), int(Method::Spectral));
        QCOMPARE(shown->Text().toStdString(), LoadModuleString(module, 97));
        QVERIFY(shown->IsLit());
        QVERIFY(amberPixels() > 20);
        QCOMPARE(itemText(), LoadModuleString(module, 91));

        const std::string mono = dir->Path("mono.mp3");
        std::filesystem::copy_file(std::string(KARAPHON_TEST_DATA) + "/mpeg1-44100-mono.mp3", mono);
        QVERIFY(dlg->OpenAudioFile(mono));
        QVERIFY(!dlg->Engine().SpectralApplies());
        QCOMPARE(itemText(), LoadModuleString(module, 92));
        QCOMPARE(shown->Text().toStdString(), LoadModuleString(module, 96)); // what is heard
        dlg->MethodItem()->trigger();
        QCOMPARE(int(dlg->Engine().GetMethod()), int(Method::Classic));
        QCOMPARE(itemText(), LoadModuleString(module, 90));

        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 1)));
        QVERIFY(dlg->Engine().SpectralApplies());
    }

    // + and = raise the key a semitone, - lowers it, 0 goes back, within -12..12; the
    // menu's three items do the same and show the offset, and the key display shows
    // it on the window while it is not 0.
    void theKeyKeysAndItemsMoveTheKeyAndShowIt() {
        const auto* display = dlg->findChild<QWidget*>("1090");
        QVERIFY(display);
        const auto items = [&] {
            dlg->Menu().popup(QPoint(0, 0));
            dlg->Menu().hide();
            const QList<QAction*> all = dlg->Menu().actions();
            return std::vector<QAction*>{all[8], all[9], all[10]};
        };
        QCOMPARE(dlg->Engine().GetKey(), 0);
        QVERIFY(!display->isVisible());
        QVERIFY(!items()[2]->isEnabled());
        QTest::keyClick(dlg.get(), '+');
        QTest::keyClick(dlg.get(), '=');
        QCOMPARE(dlg->Engine().GetKey(), 2);
        QVERIFY(display->isVisible());
        QVERIFY(items()[0]->text().contains("+2"));
        QTest::keyClick(dlg.get(), '-');
        QCOMPARE(dlg->Engine().GetKey(), 1);
        QTest::keyClick(dlg.get(), '0');
        QCOMPARE(dlg->Engine().GetKey(), 0);
        QVERIFY(!display->isVisible());
        for (int i = 0; i < 14; ++i)
            items()[1]->trigger();
        QCOMPARE(dlg->Engine().GetKey(), -12);
        QVERIFY(!items()[1]->isEnabled());
        QVERIFY(items()[2]->text().contains("-12"));
        items()[0]->trigger();
        QCOMPARE(dlg->Engine().GetKey(), -11);
        items()[2]->trigger();
        QCOMPARE(dlg->Engine().GetKey(), 0);
        QVERIFY(!display->isVisible());
    }

    // [ slows down by 5 %, ] speeds up, \\ is the song's own tempo, within 50..150 %; the
    // menu's items say the tempo and the key display shows it while it is not 100 %.
    void theTempoKeysAndItemsMoveTheTempoAndShowIt() {
        const auto* display = dlg->findChild<const KeyDisplay*>("1090");
        QVERIFY(display);
        const auto items = [&] {
            dlg->Menu().popup(QPoint(0, 0));
            dlg->Menu().hide();
            const QList<QAction*> all = dlg->Menu().actions();
            return std::vector<QAction*>{all[11], all[12], all[13]};
        };
        QCOMPARE(dlg->Engine().GetTempo(), 100);
        QVERIFY(!items()[2]->isEnabled());
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(dlg.get(), '[');
        QCOMPARE(dlg->Engine().GetTempo(), 80);
        QVERIFY(display->isVisible());
        QCOMPARE(display->Tempo(), 80);
        QVERIFY(items()[0]->text().contains("80%"));
        QTest::keyClick(dlg.get(), ']');
        QCOMPARE(dlg->Engine().GetTempo(), 85);
        QTest::keyClick(dlg.get(), '\\');
        QCOMPARE(dlg->Engine().GetTempo(), 100);
        QVERIFY(!display->isVisible());
        for (int i = 0; i < 12; ++i)
            items()[1]->trigger();
        QCOMPARE(dlg->Engine().GetTempo(), 150);
        QVERIFY(!items()[1]->isEnabled());
        for (int i = 0; i < 22; ++i)
            items()[0]->trigger();
        QCOMPARE(dlg->Engine().GetTempo(), 50);
        QVERIFY(!items()[0]->isEnabled());
        items()[2]->trigger();
        QCOMPARE(dlg->Engine().GetTempo(), 100);
    }

    // , takes 10 % less of the voice, . 10 % more, within 0..100 %; the window's title
    // and the method shown on it say the level while it is below 100 %.
    void theVoiceLevelKeysStepTheCutAndShowIt() {
        const QString title = dlg->windowTitle();
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 100);
        QTest::keyClick(dlg.get(), '.');
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 100);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(dlg.get(), ',');
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 50);
        QVERIFY(dlg->windowTitle().contains("50 %"));
        const auto* method = dlg->findChild<MethodDisplay*>("1091");
        QVERIFY(method);
        QCOMPARE(method->Text(), QString("VOICE 50%"));
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(dlg.get(), ',');
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 0);
        QTest::keyClick(dlg.get(), '.');
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 10);
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(dlg.get(), '.');
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 100);
        QCOMPARE(dlg->windowTitle(), title);
        QVERIFY(!method->Text().contains('%'));
    }

    // The voice level's slider and the keys are one setting: a move of the thumb (a
    // drag or its own keys, in steps of 10 %) sets the level, the , and . keys move
    // the thumb, and the slider goes with the other settings while the effect is off.
    void theVoiceSliderAndTheKeysShareTheLevel() {
        SkinSlider& slider = Slider(IDC_VOICE_LEVEL);
        Scroll(slider, 35, TB_THUMBTRACK);
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 35);
        QVERIFY(dlg->windowTitle().contains("35 %"));
        QTest::keyClick(dlg.get(), '.');
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 45);
        QCOMPARE(slider.GetPos(), 45);
        slider.setFocus();
        QTest::keyClick(&slider, Qt::Key_Left);
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 35);
        QTest::keyClick(&slider, Qt::Key_End);
        QCOMPARE(dlg->Engine().GetVoiceLevel(), 100);
        QVERIFY(!dlg->windowTitle().contains('%'));
        Click(IDC_POWER);
        QVERIFY(slider.isHidden());
        Click(IDC_POWER);
        QVERIFY(slider.isVisible());
    }

    void alwaysOnTopKeepsTheModalLoopRunning() {
        // Switching while the window runs modally must not hide it: a hidden modal
        // dialog ends its loop, and with it the program.
        dlg->hide();
        bool visibleAfterToggles = false;
        QTimer::singleShot(0, dlg.get(), [&] {
            dlg->AlwaysOnTopItem()->trigger();
            dlg->AlwaysOnTopItem()->trigger();
            QTimer::singleShot(50, dlg.get(), [&] {
                visibleAfterToggles = dlg->isVisible();
                Click(IDC_EXIT);
            });
        });
        QCOMPARE(dlg->DoModal(), int(QDialog::Accepted));
        QVERIFY(visibleAfterToggles);
        QVERIFY(dlg->IsAlwaysOnTop());
    }

    void theExtensionChoosesTheSource() {
        // Names ending in mp3 in any case go to the MP3 source, whatever precedes it;
        // the file is no MP3, so the engine refuses it with its own message.
        for (const char* name : {"song.MP3", "songxmp3"}) {
            WriteFile(dir->Path(name), Bytes(100, 0));
            QVERIFY(!dlg->OpenAudioFile(dir->Path(name)));
            QVERIFY(dlg->IsMp3Source());
        }
        ui->Clear();
        seen = 0;
        WriteFile(dir->Path("song.wave"), Bytes(100, 0));
        QVERIFY(!dlg->OpenAudioFile(dir->Path("song.wave")));
        const std::vector<RecordingUi::Box> boxes = ui->Boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("Unsupported file format!"));
        QCOMPARE(boxes[0].caption, std::string("Tovik Karaphon"));
        QCOMPARE(boxes[0].type, MB_OK | MB_ICONINFORMATION);
        QCOMPARE(boxes[0].owner, dlg->Hwnd());
        QVERIFY(!dlg->IsFileOpen());
        CheckRow(kNoFile, "after a refused file");
    }

    void theTransportButtonsFollowEveryTransition() {
        dlg->chosen = Song("a.wav", 10);
        Click(IDC_OPENCLOSE);
        QVERIFY(dlg->IsFileOpen());
        QCOMPARE(dlg->FilePath(), *dlg->chosen);
        CheckRow(kStopped, "opened");
        QCOMPARE(Slider(IDC_POSITION).maximum(), 10000); // milliseconds

        Click(IDC_PLAYPAUSE);
        CheckRow(kPlaying, "play");
        QVERIFY(dlg->Engine().IsPlaying());
        Click(IDC_PLAYPAUSE);
        CheckRow(kPaused, "pause");
        QVERIFY(dlg->Engine().IsPaused());
        Click(IDC_PLAYPAUSE);
        CheckRow(kPlaying, "resume");
        QVERIFY(!dlg->Engine().IsPaused());
        Click(IDC_STOP);
        CheckRow(kStopped, "stop");
        QVERIFY(!dlg->Engine().IsPlaying() && !dlg->Engine().IsPaused());
        QCOMPARE(Time().GetTime(), 0);

        // Closing switches the filter stages off until the next open applies power.
        Click(IDC_OPENCLOSE);
        CheckRow(kNoFile, "close");
        QVERIFY(!dlg->Engine().IsOpen());
        QVERIFY(!dlg->Engine().Settings().cancelOn && !dlg->Engine().Settings().volumeOn);

        // A cancelled dialog leaves the no-file look.
        dlg->chosen.reset();
        Click(IDC_OPENCLOSE);
        QCOMPARE(dlg->dialogs, 2);
        CheckRow(kNoFile, "cancelled");
        QVERIFY(!dlg->Engine().Settings().cancelOn);
    }

    void slidersWriteTheirSettings() {
        struct Case {
            int pos;
            float volume;
        } volume[] = {{0, 4.0f}, {50, 2.0f}, {100, 0.0f}, {30, 2.8f}};
        for (const Case& c : volume) {
            Scroll(Slider(IDC_VOLUME), c.pos, TB_THUMBTRACK);
            QCOMPARE(dlg->Engine().Settings().volume.load(), c.volume);
        }
        for (int pan : {0, 100, 37}) {
            Scroll(Slider(IDC_PAN), pan, TB_THUMBPOSITION);
            QCOMPARE(dlg->Engine().GetLeftPanWeight(), pan);
            QCOMPARE(dlg->Engine().GetRightPanWeight(), 100 - pan);
        }
        Scroll(Slider(IDC_BASS), 137, TB_THUMBTRACK);
        QCOMPARE(dlg->Engine().GetBassWindow(), 274);
        QVERIFY(dlg->OpenAudioFile(Song("b.wav", 1)));
        QCOMPARE(dlg->Engine().GetBassWindow(), 274);
        // Opening applies the volume slider too.
        QCOMPARE(dlg->Engine().Settings().volume.load(), 2.8f);
    }

    void theSlidersSpanTheirSettings() {
        struct Case {
            unsigned id;
            int min, max;
        } cases[] = {
            {IDC_VOLUME, 0, 100}, {IDC_BASS, 50, 250}, {IDC_PAN, 0, 100}, {IDC_POSITION, 0, 0}};
        for (const Case& c : cases) {
            QCOMPARE(Slider(c.id).minimum(), c.min);
            QCOMPARE(Slider(c.id).maximum(), c.max);
        }
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 1)));
        QCOMPARE(Slider(IDC_POSITION).maximum(), 1000); // milliseconds
        // The bass slider's ends are the shortest and the longest bass window.
        Slider(IDC_BASS).triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(dlg->Engine().GetBassWindow(), 100);
        QTest::keyClick(&Slider(IDC_BASS), Qt::Key_End);
        QCOMPARE(dlg->Engine().GetBassWindow(), 500);
    }

    // Wheel notches, keys and the end of tracking move a thumb: the setting follows.
    void everyMoveOfASettingsThumbIsHeard() {
        SkinSlider& volume = Slider(IDC_VOLUME);
        for (int notch = 0; notch < 10; ++notch) {
            QWheelEvent wheel(QPointF(8, 30), volume.mapToGlobal(QPointF(8, 30)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(&volume, &wheel);
        }
        QCOMPARE(volume.GetPos(), 60);
        QCOMPARE(dlg->Engine().Settings().volume.load(), 1.6f);
        QTest::keyClick(&volume, Qt::Key_End);
        QCOMPARE(dlg->Engine().Settings().volume.load(), 0.0f);

        QTest::keyClick(&Slider(IDC_PAN), Qt::Key_Down);
        QCOMPARE(dlg->Engine().GetLeftPanWeight(), 51);
        QCOMPARE(dlg->Engine().GetRightPanWeight(), 49);
        QTest::keyClick(&Slider(IDC_BASS), Qt::Key_Up);
        QCOMPARE(dlg->Engine().GetBassWindow(), 498);
        Scroll(Slider(IDC_PAN), 80, TB_ENDTRACK);
        QCOMPARE(dlg->Engine().GetLeftPanWeight(), 80);
    }

    void theEffectTurnedOnWhilePausedLeavesSaveDisabled() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 10)));
        Click(IDC_PLAYPAUSE);
        Click(IDC_PLAYPAUSE);
        Click(IDC_POWER);
        Click(IDC_POWER);
        CheckRow(kPaused, "paused, effect off and on");
    }

    void aFileDroppedWhilePausedPlaysUnpaused() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 30)));
        Click(IDC_PLAYPAUSE);
        Click(IDC_PLAYPAUSE);
        QVERIFY(dlg->Engine().IsPaused());
        Drop({QUrl::fromLocalFile(QString::fromStdString(Song("b.wav", 30)))});
        QCoreApplication::processEvents();
        CheckRow(kPlaying, "dropped while paused");
        QVERIFY(dlg->Engine().IsPlaying() && !dlg->Engine().IsPaused());
        // A seek plays on from the release; pause and play do what they show.
        Scroll(Slider(IDC_POSITION), 2500, TB_THUMBTRACK);
        Scroll(Slider(IDC_POSITION), 2500, TB_THUMBPOSITION);
        QVERIFY(dlg->Engine().IsPlaying() && !dlg->Engine().IsPaused());
        Click(IDC_PLAYPAUSE);
        CheckRow(kPaused, "paused");
        QVERIFY(dlg->Engine().IsPaused());
        Click(IDC_PLAYPAUSE);
        CheckRow(kPlaying, "resumed");
        QVERIFY(!dlg->Engine().IsPaused());
    }

    void theCursorFollowsThePlaceUnderThePointer() {
        const auto hover = [&](QPoint p) {
            QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(dlg->mapToGlobal(p)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(dlg.get(), &move);
        };
        const auto shows = [&](const char* name) {
            const QCursor skin = LoadSkinCursor(module, name);
            return dlg->testAttribute(Qt::WA_SetCursor) &&
                   dlg->cursor().pixmap().toImage() == skin.pixmap().toImage() &&
                   dlg->cursor().hotSpot() == skin.hotSpot();
        };
        struct Case {
            QPoint at;
            const char* cursor; // nullptr: the arrow
        } cases[] = {{{30, 20}, "GUIHAND2"}, {{100, 20}, "CURSOR2"}, {{100, 40}, nullptr},
                     {{30, 20}, "GUIHAND2"}, {{40, 20}, nullptr},    {{200, 25}, "CURSOR2"},
                     {{5, 80}, nullptr}};
        for (const Case& c : cases) {
            hover(c.at);
            const QString where = QString("%1,%2").arg(c.at.x()).arg(c.at.y());
            if (c.cursor)
                QVERIFY2(shows(c.cursor), qPrintable(where));
            else
                QVERIFY2(dlg->cursor().shape() == Qt::ArrowCursor, qPrintable(where));
        }
        // After a press on the strip the controls still show their own cursors.
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(100, 20));
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(100, 20));
        for (unsigned id :
             {IDC_METER_LEFT, IDC_METER_RIGHT, IDC_TIME, IDC_POSITION, IDC_VOLUME, IDC_PAN})
            QCOMPARE(dlg->Control(id)->cursor().shape(), Qt::ArrowCursor);
        hover({100, 40});
        QCOMPARE(dlg->cursor().shape(), Qt::ArrowCursor);
    }

    // The about box, the file dialog and the progress dialog open over the window and
    // stay above it while it is kept on top.
    void everyDialogIsOwnedByTheWindowAndStaysAboveIt() {
        struct Seen {
            QWidget* owner;
            bool above;
        };
        std::vector<Seen> seen;
        const auto record = [&](bool close) {
            WhenModal([&seen, close](QWidget* modal) {
                seen.push_back(
                    {modal->parentWidget(), bool(modal->windowFlags() & Qt::WindowStaysOnTopHint)});
                if (close)
                    static_cast<QDialog*>(modal)->done(QDialog::Rejected);
            });
        };
        record(true);
        MenuItem(ID_MENU_ABOUT)->trigger();
        record(true);
        dlg->realDialog = true;
        Click(IDC_OPENCLOSE);
        dlg->realDialog = false;
        dlg->chosen = Song("a.wav", 1);
        Click(IDC_OPENCLOSE);
        dlg->saveAs = dir->Path("saved.wav");
        record(false); // it ends by itself
        Click(IDC_SAVE);
        QCOMPARE(seen.size(), std::size_t(3));
        for (const Seen& s : seen) {
            QCOMPARE(s.owner, static_cast<QWidget*>(dlg.get()));
            QVERIFY(s.above);
        }
    }

    void powerOffHidesTheSettingsAndDisablesSave() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 1)));
        Click(IDC_POWER);
        QCOMPARE(Button(IDC_POWER).GetState(), BTN_UP);
        QCOMPARE(Button(IDC_SAVE).GetState(), BTN_DISABLED);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 &Slider(IDC_VOLUME), &Slider(IDC_PAN), &Slider(IDC_BASS), &Button(IDC_EXTRABASS)})
            QVERIFY(w->isHidden());
        QVERIFY(!dlg->Engine().Settings().cancelOn && !dlg->Engine().Settings().volumeOn);
        // The volume slider writes nothing while the effect is off.
        const float volume = dlg->Engine().Settings().volume;
        Scroll(Slider(IDC_VOLUME), 0, TB_THUMBTRACK);
        QCOMPARE(dlg->Engine().Settings().volume.load(), volume);
        // Stop while the effect is off leaves save disabled.
        Click(IDC_PLAYPAUSE);
        Click(IDC_STOP);
        CheckRow({3, 1, BTN_DISABLED, BTN_DISABLED, 35, 37}, "stopped with the effect off");

        // Extra bass off while power is off: power on brings back all but the bass.
        Click(IDC_EXTRABASS);
        QCOMPARE(dlg->Engine().GetBassOn(), 0);
        Click(IDC_POWER);
        QCOMPARE(Button(IDC_POWER).GetState(), BTN_DOWN);
        QCOMPARE(Button(IDC_SAVE).GetState(), BTN_UP);
        QVERIFY(Slider(IDC_VOLUME).isVisible() && Slider(IDC_PAN).isVisible());
        QVERIFY(Button(IDC_EXTRABASS).isVisible());
        QVERIFY(Slider(IDC_BASS).isHidden());
        QCOMPARE(Button(IDC_EXTRABASS).GetState(), BTN_UP);
        QVERIFY(dlg->Engine().Settings().cancelOn && dlg->Engine().Settings().volumeOn);
        Click(IDC_EXTRABASS);
        QVERIFY(Slider(IDC_BASS).isVisible());
        QCOMPARE(Button(IDC_EXTRABASS).GetState(), BTN_DOWN);
    }

    void theMinimiseButtonMinimises() {
        QVERIFY(!dlg->isMinimized());
        Click(IDC_MINIMIZE);
        QVERIFY(dlg->isMinimized());
    }

    // The media controls' LoopStatus is the button: set from outside, it latches the
    // button; each change of either is announced.
    void repeatLatchesItsHoverFace() {
        int told = 0;
        dlg->m_onStatusChanged = [&] { ++told; };
        Click(IDC_REPEAT);
        QCOMPARE(Button(IDC_REPEAT).GetState(), BTN_HOVER);
        QVERIFY(dlg->Status().repeat);
        QCOMPARE(told, 1);
        Click(IDC_REPEAT);
        QCOMPARE(Button(IDC_REPEAT).GetState(), BTN_UP);
        QVERIFY(!dlg->Status().repeat);
        QCOMPARE(told, 2);
        dlg->SetRepeat(true);
        QCOMPARE(Button(IDC_REPEAT).GetState(), BTN_HOVER);
        dlg->SetRepeat(true); // already latched
        QCOMPARE(Button(IDC_REPEAT).GetState(), BTN_HOVER);
        QCOMPARE(told, 3);
        dlg->SetRepeat(false);
        QCOMPARE(Button(IDC_REPEAT).GetState(), BTN_UP);
        QCOMPARE(told, 4);
        dlg->m_onStatusChanged = nullptr;
    }

    void seekingWhileStoppedSetsWhereTheNextPlayStarts() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 10)));
        Scroll(Slider(IDC_POSITION), 2500, TB_THUMBTRACK); // milliseconds
        QCOMPARE(dlg->Engine().GetPosition(), 441000);
        QCOMPARE(Time().GetTime(), 2);
        // Page steps mean nothing without a queue.
        Scroll(Slider(IDC_POSITION), 4500, TB_PAGEDOWN);
        QCOMPARE(dlg->Engine().GetPosition(), 441000);
    }

    void seekingWhilePlayingHoldsTheSoundUntilRelease() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 30)));
        Click(IDC_PLAYPAUSE);
        Scroll(Slider(IDC_POSITION), 10000, TB_THUMBTRACK);
        QVERIFY(!dlg->FollowsPosition());
        QCOMPARE(Time().GetTime(), 10);
        // While the thumb is held, position reports do not move the display.
        SkipPosts();
        QTest::qWait(100);
        Deliver(UM_POSITION);
        QCOMPARE(Time().GetTime(), 10);
        QCOMPARE(dlg->Engine().GetPosition(), 1764000);

        Scroll(Slider(IDC_POSITION), 10000, TB_THUMBPOSITION);
        QVERIFY(dlg->FollowsPosition());
        QVERIFY(dlg->Engine().IsPlaying() && !dlg->Engine().IsPaused());
        QVERIFY(WaitForPost(UM_POSITION));
        Deliver(UM_POSITION);
        QVERIFY(dlg->Engine().GetPosition() > 1764000);
        QCOMPARE(Time().GetTime(), 10);
    }

    void seekingWhilePausedStaysPaused() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 30)));
        Click(IDC_PLAYPAUSE);
        Click(IDC_PLAYPAUSE);
        Scroll(Slider(IDC_POSITION), 5000, TB_PAGEDOWN);
        QCOMPARE(dlg->Engine().GetPosition(), 882000);
        QCOMPARE(Time().GetTime(), 5);
        Scroll(Slider(IDC_POSITION), 5000, TB_THUMBPOSITION);
        QVERIFY(dlg->FollowsPosition());
        QVERIFY(dlg->Engine().IsPaused() && dlg->Engine().IsPlaying());
        CheckRow(kPaused, "paused after the seek");
        // Nothing plays until play/pause.
        SkipPosts();
        QTest::qWait(100);
        QVERIFY(NewPosts(UM_POSITION).empty());
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_POSITION));
    }

    void positionReportsLightTheMetersAndMoveTheTime() {
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 10)));
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_POSITION));
        Scroll(Slider(IDC_POSITION), 2500, TB_THUMBTRACK);
        Scroll(Slider(IDC_POSITION), 2500, TB_THUMBPOSITION);
        const std::intptr_t levels = 16384 + std::intptr_t(65536) * 32768;
        dlg->WindowProc(UM_POSITION, std::uintptr_t(levels), levels);
        QCOMPARE(Meter(IDC_METER_LEFT).Shown(), 12);
        QCOMPARE(Meter(IDC_METER_RIGHT).Shown(), 25);
        QVERIFY(Time().GetTime() >= 2);
    }

    void repeatRestartsAfterTheEndButNotAfterStop() {
        qputenv("KARAPHON_AUDIO", "virtual,speed=0");
        QVERIFY(dlg->OpenAudioFile(Song("short.wav", 0.2)));
        Click(IDC_REPEAT);
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_PLAY_END));
        SkipPosts();
        DeliverLastEnd();
        QCOMPARE(Time().GetTime(), 0);
        QVERIFY(!dlg->IsPlaying()); // the new play starts from the event loop
        QCoreApplication::processEvents();
        CheckRow(kPlaying, "repeated");
        QVERIFY(WaitForPost(UM_PLAY_END)); // it played again to the end

        // An end that arrives after stop does not repeat.
        Click(IDC_STOP);
        SkipPosts();
        DeliverLastEnd();
        QCoreApplication::processEvents();
        CheckRow(kStopped, "end after stop");
        QVERIFY(!dlg->Engine().IsPlaying());
    }

    // The orderings around the end of a song, forced by handling the window's events
    // in a chosen order after the engine has ended and before its report is handed
    // over.
    void aPauseHandledJustBeforeTheEndLeavesNothingPaused() {
        qputenv("KARAPHON_AUDIO", "virtual,speed=0");
        QVERIFY(dlg->OpenAudioFile(Song("short.wav", 0.2)));
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_PLAY_END));
        Click(IDC_PLAYPAUSE); // the window still shows playing: this pauses
        QVERIFY(dlg->Engine().IsPaused());
        DeliverLastEnd();
        CheckRow(kStopped, "end after a pause");
        QVERIFY(!dlg->Engine().IsPlaying() && !dlg->Engine().IsPaused());
        QVERIFY(!dlg->IsPlaying() && !dlg->IsPaused());
    }

    void anEndFromAnEarlierPlaybackChangesNothing() {
        qputenv("KARAPHON_AUDIO", "virtual,speed=0");
        QVERIFY(dlg->OpenAudioFile(Song("short.wav", 0.2)));
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_PLAY_END));
        const RecordingUi::Post stale = NewPosts(UM_PLAY_END).front();
        SkipPosts();
        Click(IDC_STOP);
        Click(IDC_PLAYPAUSE);
        dlg->WindowProc(stale.message, stale.wParam, stale.lParam);
        QCoreApplication::processEvents();
        CheckRow(kPlaying, "a stale end");
        QVERIFY(dlg->IsPlaying());
        // The new playback's own end stops the display.
        QVERIFY(WaitForPost(UM_PLAY_END));
        DeliverLastEnd();
        CheckRow(kStopped, "its own end");
    }

    void theEndWithoutRepeatStopsAndEnablesSaveEvenWithPowerOff() {
        qputenv("KARAPHON_AUDIO", "virtual,speed=0");
        QVERIFY(dlg->OpenAudioFile(Song("short.wav", 0.2)));
        Click(IDC_POWER);
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_PLAY_END));
        SkipPosts();
        DeliverLastEnd();
        QCoreApplication::processEvents();
        CheckRow(kStopped, "end");
        QVERIFY(!dlg->IsPlaying() && !dlg->IsPaused());
    }

    void aSongThatFailsMidwayEndsAsAtItsEnd() {
        qputenv("KARAPHON_AUDIO", "virtual,speed=0");
        const std::string whole = dir->Path("whole.flac");
        QCOMPARE(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=r=44100:d=1 -ac 2 "
                              "-sample_fmt s16 '" +
                              whole + "'")
                                 .c_str()),
                 0);
        Bytes bytes = ReadFileBytes(whole);
        bytes.resize(bytes.size() / 2);
        const std::string cut = dir->Path("cut.flac");
        WriteFile(cut, bytes);
        QVERIFY(dlg->OpenAudioFile(cut));
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_PLAY_END));
        QVERIFY(dlg->Engine().ReadError() != 0);
        SkipPosts();
        DeliverLastEnd();
        QCoreApplication::processEvents();
        CheckRow(kStopped, "failed midway");
        QVERIFY(ui->Boxes().empty());
    }

    void aDropOpensTheFirstFileWholeAndPlaysIt() {
        Click(IDC_PLAYPAUSE); // no file: the button is off
        // A long path with characters beyond ASCII: cut anywhere, it would name
        // another file.
        std::string deep = dir->Dir().string();
        for (int i = 0; deep.size() < 300; ++i)
            deep += "/Ordner-ä€-" + std::to_string(i);
        std::filesystem::create_directories(deep);
        const std::string first = Song("x", 1), second = Song("y.wav", 1);
        const std::string long_path = deep + "/Lied über alles.wav";
        std::filesystem::rename(first, long_path);
        QVERIFY(long_path.size() > 300);

        const auto url = [](const std::string& p) {
            return QUrl::fromLocalFile(QString::fromStdString(p));
        };
        Drop({url(long_path), url(second), url(dir->Path("nothing.wav"))});
        QVERIFY(dlg->IsFileOpen());
        QCOMPARE(dlg->FilePath(), long_path);
        CheckRow(kStopped, "dropped, before the event loop");
        QCoreApplication::processEvents();
        CheckRow(kPlaying, "dropped");

        // A drop while playing replaces the file and plays the new one.
        Drop({url(second)});
        QCOMPARE(dlg->FilePath(), second);
        QCoreApplication::processEvents();
        CheckRow(kPlaying, "dropped again");
        QVERIFY(dlg->Engine().IsPlaying());

        // A drop of an unsupported file changes nothing else: the song plays on.
        ui->Clear();
        seen = 0;
        WriteFile(dir->Path("notes.txt"), Bytes(10, 0));
        Drop({url(dir->Path("notes.txt"))});
        QCOMPARE(dlg->FilePath(), second);
        QCoreApplication::processEvents();
        QCOMPARE(ui->Boxes().size(), std::size_t(1));
        CheckRow(kPlaying, "after an unsupported drop");
        QVERIFY(dlg->Engine().IsPlaying());

        // Nor does a file that cannot be opened: the song plays on, and the message
        // comes from the event loop, not while the drop is held.
        WriteFile(dir->Path("broken.wav"), Bytes(10, 0));
        Drop({url(dir->Path("broken.wav"))});
        QCOMPARE(ui->Boxes().size(), std::size_t(1));
        QCoreApplication::processEvents();
        QCOMPARE(ui->Boxes().size(), std::size_t(2));
        QCOMPARE(ui->Boxes().back().text, LoadModuleString(module, 38));
        QCOMPARE(dlg->FilePath(), second);
        CheckRow(kPlaying, "after a refused WAV");
        QVERIFY(dlg->Engine().IsPlaying());

        // A good file when no output device can be had has cost the song before it:
        // the window says so instead of offering to play a file that is gone.
        qputenv("KARAPHON_AUDIO", "unavailable");
        Drop({url(second)});
        QVERIFY(!dlg->IsFileOpen() && !dlg->IsPlaying());
        QCoreApplication::processEvents();
        QCOMPARE(ui->Boxes().back().text, LoadModuleString(module, 36));
        CheckRow(kNoFile, "without a device");
    }

    // A song handed over (a second start, the media controls, a drop) that cannot be
    // opened leaves the song loaded as it was, playing or paused: the answer says why
    // at once, and the message follows from the event loop. A missing file says it
    // is missing, whatever its extension.
    void aSongHandedOverThatCannotBeOpenedLeavesTheSongPlaying() {
        const std::string song = Song("song.wav", 60);
        WriteFile(dir->Path("broken.wav"), Bytes(10, 0));
        WriteFile(dir->Path("noise.flac"), Bytes(5000, 0x5A));
        WriteFile(dir->Path("notes.txt"), Bytes(10, 0));
        const std::string missing = "This file cannot be played.\nNo such file or directory";
        const std::pair<const char*, std::string> cases[] = {
            {"typo.mp3", missing},
            {"typo.wav", missing},
            {"typo.flac", missing},
            {"typo.ogg", missing},
            {"typo.opus", missing},
            {"typo.m4a", missing},
            {"typo.wma", missing},
            {"broken.wav", LoadModuleString(module, 38)},
            {"noise.flac", "This file cannot be played.\n"},
            {"notes.txt", "Unsupported file format!"},
        };
        QVERIFY(dlg->OpenFile(song).empty());
        QTRY_VERIFY_WITH_TIMEOUT(dlg->IsPlaying(), 10000);
        for (const bool paused : {false, true}) {
            if (paused)
                dlg->Pause();
            for (const auto& [name, text] : cases) {
                const std::string where = std::string(name) + (paused ? ", paused" : "");
                ui->Clear();
                QVERIFY2(!dlg->OpenFile(dir->Path(name)).empty(), where.c_str());
                QVERIFY2(ui->Boxes().empty(), where.c_str());
                QCoreApplication::processEvents();
                QCOMPARE(ui->Boxes().size(), std::size_t(1));
                QVERIFY2(ui->Boxes()[0].text.rfind(text, 0) == 0, ui->Boxes()[0].text.c_str());
                QCOMPARE(dlg->FilePath(), song);
                CheckRow(paused ? kPaused : kPlaying, where.c_str());
                QVERIFY(dlg->Engine().IsOpen() && dlg->Engine().IsPlaying());
                QCOMPARE(bool(dlg->Engine().IsPaused()), paused);
            }
        }
    }

    // Opening a song to play it ends playing, whatever command came before the event
    // loop started it: a Play or PlayPause that came first is not undone as by a toggle.
    void aSongOpenedToPlayEndsPlayingWhateverCommandsWaited() {
        const std::string songs[] = {Song("a.wav", 30), Song("b.wav", 30)};
        const std::pair<const char*, std::function<void()>> commands[] = {
            {"Play", [&] { dlg->Play(); }},
            {"PlayPause", [&] { dlg->PlayPause(); }},
            {"Pause", [&] { dlg->Pause(); }},
            {"Stop", [&] { dlg->Stop(); }},
            {"nothing", [] {}},
        };
        int n = 0;
        for (const auto& [name, command] : commands) {
            for (const bool drop : {false, true}) {
                const std::string& song = songs[n++ % 2];
                const std::string where = std::string(name) + (drop ? " after a drop" : "");
                if (drop)
                    Drop({QUrl::fromLocalFile(QString::fromStdString(song))});
                else
                    QVERIFY(dlg->OpenFile(song).empty());
                command();
                QCoreApplication::processEvents();
                QCOMPARE(dlg->FilePath(), song);
                QVERIFY2(dlg->IsPlaying(), where.c_str());
                CheckRow(kPlaying, where.c_str());
                QVERIFY(!dlg->Engine().IsPaused());
            }
        }
    }

    // At its first size the open dialog shows its columns whole: each at least as wide
    // as what it holds, the places at the left too.
    void theFileDialogShowsItsColumnsWhole() {
        WriteSong(dir->Path("A song with a rather long name, live.wav"), 1);
        dlg->chosen = dir->Path("A song with a rather long name, live.wav");
        QVERIFY(dlg->OpenAudioFile(*dlg->chosen)); // its folder is where the dialog starts
        Click(IDC_OPENCLOSE);                      // closes it
        dlg->realDialog = true;
        bool checked = false;
        WhenModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files);
            auto* details = files->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* places = files->findChild<QListView*>(QStringLiteral("sidebar"));
            QVERIFY(details && places);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return details->model()->rowCount(details->rootIndex()) > 0 &&
                           !details->model()
                                ->index(0, 3, details->rootIndex())
                                .data()
                                .toString()
                                .isEmpty();
                },
                20000));
            QCoreApplication::processEvents();
            const QHeaderView* header = details->header();
            const QAbstractItemView* view = details; // its size hints are public there
            for (int column = 0; column < header->count(); ++column)
                QVERIFY2(header->sectionSize(column) >= view->sizeHintForColumn(column),
                         qPrintable(QString("column %1: %2 < %3")
                                        .arg(column)
                                        .arg(header->sectionSize(column))
                                        .arg(view->sizeHintForColumn(column))));
            QVERIFY(places->viewport()->width() >= places->sizeHintForColumn(0));
            checked = true;
            files->reject();
        });
        Click(IDC_OPENCLOSE);
        dlg->realDialog = false;
        QVERIFY(checked);
    }

    void theFileDialogGivesLongUtf8PathsWhole() {
        std::string deep = dir->Dir().string();
        for (int i = 0; deep.size() < 300; ++i)
            deep += "/Straße-日本-" + std::to_string(i);
        std::filesystem::create_directories(deep);
        const std::string song = deep + "/Lied über alles.WAV";
        WriteSong(song, 1);
        dlg->realDialog = true;
        QString offered;
        WhenModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files);
            offered = files->nameFilters().join(";;");
            files->selectFile(QString::fromStdString(song));
            static_cast<QDialog*>(files)->accept(); // as the Open button does
        });
        Click(IDC_OPENCLOSE);
        QCOMPARE(offered,
                 QString("songs (*.mp3 *.wav *.flac *.ogg *.oga *.opus *.m4a *.aac *.mp4 *.wma "
                         "*.zip);;"
                         "mp3 files (*.mp3);;wave files (*.wav);;FLAC files (*.flac);;"
                         "Ogg and Opus files (*.ogg *.oga *.opus);;"
                         "AAC and MP4 files (*.m4a *.aac *.mp4);;WMA files (*.wma);;"
                         "zipped songs (*.zip)"));
        QVERIFY(dlg->IsFileOpen());
        QCOMPARE(dlg->FilePath(), song);
    }

    // One file dialog serves every open: a new one each time leaves Qt's pixmap cache
    // entries that it never frees. Each time it starts as a new one would: in the last
    // song's folder, with no name typed, above the window while that is kept on top, and
    // Qt's file system model makes its header icon anew each time it is asked, and each
    // new image leaves a pixmap-cache key that is never freed; the dialogs' model gives
    // one image for good, and the rest of the header as it was.
    void theDialogsHeaderIconIsOneImage() {
        QFileSystemModel files;
        SteadyHeaderModel steady;
        steady.setSourceModel(&files);
        const auto icon = [](const QAbstractItemModel& m) {
            return m.headerData(0, Qt::Horizontal, Qt::DecorationRole).value<QImage>();
        };
        QVERIFY(!icon(files).isNull());
        QVERIFY(icon(files).cacheKey() != icon(files).cacheKey()); // the fault, in Qt
        QCOMPARE(icon(steady).cacheKey(), icon(steady).cacheKey());
        QCOMPARE(icon(steady).size(), icon(files).size());
        QCOMPARE(steady.headerData(0, Qt::Horizontal, Qt::DisplayRole),
                 files.headerData(0, Qt::Horizontal, Qt::DisplayRole));
    }

    // it leaves no completion list behind.
    void theFileDialogIsKeptAndStartsAfreshEachTime() {
        const std::string first = Song("first.wav", 1);
        std::filesystem::create_directories(dir->Path("other"));
        const std::string second = dir->Path("other/second.wav");
        WriteSong(second, 1);
        struct Seen {
            QPointer<QFileDialog> dialog;
            QString folder;
            QString name;
            bool above;
        };
        std::vector<Seen> seen;
        const auto popupShown = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
                return w->isVisible() && w->windowType() == Qt::Popup;
            });
        };
        dlg->realDialog = true;
        const auto openAndClose = [&](const std::string& song) {
            WhenModal([&seen, song](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                QVERIFY(files);
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                seen.push_back({files, files->directory().absolutePath(), name->text(),
                                bool(files->windowFlags() & Qt::WindowStaysOnTopHint)});
                // The name as typed, then Open.
                name->setText(QString::fromStdString(song));
                static_cast<QDialog*>(files)->accept(); // as the Open button does
            });
            Click(IDC_OPENCLOSE);
            QVERIFY(dlg->IsFileOpen());
            QCOMPARE(dlg->FilePath(), song);
            QVERIFY(!popupShown());
            Click(IDC_OPENCLOSE);
            QVERIFY(!dlg->IsFileOpen());
        };
        openAndClose(first);
        dlg->AlwaysOnTopItem()->trigger(); // off
        openAndClose(second);
        dlg->AlwaysOnTopItem()->trigger(); // on again
        openAndClose(first);
        QCOMPARE(seen.size(), std::size_t(3));
        for (const Seen& s : seen) {
            QVERIFY(s.dialog);
            QCOMPARE(s.dialog.data(), seen.front().dialog.data());
            QCOMPARE(s.name, QString());
        }
        QCOMPARE(seen[1].folder, QString::fromStdString(dir->Dir().string()));
        QCOMPARE(seen[2].folder, QString::fromStdString(dir->Path("other")));
        QCOMPARE(std::vector<bool>({seen[0].above, seen[1].above, seen[2].above}),
                 std::vector<bool>({true, false, true}));
        QCOMPARE(dlg->findChildren<QFileDialog*>().size(), 1);
    }

    void theKeysDoWhatTheirButtonsDo() {
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        // Without a song only the open key does anything.
        Key(Qt::Key_Space);
        Key(Qt::Key_Right);
        CheckRow(kNoFile, "keys without a song");
        dlg->chosen = Song("a.wav", 60);
        Key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dlg->dialogs, 1);
        CheckRow(kStopped, "Ctrl+O");

        // Stopped, the arrows set where play starts: 5 s and 30 s steps, never before
        // the start or past the end (176400 bytes a second).
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::int32_t position;
        } steps[] = {
            {Qt::Key_Right, Qt::NoModifier, 882000},
            {Qt::Key_Right, Qt::ShiftModifier, 6174000},
            {Qt::Key_Left, Qt::NoModifier, 5292000},
            {Qt::Key_Home, Qt::NoModifier, 0},
            {Qt::Key_Left, Qt::NoModifier, 0},
            {Qt::Key_Right, Qt::ShiftModifier, 5292000},
            {Qt::Key_Right, Qt::ShiftModifier, 10584000},
            {Qt::Key_Right, Qt::ShiftModifier, 10584000},
        };
        for (const auto& step : steps) {
            Key(step.key, step.modifiers);
            QCOMPARE(dlg->Engine().GetPosition(), step.position);
        }
        CheckRow(kStopped, "after the seeks");

        Key(Qt::Key_Home);
        Key(Qt::Key_Space);
        CheckRow(kPlaying, "Space plays");
        // The open button is disabled while playing: so is its key.
        Key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dlg->dialogs, 1);
        Key(Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(dlg->FollowsPosition());
        QVERIFY(dlg->Engine().IsPlaying() && !dlg->Engine().IsPaused());
        QVERIFY(dlg->Engine().GetPosition() >= 5292000);
        Key(Qt::Key_Space);
        CheckRow(kPaused, "Space pauses");
        Key(Qt::Key_Home);
        QCOMPARE(dlg->Engine().GetPosition(), 0);
        QVERIFY(dlg->Engine().IsPaused());
        CheckRow(kPaused, "Home while paused");
        Click(IDC_STOP);
        // Stopped with a song, the open button closes it, and so does its key.
        Key(Qt::Key_O, Qt::ControlModifier);
        CheckRow(kNoFile, "Ctrl+O closes");
        QCOMPARE(dlg->dialogs, 1);
    }

    void theControlsFromOutsideFollowTheButtonsAndWaitForDialogs() {
        std::vector<PlayerStatus> told;
        std::vector<std::int64_t> seeks;
        dlg->m_onStatusChanged = [&] { told.push_back(dlg->Status()); };
        dlg->m_onSeeked = [&](std::int64_t us) { seeks.push_back(us); };
        dlg->Play(); // no song: the play button is disabled
        QVERIFY(!dlg->IsPlaying());
        QVERIFY(!dlg->Status().canPlay && !dlg->Status().canSeek);

        const std::string song = Song("song.wav", 20);
        dlg->OpenFile(song);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->IsPlaying(), 10000); // as a drop: opened and played
        PlayerStatus status = dlg->Status();
        QCOMPARE(status.playback, PlayerStatus::Playback::Playing);
        QCOMPARE(status.path, song);
        QCOMPARE(status.title, std::string("song.wav"));
        QCOMPARE(status.lengthUs, std::int64_t(20'000'000));
        QVERIFY(status.canPlay && status.canPause && status.canSeek);
        QVERIFY(!told.empty() && told.back().playback == PlayerStatus::Playback::Playing);

        dlg->Play(); // already playing: nothing
        QVERIFY(dlg->IsPlaying());
        dlg->Pause();
        CheckRow(kPaused, "Pause");
        dlg->Pause();
        CheckRow(kPaused, "Pause again");
        dlg->SeekTo(12'000'000);
        QCOMPARE(dlg->PositionUs(), std::int64_t(12'000'000));
        QCOMPARE(seeks, std::vector<std::int64_t>{12'000'000});
        dlg->PlayPause();
        CheckRow(kPlaying, "PlayPause");
        dlg->Stop();
        CheckRow(kStopped, "Stop");
        QCOMPARE(dlg->Status().playback, PlayerStatus::Playback::Stopped);
        // Stopped after playing, a seek still sets where play starts.
        dlg->SeekTo(3'000'000);
        QCOMPARE(dlg->PositionUs(), std::int64_t(3'000'000));

        // While another of the player's dialogs is open nothing from outside acts; a
        // song handed over then is opened and played once the dialog has closed.
        bool playedUnderTheBox = true;
        const std::string other = Song("other.wav", 20);
        WhenModal([&](QWidget* modal) {
            dlg->Play();
            dlg->OpenFile(other);
            playedUnderTheBox = dlg->IsPlaying() || dlg->FilePath() != song;
            static_cast<QDialog*>(modal)->reject();
        });
        MenuItem(ID_MENU_ABOUT)->trigger();
        QVERIFY(!playedUnderTheBox);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->IsPlaying(), 10000);
        QCOMPARE(dlg->FilePath(), other);
        dlg->m_onStatusChanged = nullptr;
        dlg->m_onSeeked = nullptr;
    }

    void theFileDialogStartsInTheLastSongsFolder() {
        std::filesystem::create_directories(dir->Dir() / "album");
        dlg->chosen = dir->Path("album/one.wav");
        WriteSong(*dlg->chosen, 1);
        Click(IDC_OPENCLOSE);
        QVERIFY(dlg->IsFileOpen());
        Click(IDC_OPENCLOSE); // closes it

        // A later start remembers it; the effect settings still start as always.
        dlg = std::make_unique<TestDlg>();
        ui->mainWindow = dlg->Hwnd();
        dlg->SetResourceModule(module);
        QVERIFY(dlg->OnInitDialog());
        dlg->show();
        dlg->realDialog = true;
        QString startedIn;
        WhenModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files);
            startedIn = files->directory().absolutePath();
            files->reject();
        });
        Click(IDC_OPENCLOSE);
        QCOMPARE(startedIn, QString::fromStdString((dir->Dir() / "album").string()));
        QCOMPARE(Button(IDC_POWER).GetState(), BTN_DOWN);
        QCOMPARE(Slider(IDC_VOLUME).GetPos(), 50);
    }

    void aSourceWithoutByteRateShowsItsTimeFromItsFrames() {
        // A format chunk that gives 0 bytes a second, as a free-format MP3 does.
        const std::vector<std::int16_t> samples(44100 * 2, 100);
        WriteFile(dir->Path("zero.wav"), RiffWave({Chunk("fmt ", FormatBody(1, 2, 44100, 0, 4, 16)),
                                                   Chunk("data", BytesOf(samples))}));
        if (!dlg->OpenAudioFile(dir->Path("zero.wav")))
            QSKIP("the WAV source refuses a zero byte rate");
        QCOMPARE(dlg->Engine().GetBytesPerSecond(), 0.0);
        Scroll(Slider(IDC_POSITION), 500, TB_THUMBTRACK);
        QCOMPARE(Time().GetTime(), 0);
        Scroll(Slider(IDC_POSITION), 40000, TB_THUMBTRACK); // past the end: the end
        QCOMPARE(Time().GetTime(), 1);
    }

    void helpOpensItsTopicsAndTheDecoderNoticeOnlyWithZero() {
        const auto shown = [] {
            HelpViewer* viewer = CurrentHelpViewer();
            return viewer && viewer->isVisible()
                       ? QString::fromStdString(viewer->CurrentTopic()).toLower()
                       : QString();
        };
        MenuItem(ID_MENU_HELP)->trigger();
        QCOMPARE(shown(), QString("/home.htm"));
        dlg->WindowProc(UM_DECODER_HELP, 1, 0);
        QCOMPARE(shown(), QString("/home.htm"));
        dlg->WindowProc(UM_DECODER_HELP, 0, 0);
        QCOMPARE(shown(), QString("/mp3support.htm"));
        QTest::keyClick(dlg.get(), Qt::Key_F1);
        QCOMPARE(shown(), QString("/home.htm"));
        // Started from a directory without the help file, the player finds the one
        // beside it.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir->Dir().string())));
        TestDlg elsewhere;
        elsewhere.SetResourceModule(module);
        QVERIFY(elsewhere.OnInitDialog());
        QVERIFY(QDir::setCurrent(cwd));
        QCOMPARE(elsewhere.AppDir(), dir->Dir().string() + "/");
        MenuItem(ID_MENU_HELP)->trigger();
        QCOMPARE(shown(), QString("/home.htm"));
        elsewhere.WindowProc(UM_DECODER_HELP, 0, 0);
        QCOMPARE(shown(), QString("/mp3support.htm"));
        CurrentHelpViewer()->close();
    }

    void saveProposesTheCookedNameAndCancelChangesNothing() {
        dlg->chosen = Song("track.wav", 2);
        Click(IDC_OPENCLOSE);
        dlg->saveAs.reset();
        Click(IDC_SAVE);
        QCOMPARE(dlg->proposed, dir->Path("track.cooked.wav"));
        QCOMPARE(dlg->saveDialogs, 0);
        QVERIFY(dlg->IsFileOpen() && dlg->Engine().IsOpen());
        CheckRow(kStopped, "save cancelled");
    }
    void saveClosesThePlayersFileAndWritesWhatTheExporterWrites() {
        const std::string song = Song("song.wav", 3);
        dlg->chosen = song;
        Click(IDC_OPENCLOSE);
        const std::string out = dir->Path("chosen name.wav");
        dlg->saveAs = out;
        Click(IDC_SAVE);
        QCOMPARE(dlg->saveDialogs, 1);
        QVERIFY(!dlg->IsFileOpen() && !dlg->Engine().IsOpen());
        CheckRow(kNoFile, "saved");
        QVERIFY(!dlg->Engine().Settings().cancelOn && !dlg->Engine().Settings().volumeOn);

        // The export cancels the centre without the volume stage, even with the effect
        // on: karaphon-cook's defaults, from an empty bass history like the exporter's.
        const std::string ref = dir->Path("ref.wav");
        const std::string cmd =
            std::string(KARAPHON_COOK_BIN) + " -q -o '" + ref + "' '" + song + "'";
        QCOMPARE(std::system(cmd.c_str()), 0);
        const Bytes saved = ReadFileBytes(out);
        const Bytes cooked = ReadFileBytes(ref);
        QCOMPARE(saved.size(), cooked.size());
        // The bass history of the player's earlier blocks may differ in the first
        // window's worth of frames: compare from the second block on.
        QVERIFY(std::equal(saved.begin() + 44 + 17640, saved.end(), cooked.begin() + 44 + 17640));
    }
    // Save writes what is heard: with the spectral method, what the exporter's
    // --method spectral writes, byte for byte.
    void saveExportsWithTheMethodHeard() {
        const std::string song = Song("song.wav", 3);
        dlg->chosen = song;
        Click(IDC_OPENCLOSE);
        QTest::keyClick(dlg.get(), Qt::Key_M);
        const std::string out = dir->Path("spectral.wav");
        dlg->saveAs = out;
        Click(IDC_SAVE);
        QCOMPARE(dlg->saveDialogs, 1);
        const std::string ref = dir->Path("ref.wav");
        const std::string cmd = std::string(KARAPHON_COOK_BIN) + " -q --method spectral -o '" +
                                ref + "' '" + song + "'";
        QCOMPARE(std::system(cmd.c_str()), 0);
        QVERIFY(ReadFileBytes(out) == ReadFileBytes(ref));
        const std::string classic = dir->Path("classic.wav");
        const std::string plain =
            std::string(KARAPHON_COOK_BIN) + " -q -o '" + classic + "' '" + song + "'";
        QCOMPARE(std::system(plain.c_str()), 0);
        QVERIFY(ReadFileBytes(out) != ReadFileBytes(classic));
    }

    void anMp3PlaysAndSavesAsAWav() {
        const std::string tune = dir->Path("tune.mp3");
        std::filesystem::copy_file(std::string(KARAPHON_TEST_DATA) + "/mpeg1-44100-128-js.mp3",
                                   tune);
        dlg->chosen = tune;
        Click(IDC_OPENCLOSE);
        QVERIFY(dlg->IsFileOpen() && dlg->IsMp3Source());
        QCOMPARE(dlg->Engine().GetBytesPerSecond(), 16000.0);
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_POSITION));
        Click(IDC_STOP);
        CheckRow(kStopped, "mp3 stopped");

        dlg->saveAs = dir->Path("tune out.wav");
        Click(IDC_SAVE);
        QCOMPARE(dlg->proposed, dir->Path("tune.cooked.wav"));
        QCOMPARE(dlg->saveDialogs, 1);
        const ParsedWav saved = ParseWav(ReadFileBytes(*dlg->saveAs));
        QVERIFY(saved.ok);
        QVERIFY(saved.dataSize > 100000);
        QCOMPARE(ReadU16(saved.fmt, 2), std::uint16_t(2));
        CheckRow(kNoFile, "mp3 saved");
    }
    void decodedSongsPlaySeekAndSaveAsTheExporterDoes() {
        struct {
            const char* name;
            const char* encode;
            unsigned rate;
        } cases[] = {
            {"song.flac", "-c:a flac -sample_fmt s32", 44100},
            {"song.m4a", "-c:a aac", 44100},
            {"song.opus", "-c:a libopus -ar 48000", 48000},
            {"song24.wav", "-c:a pcm_s24le", 44100},
        };
        for (const auto& c : cases) {
            const std::string song = dir->Path(c.name);
            const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i "
                                     "\"aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):s=44100\" "
                                     "-t 2 " +
                                     std::string(c.encode) + " '" + song + "'";
            QCOMPARE(std::system(make.c_str()), 0);
            dlg->chosen = song;
            Click(IDC_OPENCLOSE);
            QVERIFY2(dlg->IsFileOpen() && !dlg->IsMp3Source(), c.name);
            const int second = int(c.rate * 4);
            QCOMPARE(dlg->Engine().GetBytesPerSecond(), double(second));
            QCOMPARE(Slider(IDC_POSITION).maximum(), 2000); // milliseconds
            Scroll(Slider(IDC_POSITION), 1000, TB_THUMBTRACK);
            QCOMPARE(dlg->Engine().GetPosition(), second);
            QCOMPARE(Time().GetTime(), 1);
            Click(IDC_PLAYPAUSE);
            QVERIFY(WaitForPost(UM_POSITION));
            Click(IDC_STOP);
            CheckRow(kStopped, c.name);

            const std::string out = dir->Path("saved.wav");
            dlg->saveAs = out;
            Click(IDC_SAVE);
            QCOMPARE(dlg->proposed,
                     dir->Path(std::filesystem::path(c.name).stem().string() + ".cooked.wav"));
            CheckRow(kNoFile, c.name);
            const std::string ref = dir->Path("ref.wav");
            const std::string cook =
                std::string(KARAPHON_COOK_BIN) + " -q -o '" + ref + "' '" + song + "'";
            QCOMPARE(std::system(cook.c_str()), 0);
            const Bytes saved = ReadFileBytes(out);
            const Bytes cooked = ReadFileBytes(ref);
            QCOMPARE(saved.size(), cooked.size());
            QVERIFY(saved.size() > 44 + std::size_t(second));
            // From the second block on, past the player's earlier bass history.
            const std::size_t block = second / 10;
            QVERIFY2(
                std::equal(saved.begin() + 44 + block, saved.end(), cooked.begin() + 44 + block),
                c.name);
        }
        QVERIFY(ui->Boxes().empty());
    }
    void anUndecodableSongShowsTheUnplayableTextAndFFmpegsReason() {
        const std::string noise = dir->Path("noise.opus");
        WriteFile(noise, Bytes(5000, 0x5A));
        dlg->chosen = noise;
        Click(IDC_OPENCLOSE);
        QVERIFY(!dlg->IsFileOpen() && !dlg->Engine().IsOpen());
        QCOMPARE(ui->Boxes().size(), std::size_t(1));
        const std::string text = ui->Boxes()[0].text;
        const std::string first = "This file cannot be played.\n";
        QVERIFY2(text.rfind(first, 0) == 0 && text.size() > first.size(), text.c_str());
        QCOMPARE(ui->Boxes()[0].caption, LoadModuleString(module, 3));
        CheckRow(kNoFile, "refused");
    }
    void saveUsesThePanAndTheBassWindowOfTheSliders() {
        const std::string song = Song("panned.wav", 2);
        dlg->chosen = song;
        Click(IDC_OPENCLOSE);
        Scroll(Slider(IDC_PAN), 30, TB_THUMBPOSITION);
        Scroll(Slider(IDC_BASS), 100, TB_THUMBPOSITION); // a window of 200 samples
        const std::string out = dir->Path("panned out.wav");
        dlg->saveAs = out;
        Click(IDC_SAVE);
        QCOMPARE(dlg->saveDialogs, 1);
        // Nothing has played: the player's bass history is as empty as the exporter's.
        const std::string ref = dir->Path("ref.wav");
        const std::string cmd = std::string(KARAPHON_COOK_BIN) +
                                " -q --pan 30 --bass-window 200 -o '" + ref + "' '" + song + "'";
        QCOMPARE(std::system(cmd.c_str()), 0);
        const Bytes saved = ReadFileBytes(out);
        QVERIFY(saved.size() > 44 + 100000);
        QVERIFY(saved == ReadFileBytes(ref));
    }
    void dropsAreTakenAsCopiesWhateverTheSourceProposes() {
        const std::string song = Song("dropped.wav", 1);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(song))});
        // Shift held: the drag proposes Move, as a file manager does for its own files.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(QPoint(100, 60), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(dlg.get(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(100, 60), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(dlg.get(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QVERIFY(dlg->IsFileOpen());
        QVERIFY(std::filesystem::exists(song));
    }
    void songsOverTwoGigabytesSeekAndShowTheirTime() {
        for (const std::uint32_t bytes : {2200000000u, 4000000000u}) {
            // A sparse file: the header, then as many zero bytes as it announces.
            Bytes file;
            AppendTag(file, "RIFF");
            AppendU32(file, 4 + 24 + 8 + bytes);
            AppendTag(file, "WAVE");
            const Bytes fmt = Chunk("fmt ", PcmFormat(2, 44100, 16));
            file.insert(file.end(), fmt.begin(), fmt.end());
            AppendTag(file, "data");
            AppendU32(file, bytes);
            const std::string path = dir->Path("big.wav");
            WriteFile(path, file);
            std::filesystem::resize_file(path, file.size() + bytes);
            QVERIFY(dlg->OpenAudioFile(path));
            QCOMPARE(dlg->Engine().GetLength(), std::int64_t(bytes));

            // While stopped a move of the slider sets where play starts.
            SkinSlider& slider = Slider(IDC_POSITION);
            QCOMPARE(std::int64_t(slider.maximum()), std::int64_t(bytes) / 4 * 1000 / 44100);
            Scroll(slider, slider.maximum() / 2, TB_THUMBPOSITION);
            const std::int64_t pos = dlg->Engine().GetPosition();
            // Within the millisecond the slider counts in.
            QVERIFY2(std::llabs(pos - std::int64_t(bytes / 2)) < 180, std::to_string(pos).c_str());
            QCOMPARE(Time().GetTime(), pos / 176400);
            QVERIFY(std::abs(slider.GetPos() - slider.maximum() / 2) <= 1);
            // The keys and the media controls seek in time, wherever the bytes are.
            dlg->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
            const struct {
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
                std::int64_t seconds;
            } steps[] = {
                {Qt::Key_Home, Qt::NoModifier, 0},   {Qt::Key_Right, Qt::NoModifier, 5},
                {Qt::Key_Right, Qt::NoModifier, 10}, {Qt::Key_Right, Qt::ShiftModifier, 40},
                {Qt::Key_Left, Qt::NoModifier, 35},
            };
            for (const auto& step : steps) {
                Key(step.key, step.modifiers);
                QCOMPARE(dlg->Engine().GetPosition(), step.seconds * 176400);
                QCOMPARE(dlg->PositionUs(), step.seconds * 1'000'000);
            }
            const std::int64_t lengthUs = std::int64_t(bytes) / 4 * 1'000'000 / 44100;
            QCOMPARE(dlg->Status().lengthUs, lengthUs);
            dlg->SeekTo(lengthUs - 1'000'000);
            QVERIFY(std::llabs(dlg->Engine().GetPosition() - (std::int64_t(bytes) - 176400)) < 180);
            Click(IDC_OPENCLOSE); // closes it
            QVERIFY(!dlg->IsFileOpen());
        }
    }
    // VBR files of both encoders at several settings, a VBR file without a header
    // frame, and a CBR file behind a 500 KB cover picture: the length and a place
    // sought are those of the sound, never of the first frame's bit rate or the tag.
    void mp3LengthsAndSeeksAreTheSoundsWhateverTheEncoding() {
        std::vector<std::int16_t> samples;
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> noise(-20000, 20000);
        for (unsigned i = 0; i < 10 * 44100; ++i) {
            // Near silence, then loud noise: the bit rate varies a lot.
            const auto v = std::int16_t(i < 4 * 44100 ? int(i % 7) : noise(rng));
            samples.push_back(v);
            samples.push_back(std::int16_t(-v / 2));
        }
        const std::string wav = dir->Path("vbr-source.wav");
        WriteFile(wav, Wav16(samples));
        struct {
            const char* name;
            std::string make; // %s: the MP3 to make
            std::size_t coverBytes;
        } cases[] = {
            {"lame -V2", "lame --quiet -V 2", 0},
            {"lame -V6", "lame --quiet -V 6", 0},
            {"lame --abr 128", "lame --quiet --abr 128", 0},
            {"lame -V2 without a header frame", "lame --quiet -V 2 -t", 0},
            {"lame CBR behind a cover", "lame --quiet -b 128", 500000},
            {"ffmpeg -q:a 4", "ffmpeg", 0},
        };
        for (const auto& c : cases) {
            const std::string mp3 = dir->Path("vbr.mp3");
            const std::string cmd = c.make == "ffmpeg"
                                        ? "ffmpeg -nostdin -v error -y -i '" + wav +
                                              "' -c:a libmp3lame -q:a 4 '" + mp3 + "'"
                                        : c.make + " '" + wav + "' '" + mp3 + "'";
            QCOMPARE(std::system(cmd.c_str()), 0);
            if (c.coverBytes) {
                // An ID3v2.3 tag of that many bytes of picture-like noise.
                Bytes tag = {'I', 'D', '3', 3, 0, 0};
                for (int shift = 21; shift >= 0; shift -= 7)
                    tag.push_back(std::uint8_t((c.coverBytes >> shift) & 0x7F));
                for (std::size_t i = 0; i < c.coverBytes; ++i)
                    tag.push_back(std::uint8_t(rng()));
                const Bytes audio = ReadFileBytes(mp3);
                tag.insert(tag.end(), audio.begin(), audio.end());
                WriteFile(mp3, tag);
            }
            QVERIFY2(dlg->OpenAudioFile(mp3), c.name);
            // The encoder's padding at the end is heard too: within 40 ms.
            const std::int64_t lengthUs = dlg->Status().lengthUs;
            QVERIFY2(std::llabs(lengthUs - 10'000'000) < 40'000,
                     (std::string(c.name) + ": " + std::to_string(lengthUs)).c_str());
            // A frame (26 ms) is as fine as a seek in an MP3 goes.
            for (const std::int64_t us : {std::int64_t(6'000'000), std::int64_t(1'500'000)}) {
                dlg->SeekTo(us);
                const std::int64_t at = dlg->PositionUs();
                QVERIFY2(at <= us && at > us - 26'200,
                         (std::string(c.name) + ": " + std::to_string(at)).c_str());
                QVERIFY2(dlg->Engine().GetPosition() > std::int64_t(c.coverBytes), c.name);
            }
            Click(IDC_OPENCLOSE); // closes it
        }
    }
    // Whatever the source and however much of it is queued, the time shown, the time
    // told to the media controls and the place the arrows seek from are the time heard;
    // Stop and the end put it back at the start.
    void theTimeShownIsTheTimeHeard() {
        const std::string flac = dir->Path("song.flac");
        const std::string mp3 = dir->Path("song.mp3");
        const std::string wav = Song("song.wav", 20);
        const std::string flacCmd =
            "ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a flac '" + flac + "'";
        QCOMPARE(std::system(flacCmd.c_str()), 0);
        const std::string mp3Cmd = "lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
        QCOMPARE(std::system(mp3Cmd.c_str()), 0);
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        const auto heardUs = [&] {
            return dlg->Engine().GetHeardFrame() * 1'000'000 / dlg->Engine().GetRate();
        };
        struct {
            std::string path;
            std::int64_t grainUs; // how finely the source seeks (the slider: 1 ms)
        } cases[] = {{wav, 1000}, {flac, 1000}, {mp3, 26'200}};
        for (const auto& c : cases) {
            QVERIFY(dlg->OpenAudioFile(c.path));
            Click(IDC_PLAYPAUSE);
            SkipPosts();
            QVERIFY(WaitForPost(UM_POSITION));
            QTRY_VERIFY_WITH_TIMEOUT(heardUs() > 300'000, 20000);
            Click(IDC_PLAYPAUSE); // paused: the heard time stands still
            Deliver();
            const std::int64_t paused = heardUs();
            QVERIFY2(std::llabs(dlg->PositionUs() - paused) <= 1000, c.path.c_str());
            QCOMPARE(std::int64_t(Time().GetTime()), paused / 1'000'000);
            QVERIFY(std::llabs(std::int64_t(Slider(IDC_POSITION).GetPos()) - paused / 1000) <= 1);
            // The arrows move the sound by their step, from where it is heard.
            Key(Qt::Key_Right);
            const std::int64_t forward = dlg->PositionUs() - paused;
            QVERIFY2(forward <= 5'000'000 + 1000 && forward > 5'000'000 - c.grainUs,
                     (c.path + ": " + std::to_string(forward)).c_str());
            QVERIFY(std::llabs(heardUs() - dlg->PositionUs()) <= 1000);
            const std::int64_t before = dlg->PositionUs();
            Key(Qt::Key_Left);
            const std::int64_t back = before - dlg->PositionUs();
            QVERIFY2(back >= 5'000'000 - 1000 && back < 5'000'000 + c.grainUs,
                     (c.path + ": " + std::to_string(back)).c_str());
            // Stop puts every reading back at the start, and a step goes from there.
            Click(IDC_PLAYPAUSE);
            Click(IDC_STOP);
            QCOMPARE(dlg->PositionUs(), std::int64_t(0));
            Key(Qt::Key_Right);
            QVERIFY2(std::llabs(dlg->PositionUs() - 5'000'000) < c.grainUs + 1000, c.path.c_str());
            Click(IDC_OPENCLOSE); // closes it
        }
        // So does the end of a song.
        qputenv("KARAPHON_AUDIO", "virtual,speed=0");
        QVERIFY(dlg->OpenAudioFile(Song("short.wav", 0.5)));
        SkipPosts();
        Click(IDC_PLAYPAUSE);
        QVERIFY(WaitForPost(UM_PLAY_END));
        DeliverLastEnd();
        QCOMPARE(dlg->PositionUs(), std::int64_t(0));
        QCOMPARE(dlg->Engine().GetPosition(), std::int64_t(0));
    }
    void saveOntoTheSourceIsRefusedWithoutTheProgressDialog() {
        const std::string song = Song("same.wav", 1);
        const Bytes before = ReadFileBytes(song);
        dlg->chosen = song;
        Click(IDC_OPENCLOSE);
        dlg->saveAs = song;
        Click(IDC_SAVE);
        QCOMPARE(dlg->saveDialogs, 0);
        QCOMPARE(ui->Boxes().size(), std::size_t(1));
        QVERIFY(ui->Boxes()[0].text.find("same.wav") != std::string::npos);
        QVERIFY(ReadFileBytes(song) == before);
        CheckRow(kNoFile, "refused");
    }

    void aSongWithLyricsShowsThemInTimeAndClosingEmptiesTheWindow() {
        LyricsWnd& lyrics = *dlg->LyricsWindow();
        QVERIFY(dlg->OpenAudioFile(Song("plain.wav", 1)));
        QVERIFY(!lyrics.isVisible()); // no words, no window

        const std::string song = Song("sung.wav", 3);
        const std::string lrc = "[ti:Sung]\n[00:00.40]first\n[00:01.00]second\n";
        WriteFile(dir->Path("sung.LRC"), Bytes(lrc.begin(), lrc.end()));
        QVERIFY(dlg->OpenAudioFile(song));
        QVERIFY(lyrics.isVisible());
        auto* lines = dynamic_cast<LyricsLineView*>(lyrics.View());
        QVERIFY(lines);
        QCOMPARE(lines->GetLyrics().title, std::string("Sung"));
        QCOMPARE(lyrics.windowTitle(), QString("Lyrics - Sung"));

        // The words follow the transport: play, pause holds, stop goes back.
        QTRY_COMPARE_WITH_TIMEOUT(lines->CurrentLine(), -1, 10000);
        Click(IDC_PLAYPAUSE);
        QTRY_COMPARE_WITH_TIMEOUT(lines->CurrentLine(), 0, 10000);
        Click(IDC_PLAYPAUSE);
        QVERIFY(dlg->Engine().IsPaused());
        const int held = lines->CurrentLine();
        QTest::qWait(800);
        QCOMPARE(lines->CurrentLine(), held);
        Click(IDC_PLAYPAUSE);
        QTRY_COMPARE_WITH_TIMEOUT(lines->CurrentLine(), 1, 10000);
        Click(IDC_STOP);
        QTRY_COMPARE_WITH_TIMEOUT(lines->CurrentLine(), -1, 10000);
        // Repeat starts the words over: the first line again after the last.
        Click(IDC_REPEAT);
        Click(IDC_PLAYPAUSE);
        QTRY_COMPARE_WITH_TIMEOUT(lines->CurrentLine(), 1, 10000);
        QVERIFY(WaitForPost(UM_PLAY_END, 10000));
        SkipPosts();
        DeliverLastEnd();
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(lines->CurrentLine(), 0, 10000);
        Click(IDC_STOP);
        Click(IDC_REPEAT);

        // L and the menu command hide and show it.
        QTest::keyClick(dlg.get(), Qt::Key_L);
        QVERIFY(!lyrics.isVisible());
        MenuItem(ID_MENU_LYRICS)->trigger();
        QVERIFY(lyrics.isVisible());

        // A song without words hides the window; asked for, it says there are none.
        QVERIFY(dlg->OpenAudioFile(dir->Path("plain.wav")));
        QVERIFY(!lyrics.isVisible());
        QTest::keyClick(dlg.get(), Qt::Key_L);
        QVERIFY(lyrics.isVisible());
        QCOMPARE(lyrics.View()->Message(), QString("No lyrics for this song"));
        QCOMPARE(lyrics.windowTitle(), QString("Lyrics - plain"));

        // Closing the song empties the window and takes it away.
        QVERIFY(dlg->OpenAudioFile(song));
        QVERIFY(lyrics.isVisible());
        Click(IDC_OPENCLOSE);
        QVERIFY(!dlg->IsFileOpen());
        QVERIFY(!dynamic_cast<LyricsLineView*>(lyrics.View()));
        QCOMPARE(lyrics.windowTitle(), QString("Lyrics"));
        QVERIFY(!lyrics.isVisible());
    }

    // The window runs modeless: the lyrics window beside it takes the player's keys and
    // drops, and its Esc never ends the program.
    void theLyricsWindowTakesThePlayersKeysAndDrops() {
        const std::string lrc = "[00:00.40]first\n[00:01.00]second\n";
        WriteFile(dir->Path("sung.lrc"), Bytes(lrc.begin(), lrc.end()));
        const std::string song = Song("sung.wav", 30);
        const std::string other = Song("other.wav", 2);
        LyricsWnd& lyrics = *dlg->LyricsWindow();
        bool modeless = false, stillRunning = false, done = false;
        // (A check that fails leaves this early; the window is closed either way.)
        const auto steps = [&] {
            modeless = dlg->windowModality() == Qt::NonModal &&
                       !QApplication::activeModalWidget() && !dlg->isModal();
            QVERIFY(dlg->OpenAudioFile(song));
            QVERIFY(lyrics.isVisible());
            QTest::keyClick(&lyrics, Qt::Key_Space);
            QVERIFY(dlg->IsPlaying());
            QTest::keyClick(&lyrics, Qt::Key_Right);
            QTRY_VERIFY_WITH_TIMEOUT(dlg->Engine().GetPosition() > 4 * 44100 * 4, 10000);
            QTest::keyClick(&lyrics, Qt::Key_Space);
            QVERIFY(dlg->IsPaused());
            QTest::keyClick(&lyrics, Qt::Key_Escape);
            QTest::keyClick(&lyrics, Qt::Key_Escape);
            QCoreApplication::processEvents();
            stillRunning = dlg->isVisible();
            // A song dropped there opens as one dropped on the player.
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
            const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(QPoint(50, 50), offered, &data, Qt::LeftButton,
                                  Qt::ShiftModifier);
            QApplication::sendEvent(&lyrics, &enter);
            QVERIFY(enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QDropEvent drop(QPointF(50, 50), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&lyrics, &drop);
            QCOMPARE(dlg->FilePath(), other);
            done = true;
        };
        QTimer::singleShot(0, dlg.get(), [&] {
            steps();
            Click(IDC_EXIT);
        });
        QCOMPARE(dlg->DoModal(), int(QDialog::Accepted));
        QVERIFY(modeless);
        QVERIFY(stillRunning);
        QVERIFY(done);
    }

    void everyWayOutStopsTheEngineAndEndsItsThread() {
        for (int way = 0; way < 3; ++way) {
            if (way) {
                cleanup();
                init();
            }
            QVERIFY(dlg->OpenAudioFile(Song("a.wav", 10)));
            Click(IDC_PLAYPAUSE);
            QVERIFY(dlg->Engine().IsPlaying());
            if (way == 0)
                Click(IDC_EXIT);
            else if (way == 1)
                QTest::keyClick(dlg.get(), Qt::Key_Escape);
            else
                dlg->close();
            QVERIFY(!dlg->isVisible());
            QCOMPARE(dlg->result(), way == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected));
            QVERIFY(!dlg->Engine().IsOpen());
            QVERIFY(!dlg->Engine().IsPlaying());
            QVERIFY(!dlg->Engine().IsRunning());
        }
    }

    void theVKeyTurnsTheMicrophoneOnAndOff() {
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QAction* item = dlg->Menu().findChild<QAction*>("microphoneItem");
        QVERIFY(item);
        // No microphone: said so without a modal box, and the song plays on.
        QVERIFY(dlg->OpenAudioFile(Song("a.wav", 10)));
        Click(IDC_PLAYPAUSE);
        Key(Qt::Key_V);
        QVERIFY(!dlg->Microphone().On());
        QVERIFY(!item->isChecked());
        auto* message = dlg->findChild<QMessageBox*>("microphoneMessage");
        QVERIFY(message);
        QVERIFY(!message->isModal() || message->windowModality() != Qt::ApplicationModal);
        QVERIFY(dlg->Engine().IsPlaying());
        message->close();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));

        std::vector<std::int16_t> voice(48000, 0);
        voice[10] = 8000;
        WriteFile(dir->Path("mic.wav"), Wav16(voice, 1, 48000));
        qputenv("KARAPHON_AUDIO", QByteArray("virtual,mic=") + dir->Path("mic.wav").c_str());
        Key(Qt::Key_V);
        QVERIFY(dlg->Microphone().On());
        QVERIFY(item->isChecked());
        QVERIFY(dlg->Engine().IsPlaying());
        // The settings dialog shapes the voice and keeps it for the next start.
        dlg->Microphone().ShowSettings();
        auto* settings = dlg->findChild<QDialog*>("microphoneDialog");
        QVERIFY(settings);
        QVERIFY(settings->findChild<QCheckBox*>("microphoneOn")->isChecked());
        QList<QSlider*> sliders = settings->findChildren<QSlider*>();
        QCOMPARE(sliders.size(), 4);
        sliders[2]->setValue(60); // the echo's feedback
        QCOMPARE(dlg->Microphone().Voice().echoFeedbackPercent, 60);
        Key(Qt::Key_V);
        QVERIFY(!dlg->Microphone().On());
        QVERIFY(!item->isChecked());
        QVERIFY(!settings->findChild<QCheckBox*>("microphoneOn")->isChecked());
        dlg.reset();
        dlg = std::make_unique<TestDlg>();
        dlg->SetResourceModule(module);
        QVERIFY(dlg->OnInitDialog());
        QCOMPARE(dlg->Microphone().Voice().echoFeedbackPercent, 60);
        QVERIFY(!dlg->Microphone().On()); // never on by itself
    }
};

QTEST_MAIN(TestPlayerDlg)
#include "test_player_dlg.moc"
