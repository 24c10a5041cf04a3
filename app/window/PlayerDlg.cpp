#include "app/window/PlayerDlg.h"

#include "media/OpenAudioSource.h"
#include "media/OutputWavFile.h"

#include "app/core/PlayerMessages.h"
#include "app/core/ShowResult.h"
#include "app/lyrics/CdgLyricsView.h"
#include "app/window/AboutDlg.h"
#include "app/window/HelpTopic.h"
#include "app/window/LyricsPlacement.h"
#include "app/window/MicrophoneControl.h"
#include "app/window/SteadyHeaderModel.h"
#include "controls/SkinOutline.h"
#include "media/CdgFinder.h"
#include "media/Lyrics.h"
#include "media/LyricsFinder.h"
#include "media/TagReader.h"
#include "platform/qt/BitBlt.h"
#include "platform/qt/DialogOwner.h"
#include "platform/qt/SkinResources.h"
#include "platform/qt/UiServices.h"
#include "platform/qt/WindowMessageEvent.h"
#include "texts/ResultMessage.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// frames of a song at rate, in units of 1/perSecond s (rounded down), without
// overflowing for any length a file can give.
std::int64_t FramesToUnits(std::int64_t frames, unsigned rate, std::int64_t perSecond) {
    if (rate == 0 || frames <= 0)
        return 0;
    return frames / rate * perSecond + frames % rate * perSecond / rate;
}

// The seek slider's millisecond for frames, rounded up: the slider's place read back
// as a frame (rounded down) is then that frame again, or within a millisecond after
// it, never the frame before, so a seek repeated from the slider stays put.
int SliderMs(std::int64_t frames, unsigned rate) {
    const std::int64_t ms = FramesToUnits(frames, rate, 1000);
    const bool exact = rate == 0 || FramesToUnits(ms, 1000, rate) >= frames;
    return int(std::min<std::int64_t>(ms + (exact ? 0 : 1), INT_MAX));
}

// The name field of Qt's own file dialog; a desktop's native dialog has none.
QLineEdit* FileNameField(QFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Qt's own dialog at a size where its columns show whole: the name takes what the
// others leave, which are as wide as what they hold (the kind, the date), and the
// places at the left as wide as their names.
void FitFileDialog(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
        return; // a desktop's own dialog
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    QSize size(900, 520);
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places && splitter && splitter->count() == 2) {
        const int wide = places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                         places->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
        splitter->setSizes({wide, std::max(1, size.width() - wide)});
    }
}

// Runs a file dialog that is kept between uses: the file chosen, or nothing.
std::optional<QString> RunFileDialog(QFileDialog& dialog) {
    KeepAboveOwner(&dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The dialog is only hidden: a completion list of its name still up goes too.
    if (QLineEdit* name = FileNameField(dialog); name && name->completer())
        name->completer()->popup()->hide();
    if (!accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

// Every kind of song the player opens first, then each kind alone.
constexpr const char* kOpenFilter =
    "songs (*.mp3 *.wav *.flac *.ogg *.oga *.opus *.m4a *.aac *.mp4 *.wma *.zip);;"
    "mp3 files (*.mp3);;wave files (*.wav);;FLAC files (*.flac);;"
    "Ogg and Opus files (*.ogg *.oga *.opus);;AAC and MP4 files (*.m4a *.aac *.mp4);;"
    "WMA files (*.wma);;zipped songs (*.zip)";

// Module strings of the window.
constexpr unsigned IDS_TIP_MINIMIZE = 2;
constexpr unsigned IDS_WINDOW_TITLE = 3;
constexpr unsigned IDS_MENU_ABOUT = 4;
constexpr unsigned IDS_MENU_HELP = 5;
constexpr unsigned IDS_MENU_ALWAYSONTOP = 6;
constexpr unsigned IDS_TIP_TIME = 7;
constexpr unsigned IDS_MENU_EXIT = 8;
constexpr unsigned IDS_MENU_LYRICS = 9;
constexpr unsigned IDS_TIP_OPEN = 33;
constexpr unsigned IDS_TIP_CLOSE = 35;
constexpr unsigned IDS_TIP_PLAY = 37;
constexpr unsigned IDS_TIP_PAUSE = 39;
constexpr unsigned IDS_TIP_STOP = 47;
constexpr unsigned IDS_TIP_SAVE = 48;
constexpr unsigned IDS_TIP_EXIT = 67;
constexpr unsigned IDS_TIP_POWER = 68;
constexpr unsigned IDS_TIP_REPEAT = 70;
constexpr unsigned IDS_TIP_EXTRABASS = 72;
constexpr unsigned IDS_MENU_METHOD_CLASSIC = 90;
constexpr unsigned IDS_MENU_METHOD_SPECTRAL = 91;
constexpr unsigned IDS_MENU_METHOD_MONO = 92;
constexpr unsigned IDS_MENU_KEY_UP = 93;
constexpr unsigned IDS_MENU_KEY_DOWN = 94;
constexpr unsigned IDS_MENU_KEY_ORIGINAL = 95;
constexpr unsigned IDS_MENU_TEMPO_DOWN = 110;
constexpr unsigned IDS_MENU_TEMPO_UP = 111;
constexpr unsigned IDS_MENU_TEMPO_ORIGINAL = 112;
constexpr unsigned IDS_METHOD_CLASSIC = 96;
constexpr unsigned IDS_METHOD_SPECTRAL = 97;
constexpr unsigned IDS_METHOD_VOICE_LEVEL = 98;

// Indicator frames.
constexpr int FRAME_DISABLED = 0;
constexpr int FRAME_FIRST = 1;
constexpr int FRAME_SECOND = 3;

constexpr char kHelpFileName[] = "karaphon.chm";

// The popup menu's positions of Always-On-Top and Method.
constexpr int MENU_POS_ALWAYSONTOP = 3;
constexpr int MENU_POS_METHOD = 4;

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

PlayerDlg::PlayerDlg(QWidget* parent)
    : QDialog(parent), m_sliderPosition(Qt::Horizontal), m_sliderBass(Qt::Vertical),
      m_sliderPan(Qt::Horizontal), m_sliderVolume(Qt::Vertical), m_sliderVoice(Qt::Horizontal) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAcceptDrops(true);
    // The menu spot and the drag strip show their cursors as the pointer passes.
    setMouseTracking(true);
    m_icon = LoadProgramIcon(IDI_PROGRAM);
    m_regKey.Open("SOFTWARE\\Tovik Software\\Karaphon200");
    // Made with the window, not at its first showing: the night's session (and its bus)
    // takes the microphone before the window runs.
    m_microphone = std::make_unique<MicrophoneControl>(m_regKey.Settings(), this);
}

PlayerDlg::~PlayerDlg() {
    ShutdownEngine();
}

int PlayerDlg::DoModal() {
    if (!m_initialised)
        OnInitDialog();
    // Not exec(): that makes the window application-modal, and Qt then keeps the keys,
    // the clicks and the drops from the lyrics window. The window runs modeless until
    // done() ends it; the program's own dialogs are still modal toward both.
    setWindowModality(Qt::NonModal);
    setResult(0);
    QEventLoop loop;
    const auto finished = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    disconnect(finished);
    return result();
}

bool PlayerDlg::OnInitDialog() {
    m_initialised = true;
    // The icon, big and small.
    setWindowIcon(m_icon);

    // The start-up directory; help is looked up there.
    m_appDir = QFile::encodeName(QDir::currentPath()).toStdString() + '/';

    // The switches.
    m_power = true;
    m_extraBass = true;
    m_player.SetRepeat(false);

    // The player and the engine's thread. The engine's notices come as the window's
    // messages, so the meters show the peaks when they are heard.
    m_player.SetCarrier(&m_notifications);
    m_player.SetBassOn(m_extraBass);
    m_player.SetFilterOn(m_power);
    m_player.StartEngine();
    // The process keeps its ordinary scheduling class.
    connect(&m_player, &Player::StateChanged, this, &PlayerDlg::OnPlayerState);
    connect(
        &m_player, &Player::PositionChanged, this,
        [this](std::int64_t, std::uint16_t left, std::uint16_t right) { OnPosition(left, right); });
    connect(&m_player, &Player::SongEnded, this, &PlayerDlg::OnSongEnded);
    connect(&m_player, &Player::Failed, this, [this](const Result& result) { ShowResult(result); });

    // Meters and time display.
    for (LevelDisplay* meter : {&m_meterLeft, &m_meterRight}) {
        const bool left = meter == &m_meterLeft;
        Place(meter, left ? IDC_METER_LEFT : IDC_METER_RIGHT);
        meter->LoadBitmap(1030);
        meter->SetTimerInterval(30);
        meter->SetPosition(20, left ? 50 : 65);
        meter->SetFullScale(32768);
        meter->SetLevel(0, true);
    }
    Place(&m_timeDisplay, IDC_TIME);
    m_timeDisplay.LoadDigits(m_resModule, "DISPLAY");
    m_timeDisplay.SetPosition(true, 140, 52);
    m_timeDisplay.SetTime(0, true);
    m_timeDisplay.SetToolTipText(m_resModule, IDS_TIP_TIME, true);
    // The key display sits over the grille beside the title, shown while the key is
    // moved; a skin module without its images just has none.
    Place(&m_keyDisplay, IDC_KEY);
    m_keyDisplay.LoadImages(m_resModule);
    m_keyDisplay.SetPosition(174, 12);
    m_keyDisplay.SetOffset(m_player.Key());
    m_keyDisplay.SetTempo(m_player.Tempo());
    // The method heard, in the display panel's header beside TIME.
    Place(&m_methodDisplay, IDC_METHOD);
    m_methodDisplay.SetPlace(QRect(160, 39, 52, 9));

    // The sliders: position, volume, bass, pan, the voice cut's level.
    struct SliderSetUp {
        SkinSlider* slider;
        unsigned id;
        int kind;
        QRect rect;
        int min, max, pos;
    };
    const SliderSetUp sliders[] = {
        {&m_sliderPosition, IDC_POSITION, SLIDER_POSITION, QRect(15, 88, 170, 17), 0, 0, 0},
        {&m_sliderVolume, IDC_VOLUME, SLIDER_VOLUME, QRect(230, 30, 17, 60), 0, 100, 50},
        {&m_sliderBass, IDC_BASS, SLIDER_BASS, QRect(261, 30, 17, 60), 50, 250, 250},
        {&m_sliderPan, IDC_PAN, SLIDER_PAN, QRect(218, 88, 40, 17), 0, 100, 50},
        {&m_sliderVoice, IDC_VOICE_LEVEL, SLIDER_VOICE, QRect(70, 106, 46, 10), 0, 100,
         m_player.VoiceLevel()},
    };
    for (const SliderSetUp& s : sliders) {
        Place(s.slider, s.id);
        s.slider->setGeometry(s.rect);
        s.slider->SetThumbLength(s.slider == &m_sliderVoice ? 9 : 14);
        s.slider->LoadSkin(m_resModule, s.kind);
        s.slider->LoadCursor(m_resModule, "GUIHAND");
        s.slider->SetPageSize(0);
        s.slider->SetRange(s.min, s.max, false);
        s.slider->SetPos(s.pos);
        if (s.slider == &m_sliderPosition)
            m_followPosition = true;
    }
    // The seek slider's arrows are the window's seek keys; the settings sliders keep
    // theirs while focused.
    m_sliderPosition.SetKeepsKeys(false);
    // The voice level steps by 10 %, as the , and . keys do.
    m_sliderVoice.SetLineSize(10);
    m_sliderVoice.SetPageSize(10);

    // The title.
    setWindowTitle(QString::fromStdString(LoadModuleString(m_resModule, IDS_WINDOW_TITLE)));

    // Buttons, menu, outline.
    CreateButtons();
    ConnectControls();
    CreateShortcuts();
    m_lyricsWnd = std::make_unique<LyricsWnd>(m_regKey.Settings());
    m_lyricsWnd->SetClock(&m_lyricsClock);
    m_lyricsWnd->installEventFilter(this);
    // The player's keys and drops work in the lyrics window as in this one.
    m_lyricsWnd->SetKeyHandler([this](const QKeyEvent& event) { return PlayerKey(event); });
    m_lyricsWnd->SetDropHandler([this](const std::string& path) { OnDropFiles(path); });
    InitPopupMenu();
    ApplySkinRegion();
    // A library on the disk is followed from the start; none is made until asked for.
    if (std::filesystem::exists(LibraryDatabase::DefaultPath()))
        Library();

    // The bass slider follows the extra-bass switch.
    m_sliderBass.setVisible(m_extraBass);
    m_btnExtraBass.SetState(m_extraBass ? BTN_DOWN : BTN_UP);
    return true;
}

void PlayerDlg::CreateButtons() {
    struct ButtonSetUp {
        SkinButton* button;
        unsigned id;
        const char* base;
        int x, y;
        unsigned tip;
    };
    // In creation order; the two indicator buttons take their frames instead of faces.
    const ButtonSetUp buttons[] = {
        {&m_btnMinimize, IDC_MINIMIZE, "MIN", 250, 10, IDS_TIP_MINIMIZE},
        {&m_btnExit, IDC_EXIT, "EXIT", 265, 10, IDS_TIP_EXIT},
        {&m_btnRepeat, IDC_REPEAT, "LP", 185, 87, IDS_TIP_REPEAT},
        {&m_btnExtraBass, IDC_EXTRABASS, "XBS", 259, 92, IDS_TIP_EXTRABASS},
        {&m_btnPower, IDC_POWER, "KPPOWER", 139, 120, IDS_TIP_POWER},
        {&m_btnOpenClose, IDC_OPENCLOSE, "OPENCLOSE", 178, 115, IDS_TIP_OPEN},
        {&m_btnSave, IDC_SAVE, "SAVE", 205, 115, IDS_TIP_SAVE},
        {&m_btnPlayPause, IDC_PLAYPAUSE, "PLAYPAUSE", 232, 115, IDS_TIP_PLAY},
        {&m_btnStop, IDC_STOP, "STOP", 261, 117, IDS_TIP_STOP},
    };
    for (const ButtonSetUp& b : buttons) {
        Place(b.button, b.id);
        if (b.button == &m_btnOpenClose)
            m_btnOpenClose.LoadFrames(m_resModule, b.base, 5);
        else if (b.button == &m_btnPlayPause)
            m_btnPlayPause.LoadFrames(m_resModule, b.base, 6);
        else
            b.button->LoadBitmaps(m_resModule, b.base);
        b.button->LoadCursor(m_resModule, "GUIHAND2");
        b.button->SetPosition(b.x, b.y);
        b.button->SetToolTipText(m_resModule, b.tip, true);

        if (b.button == &m_btnMinimize || b.button == &m_btnExit) {
            b.button->SetHover(true);
        } else if (b.button == &m_btnRepeat) {
            b.button->SetState(BTN_UP);
        } else if (b.button == &m_btnExtraBass) {
            b.button->SetState(m_extraBass ? BTN_DOWN : BTN_UP);
            m_sliderBass.setVisible(m_extraBass);
        } else if (b.button == &m_btnPower) {
            b.button->SetState(BTN_DOWN);
        }
    }
    ShowTransport();
}

void PlayerDlg::ConnectControls() {
    const std::pair<SkinButton*, void (PlayerDlg::*)()> buttons[] = {
        {&m_btnMinimize, &PlayerDlg::OnMinimize},   {&m_btnExit, &PlayerDlg::OnExit},
        {&m_btnPower, &PlayerDlg::OnPower},         {&m_btnRepeat, &PlayerDlg::OnRepeat},
        {&m_btnExtraBass, &PlayerDlg::OnExtraBass}, {&m_btnOpenClose, &PlayerDlg::OnOpenClose},
        {&m_btnPlayPause, &PlayerDlg::OnPlayPause}, {&m_btnStop, &PlayerDlg::OnStop},
        {&m_btnSave, &PlayerDlg::OnSave},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &SkinButton::activated, this, handler);
    for (SkinSlider* slider : {&m_sliderPosition, &m_sliderPan, &m_sliderVoice})
        connect(slider, &SkinSlider::scrolled, this,
                [this, slider](int code) { OnHScroll(static_cast<unsigned>(code), slider); });
    for (SkinSlider* slider : {&m_sliderVolume, &m_sliderBass})
        connect(slider, &SkinSlider::scrolled, this,
                [this, slider](int code) { OnVScroll(static_cast<unsigned>(code), slider); });
}

QWidget* PlayerDlg::Control(unsigned id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void PlayerDlg::ShowTransport() {
    // The buttons offer what the player would take.
    const bool stopped = m_player.CanClose();
    const bool running = m_player.CanStop();
    m_btnOpenClose.SetState(stopped ? FRAME_SECOND : running ? FRAME_DISABLED : FRAME_FIRST);
    if (!running)
        m_btnOpenClose.SetToolTipText(m_resModule, stopped ? IDS_TIP_CLOSE : IDS_TIP_OPEN, true);
    if (!m_player.CanPlayPause()) {
        m_btnPlayPause.SetState(FRAME_DISABLED);
    } else {
        const bool playing = m_player.CanPause();
        m_btnPlayPause.SetState(playing ? FRAME_SECOND : FRAME_FIRST);
        m_btnPlayPause.SetToolTipText(m_resModule, playing ? IDS_TIP_PAUSE : IDS_TIP_PLAY, true);
    }
    m_btnStop.SetState(running ? BTN_UP : BTN_DISABLED);
    // The power switch, not the engine's filter: a song just opened shows Save before
    // the window has set its effect again.
    const Transport state = m_player.State();
    const bool save = state == Transport::Ended || (state == Transport::Stopped && m_power);
    m_btnSave.SetState(save ? BTN_UP : BTN_DISABLED);
    if (m_onStatusChanged)
        m_onStatusChanged();
}

void PlayerDlg::OnPlayerState(Transport state) {
    // No song any more (closed, saved, or the device lost at an open): its window goes.
    if (state == Transport::NoFile)
        ShowNoFile();
    else
        ShowTransport();
}

void PlayerDlg::SetMenuText(unsigned command, unsigned stringId) {
    for (QAction* action : m_menu.actions()) {
        if (action->data().toUInt() == command)
            action->setText(QString::fromStdString(LoadModuleString(m_resModule, stringId)));
    }
}

QAction* PlayerDlg::AlwaysOnTopItem() const {
    const QList<QAction*> items = m_menu.actions();
    return items.size() > MENU_POS_ALWAYSONTOP ? items[MENU_POS_ALWAYSONTOP] : nullptr;
}

QAction* PlayerDlg::MethodItem() const {
    const QList<QAction*> items = m_menu.actions();
    return items.size() > MENU_POS_METHOD ? items[MENU_POS_METHOD] : nullptr;
}

void PlayerDlg::InitPopupMenu() {
    m_alwaysOnTop = true;
    // Menu 1036: About, Help, separator, Always-On-Top, Method, separator, Exit.
    m_menu.clear();
    auto addItem = [this](unsigned command, bool checkable) {
        QAction* action = m_menu.addAction(QString());
        action->setData(command);
        action->setCheckable(checkable);
        return action;
    };
    connect(addItem(ID_MENU_ABOUT, false), &QAction::triggered, this, &PlayerDlg::OnMenuAbout);
    connect(addItem(ID_MENU_HELP, false), &QAction::triggered, this, &PlayerDlg::OnMenuHelp);
    m_menu.addSeparator();
    connect(addItem(ID_MENU_ALWAYSONTOP, true), &QAction::triggered, this,
            &PlayerDlg::OnMenuAlwaysOnTop);
    connect(addItem(ID_MENU_METHOD, false), &QAction::triggered, this, &PlayerDlg::OnMenuMethod);
    // The open song decides whether the spectral method applies.
    connect(&m_menu, &QMenu::aboutToShow, this, &PlayerDlg::UpdateMethodItem);
    connect(addItem(ID_MENU_LYRICS, false), &QAction::triggered, this, &PlayerDlg::OnMenuLyrics);
    connect(m_menu.addAction(tr("Li&brary...\tCtrl+F")), &QAction::triggered, this,
            &PlayerDlg::OnMenuLibrary);
    m_menu.addSeparator();
    connect(addItem(ID_MENU_KEY_UP, false), &QAction::triggered, this,
            [this] { SetKey(m_player.Key() + 1); });
    connect(addItem(ID_MENU_KEY_DOWN, false), &QAction::triggered, this,
            [this] { SetKey(m_player.Key() - 1); });
    connect(addItem(ID_MENU_KEY_ORIGINAL, false), &QAction::triggered, this, [this] { SetKey(0); });
    connect(addItem(ID_MENU_TEMPO_DOWN, false), &QAction::triggered, this,
            [this] { SetTempo(m_player.Tempo() - PitchShifter::kTempoStep); });
    connect(addItem(ID_MENU_TEMPO_UP, false), &QAction::triggered, this,
            [this] { SetTempo(m_player.Tempo() + PitchShifter::kTempoStep); });
    connect(addItem(ID_MENU_TEMPO_ORIGINAL, false), &QAction::triggered, this,
            [this] { SetTempo(100); });
    m_menu.addSeparator();
    QAction* night = m_menu.addAction(tr("Karaoke &night…\tCtrl+H"));
    connect(night, &QAction::triggered, this, [this] {
        if (m_onHostWindow)
            m_onHostWindow();
    });
    AddMicrophoneItems();
    m_menu.addSeparator();
    connect(addItem(ID_MENU_EXIT, false), &QAction::triggered, this, &PlayerDlg::OnMenuExit);
    SetMenuText(ID_MENU_ABOUT, IDS_MENU_ABOUT);
    SetMenuText(ID_MENU_HELP, IDS_MENU_HELP);
    SetMenuText(ID_MENU_ALWAYSONTOP, IDS_MENU_ALWAYSONTOP);
    SetMenuText(ID_MENU_EXIT, IDS_MENU_EXIT);
    UpdateMethodItem();
    SetMenuText(ID_MENU_LYRICS, IDS_MENU_LYRICS);
    UpdateKeyItems();
    ApplyAlwaysOnTop();
}

void PlayerDlg::AddMicrophoneItems() {
    QAction* on = m_menu.addAction(tr("Microphone\tV"));
    on->setObjectName("microphoneItem");
    on->setCheckable(true);
    on->setChecked(m_microphone->On());
    connect(on, &QAction::triggered, this, [this](bool checked) { m_microphone->SetOn(checked); });
    connect(m_microphone.get(), &MicrophoneControl::OnChanged, on, &QAction::setChecked);
    connect(m_menu.addAction(tr("Microphone Settings...")), &QAction::triggered, m_microphone.get(),
            &MicrophoneControl::ShowSettings);
}

// The key's and the tempo's commands, each with the value now and enabled while it
// can move that way.
void PlayerDlg::UpdateKeyItems() {
    const int key = m_player.Key();
    const int tempo = m_player.Tempo();
    const QString keyNow = KeyDisplay::FormatOffset(key);
    const QString tempoNow = QString::number(tempo) + "%";
    struct Item {
        unsigned command, text;
        const QString& now;
        bool enabled;
    };
    const Item items[] = {
        {ID_MENU_KEY_UP, IDS_MENU_KEY_UP, keyNow, key < PitchShifter::kMaxSemitones},
        {ID_MENU_KEY_DOWN, IDS_MENU_KEY_DOWN, keyNow, key > PitchShifter::kMinSemitones},
        {ID_MENU_KEY_ORIGINAL, IDS_MENU_KEY_ORIGINAL, keyNow, key != 0},
        {ID_MENU_TEMPO_DOWN, IDS_MENU_TEMPO_DOWN, tempoNow, tempo > PitchShifter::kMinTempo},
        {ID_MENU_TEMPO_UP, IDS_MENU_TEMPO_UP, tempoNow, tempo < PitchShifter::kMaxTempo},
        {ID_MENU_TEMPO_ORIGINAL, IDS_MENU_TEMPO_ORIGINAL, tempoNow, tempo != 100}};
    for (QAction* action : m_menu.actions()) {
        for (const Item& item : items) {
            if (action->data().toUInt() != item.command)
                continue;
            action->setText(QString::fromStdString(LoadModuleString(m_resModule, item.text))
                                .replace("%s", item.now));
            action->setEnabled(item.enabled);
        }
    }
}

void PlayerDlg::SetKey(int semitones) {
    m_player.SetKey(semitones);
    if (m_library && IsFileOpen())
        m_library->KeyUsed(QFile::decodeName(m_player.Path().c_str()), m_player.Key());
    m_keyDisplay.SetOffset(m_player.Key());
    // The method heard, in the display panel's header beside TIME.
    Place(&m_methodDisplay, IDC_METHOD);
    m_methodDisplay.SetPlace(QRect(160, 39, 52, 9));
    UpdateKeyItems();
}

void PlayerDlg::SetTempo(int percent) {
    // To the nearest step, as the keys move it.
    const int step = PitchShifter::kTempoStep;
    m_player.SetTempo((percent + step / 2) / step * step);
    m_keyDisplay.SetTempo(m_player.Tempo());
    UpdateKeyItems();
    if (m_onStatusChanged)
        m_onStatusChanged();
}

void PlayerDlg::SetVoiceLevel(int percent) {
    m_player.SetVoiceLevel(percent);
    const int level = m_player.VoiceLevel();
    QString tip = QString::fromStdString(LoadModuleString(m_resModule, IDS_TIP_POWER));
    const QString title = QString::fromStdString(LoadModuleString(m_resModule, IDS_WINDOW_TITLE));
    if (level != 100) {
        tip += QString(" (voice cut %1 %)").arg(level);
        setWindowTitle(QString("%1 - voice cut %2 %").arg(title).arg(level));
    } else {
        setWindowTitle(title);
    }
    m_btnPower.SetToolTipText(&tip, true);
    m_sliderVoice.SetPos(level);
    UpdateMethodItem();
    if (m_onVoiceLevel)
        m_onVoiceLevel();
}

void PlayerDlg::UpdateMethodItem() {
    unsigned text = IDS_MENU_METHOD_CLASSIC;
    if (m_player.Method() == VoiceRemover::Method::Spectral)
        text = IsFileOpen() && !m_player.SpectralApplies() ? IDS_MENU_METHOD_MONO
                                                           : IDS_MENU_METHOD_SPECTRAL;
    SetMenuText(ID_MENU_METHOD, text);
    // The window shows the method that is heard (the spectral one lit), and in its place
    // the voice level while it is below 100 %.
    const bool spectral = text == IDS_MENU_METHOD_SPECTRAL;
    const int level = m_player.VoiceLevel();
    const unsigned word = level != 100 ? IDS_METHOD_VOICE_LEVEL
                          : spectral   ? IDS_METHOD_SPECTRAL
                                       : IDS_METHOD_CLASSIC;
    m_methodDisplay.SetMethod(QString::fromStdString(LoadModuleString(m_resModule, word))
                                  .replace("%s", QString::number(level)),
                              spectral);
}

void PlayerDlg::ApplyAlwaysOnTop() {
    const Qt::WindowFlags flags = m_alwaysOnTop ? windowFlags() | Qt::WindowStaysOnTopHint
                                                : windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (QWindow* window = windowHandle()) {
        // The window exists: tell the window system in place. Setting the widget's
        // flags would re-create the window, and hiding a modal dialog ends its loop.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
    if (!m_info.isEmpty())
        setFixedSize(m_info);
    if (QAction* item = AlwaysOnTopItem())
        item->setChecked(m_alwaysOnTop != false);
    // The words stay in front of the player's other windows when the player does.
    if (m_lyricsWnd)
        m_lyricsWnd->SetStayOnTop(m_alwaysOnTop != false);
}

void PlayerDlg::ApplySkinRegion() {
    m_background = LoadSkinBitmap(m_resModule, "BACKGROUND");
    m_info = SizeOf(m_background);
    // A frameless window has neither caption nor frame: its client area is the window.
    setFixedSize(m_info);
    m_region = SkinOutline(m_info.width(), m_info.height());
    setMask(m_region);
    // The X server cuts the window to its mask, composited or not. Elsewhere (Wayland)
    // a mask only shapes the input, and the outline shows through the window's
    // transparency; an opaque window is cheaper to repaint, so X keeps that.
    // The background covers the whole window, so nothing need be cleared before it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        setAttribute(Qt::WA_TranslucentBackground);
    else
        setAttribute(Qt::WA_OpaquePaintEvent);
    update();
}

void PlayerDlg::Place(QWidget* control, unsigned id) {
    // A child of the window from now on, painted over the background in creation
    // order; the identifier names it for tests and tools.
    control->setParent(this);
    control->setObjectName(QString::number(id));
    // A control shows its own cursor (the arrow unless it sets another), never the
    // one the window shows over the menu spot or the drag strip.
    control->setCursor(Qt::ArrowCursor);
    control->show();
}

// --- drawing ---

void PlayerDlg::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The outline has a rectangle for every row of its rounded corners; cut it to
    // the place repainted first (the meters' few pixels, many times a second) so the
    // painter clips to a handful of rectangles, not to all of them.
    painter.setClipRegion(m_region.intersected(event->region()));
    const QRect place = event->rect();
    BitBlt(painter, place.x(), place.y(), place.width(), place.height(), m_background, place.x(),
           place.y());
}

// --- the message map ---

bool PlayerDlg::event(QEvent* event) {
    if (const WindowMessageEvent* message = WindowMessageEvent::From(event)) {
        WindowProc(message->message(), message->wParam(), message->lParam());
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

bool PlayerDlg::eventFilter(QObject* watched, QEvent* event) {
    if (m_lyricsWnd && watched == m_lyricsWnd.get() && event->type() == QEvent::Show) {
        // Before it is mapped: it appears where it is put.
        if (!m_lyricsPlaced) {
            m_lyricsPlaced = true;
            PlaceLyricsWindow();
        }
        // Once it is mapped: a bare display puts it over everything.
        QMetaObject::invokeMethod(this, &PlayerDlg::KeepAboveOwnWindows, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void PlayerDlg::PlaceLyricsWindow() {
    if (!m_lyricsWnd || OnWayland() || m_lyricsWnd->HasRememberedPlace() || !isVisible())
        return;
    KnowRealPosition(this);
    const QScreen* on = screen();
    if (!on)
        return;
    // A window manager adds a frame the window cannot know before it is mapped: room
    // for a usual title bar and border.
    const QMargins frame = WindowManagerRuns() ? QMargins(6, 30, 6, 6) : QMargins();
    const QRect place =
        LyricsPlaceBeside(frameGeometry(), m_lyricsWnd->size(), m_lyricsWnd->minimumSize(),
                          on->availableGeometry(), frame, 8);
    if (!place.isEmpty())
        m_lyricsWnd->setGeometry(place);
}

void PlayerDlg::KeepAboveOwnWindows() {
    if (!isVisible() || isMinimized())
        return;
    // A picture in full screen is what the user asked to see over everything.
    if (m_lyricsWnd && m_lyricsWnd->isVisible() && m_lyricsWnd->isFullScreen())
        return;
    // A window manager keeps the player on top itself; a bare display does not. The
    // windows the player owns come above the lyrics window either way: it is no window
    // of the player's, so no manager stacks them with it.
    if (m_alwaysOnTop && !WindowManagerRuns())
        raise();
    // The windows it owns, the modal one last: the one that waits for an answer on top.
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        if (top == this || top == modal || !top->isVisible() || type == Qt::Popup ||
            type == Qt::ToolTip || !top->parentWidget() || top->parentWidget()->window() != this)
            continue;
        top->raise();
    }
    if (modal && modal != this && modal->isVisible())
        modal->raise();
}

std::intptr_t PlayerDlg::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
    case UM_POSITION: {
        const auto levels = static_cast<std::uint32_t>(lParam);
        m_player.TakePosition(std::uint16_t(levels & 0xFFFF), std::uint16_t(levels >> 16));
        return 0;
    }
    case UM_DECODER_HELP:
        OnDecoderHelp(wParam);
        return 0;
    case UM_PLAY_END:
        m_player.TakePlayEnd(static_cast<std::uint32_t>(wParam));
        return 0;
    default:
        return 0;
    }
}

// --- mouse on the window's own surface ---

bool PlayerDlg::InMenuSpot(QPoint p) {
    return p.x() > 21 && p.x() < 38 && p.y() > 15 && p.y() < 25;
}

bool PlayerDlg::InDragStrip(QPoint p) {
    return p.x() > 50 && p.x() < 225 && p.y() > 12 && p.y() < 30;
}

void PlayerDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void PlayerDlg::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->position().toPoint(), event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void PlayerDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
    QDialog::mouseReleaseEvent(event);
}

void PlayerDlg::OnLButtonDown(QPoint client) {
    m_dragAnchor = client;
    ShowCursorFor(client);
    if (InMenuSpot(client)) {
        KnowRealPosition(this);
        m_menuPoint = mapToGlobal(QPoint(10, 24));
        m_menu.popup(m_menuPoint);
    } else if (InDragStrip(client)) {
        // Where clients may not place their windows, the window system moves it.
        if (OnWayland() && windowHandle() && windowHandle()->startSystemMove())
            return;
        grabMouse();
        m_dragging = true;
    }
}

void PlayerDlg::ShowCursorFor(QPoint client) {
    if (InMenuSpot(client))
        setCursor(LoadSkinCursor(m_resModule, "GUIHAND2"));
    else if (InDragStrip(client) || m_dragging)
        setCursor(LoadSkinCursor(m_resModule, "CURSOR2"));
    else
        unsetCursor();
}

void PlayerDlg::OnMouseMove(QPoint client, QPoint global) {
    ShowCursorFor(client);
    // The window has no frame, so its top-left corner is the client origin: the
    // grabbed point stays under the pointer.
    if (m_dragging)
        move(global - m_dragAnchor);
}

void PlayerDlg::OnLButtonUp() {
    if (m_dragging) {
        releaseMouse();
        m_dragging = false;
    }
}

// --- the popup menu and window commands ---

void PlayerDlg::OnMenuAlwaysOnTop() {
    m_alwaysOnTop = !m_alwaysOnTop;
    ApplyAlwaysOnTop();
}

void PlayerDlg::OnMenuMethod() {
    // The engine's thread takes the new method with its next block and fades to it.
    const bool spectral = m_player.Method() == VoiceRemover::Method::Spectral;
    m_player.SetMethod(spectral ? VoiceRemover::Method::Classic : VoiceRemover::Method::Spectral);
    UpdateMethodItem();
}

void PlayerDlg::OnMenuAbout() {
    AboutDlg about(this);
    about.m_resModule = m_resModule;
    about.DoModal();
}

void PlayerDlg::OnMenuHelp() {
    ShowHelpTopic(kMenuHelpTopic);
}

void PlayerDlg::WinHelp() {
    ShowHelpTopic(kWinHelpTopic);
}

void PlayerDlg::ShowHelpTopic(const char* topic) {
    // The help file of the start-up directory comes first; a player started from
    // elsewhere still finds the one beside it (a build), then the installed one.
    std::string dir = m_appDir;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir + kHelpFileName, ec)) {
        const std::string beside = LocalPath(QCoreApplication::applicationDirPath()) + '/';
        if (std::filesystem::is_regular_file(beside + kHelpFileName, ec))
            dir = beside;
    }
    OpenHelpTopic(Hwnd(), dir, topic);
}

void PlayerDlg::keyPressEvent(QKeyEvent* event) {
    if (OwnKey(*event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool PlayerDlg::OwnKey(const QKeyEvent& event) {
    // F1 reaches the window's help, as the help command of the application does.
    if (event.key() == Qt::Key_F1 && event.modifiers() == Qt::NoModifier) {
        WinHelp();
        return true;
    }
    if (event.key() == Qt::Key_M && event.modifiers() == Qt::NoModifier) {
        OnMenuMethod();
        return true;
    }
    if (event.key() == Qt::Key_L && event.modifiers() == Qt::NoModifier) {
        OnMenuLyrics();
        return true;
    }
    if (event.key() == Qt::Key_F && event.modifiers() == Qt::ControlModifier) {
        OnMenuLibrary();
        return true;
    }
    // The guide-vocal level and the key by the character typed, so that "+", "," and "."
    // work on every layout and the keypad: "," less of the voice cut, "." more.
    const QString typed = event.text();
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        (typed == "," || typed == ".")) {
        SetVoiceLevel(m_player.VoiceLevel() + (typed == "," ? -10 : 10));
        return true;
    }
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        (typed == "+" || typed == "=" || typed == "-" || typed == "0")) {
        SetKey(typed == "0" ? 0 : m_player.Key() + (typed == "-" ? -1 : 1));
        return true;
    }
    // The tempo likewise: "[" slower, "]" faster, "\\" the song's own.
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        (typed == "[" || typed == "]" || typed == "\\")) {
        const int step = typed == "[" ? -PitchShifter::kTempoStep : PitchShifter::kTempoStep;
        SetTempo(typed == "\\" ? 100 : m_player.Tempo() + step);
        return true;
    }
    return false;
}

bool PlayerDlg::PlayerKey(const QKeyEvent& event) {
    if (OwnKey(event))
        return true;
    // The window's shortcuts (transport, seeking, opening) by the key pressed.
    const QKeyCombination pressed(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
    for (const auto& [sequence, action] : m_windowKeys) {
        if (sequence.count() == 1 && sequence[0] == pressed) {
            action();
            return true;
        }
    }
    return false;
}

void PlayerDlg::OnMinimize() {
    showMinimized();
}

void PlayerDlg::OnExit() {
    m_player.Shutdown();
    accept();
}

void PlayerDlg::OnMenuExit() {
    OnExit();
}

void PlayerDlg::closeEvent(QCloseEvent* event) {
    // The window system's close ends the program as the exit button does.
    event->accept();
    reject();
}

void PlayerDlg::done(int result) {
    // Every way out (exit, Esc, Alt+F4, the window system's close) stops the engine
    // and ends its thread while the window's members still exist.
    ShutdownEngine();
    QDialog::done(result);
}

void PlayerDlg::ShutdownEngine() {
    m_player.Shutdown();
}

// --- opening and closing files ---

bool PlayerDlg::OpenAudioFile(const std::string& path) {
    const SourceKind kind = SourceKindOf(path);
    if (kind != SourceKind::Unsupported) {
        m_mp3Source = kind == SourceKind::Mp3;
        const Result opened = m_player.Open(path);
        if (!opened) {
            // The decoder's page goes with an MP3 that has no decoder.
            if (m_mp3Source && opened.kind == ErrorKind::NoDecoder)
                m_notifications.OnDecoderHelp();
            ShowResult(opened);
            return false;
        }
    } else {
        Ui().MessageBox(Hwnd(), "Unsupported file format!", kProgramCaption,
                        MB_OK | MB_ICONINFORMATION);
        return false;
    }
    ShowOpened(path);
    return true;
}

LibraryWindow& PlayerDlg::Library() {
    if (!m_library) {
        // The player's own window: the manager keeps it above the player, which is
        // often on top of everything.
        m_library = std::make_unique<LibraryWindow>(LibraryDatabase::DefaultPath(),
                                                    m_regKey.Settings(), this);
        connect(m_library.get(), &LibraryWindow::PlayRequested, this,
                [this](const QString& path, double gainDb) {
                    if (!OtherDialogOpen())
                        ShowResultLater(OpenAndPlay(LocalPath(path), gainDb));
                });
    }
    return *m_library;
}

void PlayerDlg::OnMenuLibrary() {
    Library().ShowAndSearch();
}

Result PlayerDlg::OpenAndPlay(const std::string& path, double levelGainDb) {
    // Opened beside the song loaded, which goes on when this one cannot be opened.
    const Result opened = m_player.Open(path, levelGainDb);
    if (!opened) {
        if (opened.kind == ErrorKind::NoDecoder)
            m_notifications.OnDecoderHelp();
        return opened;
    }
    m_mp3Source = SourceKindOf(path) == SourceKind::Mp3;
    ShowOpened(path);
    m_filePath = path;
    m_player.PlaySoon();
    return opened;
}

void PlayerDlg::ShowNightSong(const std::string& path) {
    m_mp3Source = SourceKindOf(path) == SourceKind::Mp3;
    m_filePath = path;
    ShowOpened(path);
}

void PlayerDlg::ShowResultLater(const Result& result) {
    if (result.ok())
        return;
    QMetaObject::invokeMethod(
        this, [this, result] { ShowResult(result); }, Qt::QueuedConnection);
}

void PlayerDlg::ShowOpened(const std::string& path) {
    // The slider counts milliseconds of the song, whatever the source's unit.
    // The player has shown the transport stopped, and has the song's tags.
    const std::int64_t lengthMs =
        FramesToUnits(Engine().GetLengthFrames(), Engine().GetRate(), 1000);
    m_sliderPosition.SetRange(0, int(std::min<std::int64_t>(lengthMs, INT_MAX)), false);
    m_sliderPosition.SetPos(0);
    RememberFolder(path);
    LoadLyrics(path);
    UpdateMethodItem();
    ApplySettings(m_power);
    UpdatePositionDisplay();
}

void PlayerDlg::ApplySettings(bool power) {
    m_player.SetFilterOn(power);
    m_player.SetBassWindow(2 * m_sliderBass.GetPos());
    m_player.SetVolume(static_cast<float>((100 - m_sliderVolume.GetPos()) / 25.0));
}

std::int64_t PlayerDlg::ShownMs() const {
    // A seek held by the slider shows where it goes; otherwise what is heard, which
    // the engine's queue runs ahead of.
    if (!m_followPosition)
        return std::max(0, m_sliderPosition.GetPos());
    return FramesToUnits(Engine().GetHeardFrame(), Engine().GetRate(), 1000);
}

void PlayerDlg::UpdatePositionDisplay() {
    const std::int64_t ms = ShownMs();
    m_timeDisplay.SetTime(ms / 1000, true);
    if (m_followPosition)
        m_sliderPosition.SetPos(SliderMs(Engine().GetHeardFrame(), Engine().GetRate()));
}

void PlayerDlg::LoadLyrics(const std::string& path) {
    if (!m_lyricsWnd)
        return;
    Lyrics lyrics = LyricsFinder::Load(path);
    // The length the player plays (untimed words follow the share of it played).
    if (const double bytesPerSecond = Engine().GetBytesPerSecond(); bytesPerSecond > 0)
        lyrics.lengthMs = static_cast<std::int64_t>(Engine().GetLength() / bytesPerSecond * 1000);
    m_lyricsWnd->SetLyrics(lyrics);
    // An MP3+G song: its graphics take the place of the words, under the title and
    // artist of its tags. A graphics file that cannot be read leaves the words.
    bool graphics = false;
    if (const std::string cdg = FindCdgBeside(path); !cdg.empty()) {
        auto view = std::make_unique<CdgLyricsView>();
        if (view->Open(cdg)) {
            m_lyricsWnd->SetView(view.release());
            graphics = true;
        }
    }
    // A song without words or graphics leaves no window with only its name in it; the
    // Lyrics command shows the window saying so.
    if (graphics || !lyrics.IsEmpty())
        m_lyricsWnd->show();
    else
        m_lyricsWnd->hide();
}

void PlayerDlg::OnMenuLyrics() {
    if (!m_lyricsWnd)
        return;
    if (m_lyricsWnd->isVisible()) {
        m_lyricsWnd->hide();
    } else {
        m_lyricsWnd->show();
        m_lyricsWnd->raise();
        KeepAboveOwnWindows();
    }
}

void PlayerDlg::ShowNoFile() {
    // The song's window goes with the song (after a close, a save, a failed open).
    if (m_lyricsWnd) {
        m_lyricsWnd->Clear();
        m_lyricsWnd->hide();
    }
    UpdateMethodItem();
    ApplySettings(false);
    ShowTransport();
    m_sliderPosition.SetRange(0, 0, true);
    m_timeDisplay.SetTime(0, true);
}

std::string PlayerDlg::LocalPath(const QString& path) {
    // The file system's own bytes for the name (UTF-8 here), whatever its length.
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> PlayerDlg::ChooseOpenFile() {
    // In the last folder, or the working one.
    const QString folder = QFile::decodeName(LastFolder().c_str());
    if (!m_openDialog) {
        m_openDialog = std::make_unique<QFileDialog>(this, QString(), folder,
                                                     QString::fromLatin1(kOpenFilter));
        m_openDialog->setFileMode(QFileDialog::ExistingFile);
        m_openDialog->setProxyModel(new SteadyHeaderModel(m_openDialog.get()));
        FitFileDialog(*m_openDialog);
    } else {
        // Again as a new dialog would start, with no name typed.
        m_openDialog->setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
        // setText, not clear: it also drops the field's undo steps, which would pile up.
        if (QLineEdit* name = FileNameField(*m_openDialog))
            name->setText(QString());
    }
    QFileDialog& dialog = *m_openDialog;
    const std::optional<QString> chosen = RunFileDialog(dialog);
    return chosen ? std::optional(LocalPath(*chosen)) : std::nullopt;
}

void PlayerDlg::OnOpenClose() {
    if (IsFileOpen()) {
        m_player.Close();
        return;
    }
    // Paths are taken whole, whatever their length.
    const std::optional<std::string> path = ChooseOpenFile();
    if (path && OpenAudioFile(*path)) {
        m_filePath = *path;
        return;
    }
    ShowTransport();
}

// Drops are taken as copies whatever the source proposes: a Move given back to a
// file manager could make it delete the song.
void PlayerDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void PlayerDlg::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The first dropped file is opened; further files are ignored.
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    OnDropFiles(LocalPath(urls.front().toLocalFile()));
}

void PlayerDlg::OnDropFiles(const std::string& path) {
    // The path is used whole: a path cut short would name another file, or none. The
    // file manager that dropped it is not held by a message.
    ShowResultLater(OpenAndPlay(path));
}

// --- transport ---

void PlayerDlg::OnPlayPause() {
    m_player.PlayPause();
}

void PlayerDlg::OnStop() {
    m_player.Stop();
    m_sliderPosition.SetPos(0);
    m_timeDisplay.SetTime(0, true);
}

void PlayerDlg::OnSongEnded() {
    m_sliderPosition.SetPos(0);
    m_timeDisplay.SetTime(0, true);
}

std::optional<std::string> PlayerDlg::ChooseSaveFile(const std::string& proposed) {
    // Qt's dialog asks before it overwrites an existing file.
    if (!m_saveDialog) {
        m_saveDialog = std::make_unique<QFileDialog>(this, QString(), QString(),
                                                     QStringLiteral("Wave files (*.wav)"));
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialog->setDefaultSuffix(QStringLiteral("wav"));
        m_saveDialog->setProxyModel(new SteadyHeaderModel(m_saveDialog.get()));
        FitFileDialog(*m_saveDialog);
    }
    QFileDialog& dialog = *m_saveDialog;
    // The proposed name, in its folder.
    const QString name = QFile::decodeName(proposed.c_str());
    dialog.setDirectory(QFileInfo(name).absolutePath());
    dialog.selectFile(name);
    const std::optional<QString> chosen = RunFileDialog(dialog);
    return chosen ? std::optional(LocalPath(*chosen)) : std::nullopt;
}

void PlayerDlg::RunSaveDialog(SaveProgressDlg& dialog) {
    dialog.DoModal();
}

void PlayerDlg::OnSave() {
    // Paths of any length are carried whole.
    const std::optional<std::string> output =
        ChooseSaveFile(OutputWavFile::ProposedName(m_filePath));
    if (!output)
        return;

    // The player returns to having no file; the export reads the file afresh.
    m_player.Close();

    SaveProgressDlg dialog(m_bassHistory, this);
    dialog.SetResourceModule(m_resModule);
    const Result opened = dialog.OpenSource(m_filePath);
    if (!opened) {
        if (opened.kind == ErrorKind::NoDecoder)
            m_notifications.OnDecoderHelp();
        ShowResult(opened);
        return;
    }
    // An output that cannot be created (or is the source itself) is reported here;
    // showing the dialog would pretend the save is under way.
    const Result created = dialog.CreateOutput(*output);
    if (!created) {
        ShowResult(created);
        return;
    }

    // The window's settings, with the centre cancel always on.
    FilterParams settings = m_player.Settings();
    settings.cancelOn = true;
    dialog.SetSettings(settings);
    RunSaveDialog(dialog);
}

// --- switches ---

void PlayerDlg::OnPower() {
    m_power = !m_power;
    m_player.SetFilterOn(m_power);
    if (m_power) {
        if (m_player.State() == Transport::Stopped || m_player.State() == Transport::Ended)
            m_btnSave.SetState(BTN_UP);
        m_sliderVolume.show();
        m_sliderPan.show();
        m_sliderVoice.show();
        m_sliderBass.show();
        m_btnExtraBass.show();
        m_sliderBass.setVisible(m_extraBass);
        m_btnPower.SetState(BTN_DOWN);
    } else {
        m_btnSave.SetState(BTN_DISABLED);
        m_sliderVolume.hide();
        m_sliderPan.hide();
        m_sliderVoice.hide();
        m_sliderBass.hide();
        m_btnExtraBass.hide();
        m_btnPower.SetState(BTN_UP);
    }
}

void PlayerDlg::OnExtraBass() {
    m_extraBass = !m_extraBass;
    m_player.SetBassOn(m_extraBass);
    m_sliderBass.setVisible(m_extraBass);
    m_btnExtraBass.SetState(m_extraBass ? BTN_DOWN : BTN_UP);
}

void PlayerDlg::OnRepeat() {
    m_player.SetRepeat(!m_player.Repeat());
    m_btnRepeat.SetState(m_player.Repeat() ? BTN_HOVER : BTN_UP);
    if (m_onStatusChanged)
        m_onStatusChanged();
}

// --- sliders ---

// Whatever moved a settings slider's thumb (a drag, a line or page step, the wheel,
// a key, the end of tracking), the setting follows the thumb's place: what the thumb
// shows is what is heard.
void PlayerDlg::OnVScroll(unsigned, SkinSlider* slider) {
    if (slider == &m_sliderVolume) {
        if (m_player.FilterOn())
            m_player.SetVolume(static_cast<float>((100 - m_sliderVolume.GetPos()) / 25.0));
    } else if (slider == &m_sliderBass) {
        m_player.SetBassWindow(2 * m_sliderBass.GetPos());
    }
}

void PlayerDlg::OnHScroll(unsigned code, SkinSlider* slider) {
    const bool thumb = code == TB_THUMBPOSITION || code == TB_THUMBTRACK;
    if (slider == &m_sliderPan) {
        m_player.SetPan(m_sliderPan.GetPos(), 100 - m_sliderPan.GetPos());
        return;
    }
    if (slider == &m_sliderVoice) {
        if (m_sliderVoice.GetPos() != m_player.VoiceLevel())
            SetVoiceLevel(m_sliderVoice.GetPos());
        return;
    }
    if (slider != &m_sliderPosition || !m_player.CanSeek())
        return;
    // The slider's milliseconds.
    const std::int64_t targetUs = std::int64_t(std::max(0, m_sliderPosition.GetPos())) * 1000;
    const PlayFileThread& engine = Engine();
    if (engine.IsPlaying() && !engine.IsPaused()) {
        // Dragging while playing: the device waits, the display shows the sought
        // position; the release rebuilds the queue there and plays on.
        if (code == TB_THUMBTRACK) {
            m_followPosition = false;
            m_player.HoldSeek(targetUs);
            UpdatePositionDisplay();
        } else if (code == TB_THUMBPOSITION) {
            m_player.ReleaseSeek();
            m_followPosition = true;
        }
    } else if (engine.IsPaused()) {
        if (code == TB_PAGEUP || code == TB_PAGEDOWN || code == TB_THUMBTRACK) {
            m_followPosition = false;
            m_player.HoldSeek(targetUs);
            UpdatePositionDisplay();
        } else if (code == TB_THUMBPOSITION) {
            m_player.ReleaseSeek();
            m_followPosition = true;
        }
    } else if (thumb) {
        // No queue: this only sets where the next play starts.
        m_player.HoldSeek(targetUs);
        UpdatePositionDisplay();
    }
}

// --- the engine's notifications ---

void PlayerDlg::OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight) {
    m_meterLeft.SetLevel(peakLeft, true);
    m_meterRight.SetLevel(peakRight, true);
    if (m_player.QueueRunning() && m_followPosition)
        UpdatePositionDisplay();
}

void PlayerDlg::OnDecoderHelp(std::uintptr_t wParam) {
    // Only the decoder's own notice (wParam 0) opens the page.
    if (wParam == 0)
        ShowHelpTopic(kDecoderHelpTopic);
}

// --- the keyboard, the desktop's media controls and a second start ---

void PlayerDlg::CreateShortcuts() {
    // Shortcuts of the window: they reach it whichever control has the focus.
    constexpr std::int64_t kStep = 5'000'000;
    constexpr std::int64_t kLongStep = 30'000'000;
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::Key_Space), [this] { PlayPause(); }},
        {QKeySequence(Qt::Key_Left), [this] { SeekBy(-kStep); }},
        {QKeySequence(Qt::Key_Right), [this] { SeekBy(kStep); }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { SeekBy(-kLongStep); }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { SeekBy(kLongStep); }},
        {QKeySequence(Qt::Key_Home), [this] { SeekTo(0); }},
        {QKeySequence(Qt::CTRL | Qt::Key_H),
         [this] {
             if (m_onHostWindow)
                 m_onHostWindow();
         }},
        {QKeySequence(Qt::Key_V), [this] { m_microphone->Toggle(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_O),
         [this] {
             // The eject button: opens a song, or closes the one loaded and stopped.
             if (m_player.CanOpen() && !OtherDialogOpen())
                 OnOpenClose();
         }},
    };
    m_windowKeys.assign(std::begin(keys), std::end(keys));
    for (const auto& [sequence, action] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }
}

bool PlayerDlg::OtherDialogOpen() const {
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != this;
}

PlayerStatus PlayerDlg::Status() const {
    PlayerStatus status;
    status.playback = IsPlaying()  ? PlayerStatus::Playback::Playing
                      : IsPaused() ? PlayerStatus::Playback::Paused
                                   : PlayerStatus::Playback::Stopped;
    // What the play/pause button does: it pauses, or plays or resumes.
    status.canPlay = status.canPause = m_player.CanPlayPause();
    status.canSeek = m_player.CanSeek();
    status.repeat = m_player.Repeat();
    status.tempo = m_player.Tempo();
    status.minTempo = PitchShifter::kMinTempo;
    status.maxTempo = PitchShifter::kMaxTempo;
    if (IsFileOpen()) {
        status.path = m_player.Path();
        status.title = m_player.Title();
        status.artist = m_player.Artist();
        status.track = m_player.Track();
        status.lengthUs = m_player.LengthUs();
    }
    if (m_nightStatus)
        m_nightStatus(status);
    return status;
}

void PlayerDlg::Next() {
    if (m_onNext)
        m_onNext();
}

std::int64_t PlayerDlg::PositionUs() const {
    if (!IsFileOpen())
        return 0;
    if (!m_followPosition)
        return ShownMs() * 1000;
    return m_player.PositionUs();
}

void PlayerDlg::PlayPause() {
    if (!OtherDialogOpen())
        m_player.PlayPause();
}

void PlayerDlg::Play() {
    if (!OtherDialogOpen())
        m_player.Play();
}

void PlayerDlg::Pause() {
    if (!OtherDialogOpen())
        m_player.Pause();
}

void PlayerDlg::Stop() {
    // As the button does: the display goes back to the start too.
    if (m_player.CanStop() && !OtherDialogOpen())
        OnStop();
}

void PlayerDlg::SeekBy(std::int64_t deltaUs) {
    // From the place heard, so a step moves the sound by just that much.
    SeekTo(std::max<std::int64_t>(0, PositionUs() + deltaUs));
}

void PlayerDlg::SeekTo(std::int64_t positionUs) {
    if (!m_player.CanSeek() || OtherDialogOpen())
        return;
    // The seek slider moved there and let go, as a drag of it does; past the end is
    // the end.
    const std::int64_t lengthUs = m_player.LengthUs();
    const std::int64_t targetMs = std::clamp<std::int64_t>(positionUs, 0, lengthUs) / 1000;
    m_sliderPosition.SetPos(int(std::min<std::int64_t>(targetMs, INT_MAX)));
    OnHScroll(TB_THUMBTRACK, &m_sliderPosition);
    OnHScroll(TB_THUMBPOSITION, &m_sliderPosition);
    if (m_onSeeked)
        m_onSeeked(PositionUs());
}

std::string PlayerDlg::OpenFile(const std::string& path) {
    Raise();
    if (!OtherDialogOpen()) {
        const Result opened = OpenAndPlay(path);
        ShowResultLater(opened);
        return opened ? std::string() : ReasonText(opened);
    }
    // A song handed over while one of the player's dialogs is open is opened once
    // that dialog has closed (the last one asked for, if several come); whoever
    // handed it over hears now whether it can be.
    std::string reason;
    {
        std::unique_ptr<AudioSource> source;
        const Result checked = OpenAudioSource(path, SourceUse::Playback, source);
        if (!checked)
            reason = ReasonText(checked);
    }
    m_pendingOpenPath = path;
    if (!m_pendingOpen) {
        m_pendingOpen = new QTimer(this);
        m_pendingOpen->setInterval(200);
        connect(m_pendingOpen, &QTimer::timeout, this, [this] {
            if (OtherDialogOpen())
                return;
            m_pendingOpen->stop();
            const std::string pending = std::move(m_pendingOpenPath);
            m_pendingOpenPath.clear();
            OnDropFiles(pending);
        });
    }
    m_pendingOpen->start();
    return reason;
}

void PlayerDlg::SetRepeat(bool on) {
    if (m_player.Repeat() != on && !OtherDialogOpen())
        OnRepeat();
}

void PlayerDlg::Raise() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void PlayerDlg::Quit() {
    if (!OtherDialogOpen())
        OnExit();
}

void PlayerDlg::RememberFolder(const std::string& path) {
    if (QSettings* store = m_regKey.Settings())
        store->setValue(QLatin1String(kLastFolderKey),
                        QFile::decodeName(std::filesystem::path(path).parent_path().c_str()));
}

std::string PlayerDlg::LastFolder() const {
    const QSettings* store = m_regKey.Settings();
    if (!store)
        return std::string();
    const QString folder = store->value(QLatin1String(kLastFolderKey)).toString();
    // A folder since removed leaves the dialog where it would start anyway.
    return !folder.isEmpty() && QDir(folder).exists() ? LocalPath(folder) : std::string();
}
