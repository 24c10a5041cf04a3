#pragma once
// The player's only window: a frameless dialog cut to the skin's outline that owns
// the playback engine, every skinned control and the popup menu. The controls and
// the menu reach their handlers through Qt signals; the engine's notifications,
// posted from its thread, arrive as WindowMessageEvents and go through WindowProc.
#include "app/bus/MediaPlayerControl.h"
#include "app/core/WindowNotifications.h"
#include "app/lyrics/EngineLyricsClock.h"
#include "app/lyrics/LyricsWnd.h"
#include "app/window/LibraryWindow.h"
#include "app/window/RegistryKey.h"
#include "app/window/SaveProgressDlg.h"
#include "controls/IndicatorButton.h"
#include "controls/KeyDisplay.h"
#include "controls/LevelDisplay.h"
#include "controls/MethodDisplay.h"
#include "controls/SkinButton.h"
#include "controls/SkinSlider.h"
#include "controls/TimeDisplay.h"
#include "engine/Player.h"
#include "platform/WinTypes.h"
#include "platform/qt/ResourceModule.h"

#include <QDialog>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MicrophoneControl;
class QAction;
class QFileDialog;
class QTimer;

// Control identifiers.
constexpr unsigned IDC_METER_RIGHT = 1003;
constexpr unsigned IDC_METER_LEFT = 1005;
constexpr unsigned IDC_TIME = 1009;
constexpr unsigned IDC_MINIMIZE = 1010;
constexpr unsigned IDC_EXIT = 1011;
constexpr unsigned IDC_POWER = 1012;
constexpr unsigned IDC_REPEAT = 1013;
constexpr unsigned IDC_EXTRABASS = 1014;
constexpr unsigned IDC_VOLUME = 1016;
constexpr unsigned IDC_PAN = 1017;
constexpr unsigned IDC_OPENCLOSE = 1018;
constexpr unsigned IDC_PLAYPAUSE = 1019;
constexpr unsigned IDC_SAVE = 1041;
constexpr unsigned IDC_STOP = 1045;
constexpr unsigned IDC_POSITION = 1052;
constexpr unsigned IDC_BASS = 1078;
constexpr unsigned IDC_KEY = 1090;         // the key display
constexpr unsigned IDC_METHOD = 1091;      // the method display
constexpr unsigned IDC_VOICE_LEVEL = 1092; // the voice cut's level slider

// Menu 1036 and its commands.
constexpr unsigned IDR_POPUP_MENU = 1036;
constexpr unsigned ID_MENU_ABOUT = 32771;
constexpr unsigned ID_MENU_ALWAYSONTOP = 32773;
constexpr unsigned ID_MENU_EXIT = 32774;
constexpr unsigned ID_MENU_HELP = 32775;
constexpr unsigned ID_MENU_METHOD = 32776;
constexpr unsigned ID_MENU_LYRICS = 32777;
constexpr unsigned ID_MENU_KEY_UP = 32778;
constexpr unsigned ID_MENU_KEY_DOWN = 32779;
constexpr unsigned ID_MENU_KEY_ORIGINAL = 32780;
constexpr unsigned ID_MENU_TEMPO_DOWN = 32790;
constexpr unsigned ID_MENU_TEMPO_UP = 32791;
constexpr unsigned ID_MENU_TEMPO_ORIGINAL = 32792;

// The program's icon.
constexpr unsigned IDI_PROGRAM = 1029;

class PlayerDlg : public QDialog, public MediaPlayerControl {
public:
    explicit PlayerDlg(QWidget* parent = nullptr);
    ~PlayerDlg() override;

    // Runs the window until it is closed (modeless: the lyrics window takes input
    // beside it); its result is the dialog's code.
    int DoModal();

    // Creates the controls and starts the engine; called by DoModal before the
    // window is shown (tests call it themselves).
    bool OnInitDialog();

    // The engine's notifications (UM_POSITION, UM_PLAY_END, UM_DECODER_HELP), handled
    // on the window's thread; returns 0.
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    WindowHandle Hwnd() { return static_cast<WindowHandle>(static_cast<QObject*>(this)); }

    // The skin module; set before OnInitDialog.
    void SetResourceModule(ResourceModule* module) { m_resModule = module; }

    // --- what the window shows and holds ---
    // The control with identifier id (IDC_...), or nullptr.
    QWidget* Control(unsigned id) const;
    QMenu& Menu() { return m_menu; }
    // The lyrics window (exists once OnInitDialog has run).
    LyricsWnd* LyricsWindow() const { return m_lyricsWnd.get(); }
    const PlayFileThread& Engine() const { return m_player.Engine(); }
    // What plays: the window shows it and drives it.
    Player& Playback() { return m_player; }
    MicrophoneControl& Microphone() { return *m_microphone; }
    bool IsFileOpen() const { return m_player.State() != Transport::NoFile; }
    bool IsPlaying() const { return m_player.State() == Transport::Playing; }
    bool IsPaused() const { return m_player.State() == Transport::Paused; }
    bool IsAlwaysOnTop() const { return m_alwaysOnTop; }
    // false while a drag of the position slider holds the display.
    bool FollowsPosition() const { return m_followPosition; }
    bool IsMp3Source() const { return m_mp3Source; }
    const std::string& FilePath() const { return m_filePath; }
    // The start-up directory, where help is looked up first.
    const std::string& AppDir() const { return m_appDir; }
    QSize BackgroundSize() const { return m_info; }

    // The window's outline in client coordinates (what ApplySkinRegion cut).
    const QRegion& SkinRegion() const { return m_region; }
    // The Always-On-Top item of the popup menu (position 3).
    QAction* AlwaysOnTopItem() const;
    // The Method item (position 4): the voice removal in use, and the switch to the
    // other one.
    QAction* MethodItem() const;
    // Where the popup menu was last opened, in screen coordinates.
    QPoint MenuOpenedAt() const { return m_menuPoint; }
    // true while a drag by the strip holds the mouse.
    bool IsDragging() const { return m_dragging; }

    static bool InMenuSpot(QPoint client);
    static bool InDragStrip(QPoint client);

    // A path as the file system names it, from Qt's text of it.
    static std::string LocalPath(const QString& path);

    // Opens a file by the last three characters of its path.
    bool OpenAudioFile(const std::string& path);

    // --- the player as the desktop and the keyboard drive it: each command goes to
    // the Player, which refuses what the window's button would (the seek moves the
    // seek slider); nothing is done while another of the player's dialogs is open ---
    PlayerStatus Status() const override;
    std::int64_t PositionUs() const override;
    void PlayPause() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SeekTo(std::int64_t positionUs) override;
    std::string OpenFile(const std::string& path) override;
    void SetRepeat(bool on) override;
    // The tempo to its nearest 5 % step, as the keys set it.
    void SetTempo(int percent) override;
    void Raise() override;
    void Quit() override;
    // Told after every change of what Status() gives, and after every seek with the
    // new position.
    // Ctrl+H and the menu's Karaoke night command.
    std::function<void()> m_onHostWindow;
    // A karaoke night: who sings the song (the desktop's media controls show it), and
    // their Next, which moves on to the next singer.
    std::function<void(PlayerStatus&)> m_nightStatus;
    std::function<void()> m_onNext;
    void Next() override;
    // The singers' screen's display delay: the words are drawn that much early.
    void SetLyricsLead(int ms) { m_lyricsClock.SetLeadMs(ms); }
    // A song the karaoke night opened in the Player: shown as an opened song is.
    void ShowNightSong(const std::string& path);
    std::function<void()> m_onStatusChanged;
    // The guide-vocal level, 0 to 100 %: the engine's, the power button's tip and the
    // window's title say it, and m_onVoiceLevel is told (the host's slider follows).
    void SetVoiceLevel(int percent);
    std::function<void()> m_onVoiceLevel;
    std::function<void(std::int64_t)> m_onSeeked;

    // The per-user store's key for the folder the file dialog starts in.
    static constexpr const char* kLastFolderKey = "LastFolder";

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

    // The file-open dialog: the chosen path in UTF-8, or nothing when cancelled.
    // Tests replace it.
    virtual std::optional<std::string> ChooseOpenFile();
    // The save-mode file dialog with the proposed name: the chosen path, or nothing
    // when cancelled. Tests replace it.
    virtual std::optional<std::string> ChooseSaveFile(const std::string& proposed);
    // Runs the progress dialog modally. Tests replace it to run it with real timers.
    virtual void RunSaveDialog(SaveProgressDlg& dialog);

private:
    // The transport buttons for the player's state (Save offered stopped while the
    // effect is on, and at the song's end whatever the effect).
    void ShowTransport();
    // The player's signals.
    void OnPlayerState(Transport state);
    void OnSongEnded();

    void Place(QWidget* control, unsigned id);
    void ConnectControls();
    void CreateButtons();
    void InitPopupMenu();
    void AddMicrophoneItems();
    void ApplyAlwaysOnTop();
    void ApplySkinRegion();
    void ApplySettings(bool power);
    void ShowNoFile();
    // The time and the seek slider (in milliseconds) at the place heard, or while a
    // seek is held at the slider's place.
    void UpdatePositionDisplay();
    // The song's time in milliseconds shown now: see UpdatePositionDisplay.
    std::int64_t ShownMs() const;
    void ShutdownEngine();
    void SetMenuText(unsigned command, unsigned stringId);

    // Handlers of the message map.
    void OnMinimize();
    void OnExit();
    void OnPower();
    void OnRepeat();
    void OnExtraBass();
    void OnOpenClose();
    void OnPlayPause();
    // A song handed over (a drop, a second start, the media controls): opened beside
    // the one loaded first, which goes on when this one cannot be opened; then played.
    // Shows nothing.
    // levelGainDb: a library song's gain to the loudness target (0: as it is).
    Result OpenAndPlay(const std::string& path, double levelGainDb = 0);
    // Shows the message for result from the event loop, so that whoever handed the
    // song over is not held while it is open.
    void ShowResultLater(const Result& result);
    // What the window shows of a song the engine has just opened.
    void ShowOpened(const std::string& path);
    void OnStop();
    void OnSave();
    void OnDropFiles(const std::string& path);
    void OnHScroll(unsigned code, SkinSlider* slider);
    void OnVScroll(unsigned code, SkinSlider* slider);
    void OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight);
    void OnDecoderHelp(std::uintptr_t wParam);
    void OnMenuAbout();
    void OnMenuHelp();
    void OnMenuAlwaysOnTop();
    // Switches between the classic and the spectral method (menu, key M).
    void OnMenuMethod();
    void UpdateMethodItem();
    // The key: a semitone up or down (menu, + or =, -), or back to the original
    // (menu, 0); the engine takes it with its next block.
    void SetKey(int semitones);
    void UpdateKeyItems();
    // Shows the lyrics window or hides it (the menu command and L).
    void OnMenuLyrics();
    // Puts the lyrics window beside the window the first time it shows, unless it
    // has a remembered place (or the window system places windows itself: Wayland).
    void PlaceLyricsWindow();
    // On a display without a window manager nothing stacks the windows: the window,
    // while kept on top, goes back above the lyrics window, and the windows it owns
    // (help, dialogs) above it.
    void KeepAboveOwnWindows();
    // Reads the words of the song at path into the lyrics window, showing it when
    // there are any.
    void LoadLyrics(const std::string& path);
    void OnMenuExit();
    void WinHelp();
    void ShowHelpTopic(const char* topic);

    // The cursor of the window's own surface at client: the hand over the menu spot,
    // the drag cursor over the strip and while dragging, the arrow elsewhere.
    void ShowCursorFor(QPoint client);
    void CreateShortcuts();
    void SeekBy(std::int64_t deltaUs);
    // true while one of the player's own dialogs (a message, the file dialog, the
    // about box, the save progress) runs over the window.
    bool OtherDialogOpen() const;
    // The window's keys handled by itself (help, method, lyrics, the key change).
    bool OwnKey(const QKeyEvent& event);
    // Those and the window's shortcuts, for a key pressed in the lyrics window; true
    // when one was taken.
    bool PlayerKey(const QKeyEvent& event);
    std::vector<std::pair<QKeySequence, std::function<void()>>> m_windowKeys;
    void RememberFolder(const std::string& path);
    std::string LastFolder() const;

    void OnLButtonDown(QPoint client);
    void OnMouseMove(QPoint client, QPoint global);
    void OnLButtonUp();

    ResourceModule* m_resModule = nullptr;
    std::string m_appDir;
    QIcon m_icon;
    RegistryKey m_regKey;
    bool m_mp3Source = false;
    QMenu m_menu;
    bool m_alwaysOnTop = false;
    IndicatorButton m_btnPlayPause;
    IndicatorButton m_btnOpenClose;
    bool m_power = false;
    bool m_extraBass = false;
    std::string m_filePath;
    QSize m_info;
    bool m_followPosition = false;
    QPixmap m_background;
    SkinSlider m_sliderPosition;
    SkinSlider m_sliderBass;
    SkinSlider m_sliderPan;
    SkinSlider m_sliderVolume;
    SkinSlider m_sliderVoice;
    SkinButton m_btnMinimize;
    SkinButton m_btnExit;
    SkinButton m_btnPower;
    SkinButton m_btnRepeat;
    SkinButton m_btnExtraBass;
    SkinButton m_btnSave;
    SkinButton m_btnStop;
    TimeDisplay m_timeDisplay;
    KeyDisplay m_keyDisplay;
    MethodDisplay m_methodDisplay;
    QPoint m_dragAnchor;
    WindowNotifications m_notifications;
    // The program's one bass history: the engine plays with it and Save exports with it.
    BassHistory m_bassHistory;
    Player m_player{m_bassHistory};
    EngineLyricsClock m_lyricsClock{m_player.Played()};
    std::unique_ptr<LyricsWnd> m_lyricsWnd; // after its clock, so it goes first
    std::unique_ptr<LibraryWindow> m_library;

public:
    // The Library window (menu, Ctrl+F); made at start when a library exists, so that
    // its folders are followed, else when first asked for.
    LibraryWindow& Library();
    bool HasLibraryWindow() const { return m_library != nullptr; }
    void OnMenuLibrary();

private:
    std::unique_ptr<MicrophoneControl> m_microphone;
    bool m_lyricsPlaced = false;
    // The file dialogs, made on first use and kept: Qt 6.4's pixmap cache keeps an entry,
    // never freed, for each pixmap that a new dialog's widgets draw (their keys carry
    // the serials of each new palette and icon), about 13 KB for every dialog made.
    std::unique_ptr<QFileDialog> m_openDialog;
    std::unique_ptr<QFileDialog> m_saveDialog;
    LevelDisplay m_meterLeft;
    LevelDisplay m_meterRight;

    QRegion m_region;
    QPoint m_menuPoint;
    bool m_dragging = false;
    bool m_initialised = false;

    // A song handed over while another dialog was open, and what waits for it to close.
    std::string m_pendingOpenPath;
    QTimer* m_pendingOpen = nullptr;
};
