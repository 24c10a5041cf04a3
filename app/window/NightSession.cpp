/*
 * Ties a karaoke night to the player window: the library, the night, phone requests and the host
 * window are created together at the first Get, and from then on callbacks and signals link them
 * to the player. The sound link exists from construction, as does the bus when wanted, and the bus
 * reaches the night through Get too. During a night, phase changes swap the singers' names and the
 * lyrics on the full screen display.
 */
#include "app/window/NightSession.h"

#include "app/night/HostBus.h"
#include "app/night/HostWindow.h"
#include "app/night/NightRequests.h"
#include "app/night/SingersScreen.h"
#include "app/window/PlayerDlg.h"
#include "app/window/PlayerHostSound.h"
#include "library/LibraryDatabase.h"
#include "night/Night.h"

#include <QFile>
#include <QMessageBox>
#include <QScreen>

#include <filesystem>
#include <system_error>

NightSession::NightSession(PlayerDlg& window, bool onBus) : m_window(window) {
    m_sound = std::make_unique<PlayerHostSound>(window.Microphone(), window.Playback(),
                                                [this](int p) { m_window.SetVoiceLevel(p); });
    // The session and the window point at each other through callbacks like this one, which
    // capture this and are cleared in the destructor.
    m_window.m_onVoiceLevel = [this] { m_sound->VoiceLevelChanged(); };
    if (onBus) {
        m_bus = std::make_unique<HostBus>([this] { return Get(); });
        m_bus->AttachSound(m_sound.get());
        m_bus->Register();
    }
}

NightSession::~NightSession() {
    // The callbacks go first, so the window cannot call into a session being taken apart. Then the
    // objects go in reverse order of creation: the host window was given the night and the
    // requests, and the requests were given the night.
    m_window.m_nightStatus = nullptr;
    m_window.m_onNext = nullptr;
    m_window.m_onVoiceLevel = nullptr;
    m_host.reset();
    m_requests.reset();
    m_night.reset();
}

Night* NightSession::Get() {
    // After a failure this returns null on each later call, so callers must check the result.
    if (m_night || m_failed)
        return m_night.get();
    m_db = std::make_unique<LibraryDatabase>();
    LibraryResult opened = m_db->Open(LibraryDatabase::DefaultPath());
    NightResult loaded;
    if (opened) {
        m_night = std::make_unique<Night>(*m_db, m_window.Playback());
        loaded = m_night->Load();
    }
    if (!opened || !loaded) {
        // Asked again, it would fail the same way: the reason is shown once.
        m_failed = true;
        // The night was built on a reference to the database, so it goes before it.
        m_night.reset();
        m_db.reset();
        const std::string reason = opened ? loaded.reason : opened.reason;
        QMessageBox::warning(
            &m_window, tr("Karaoke night"),
            tr("The library cannot be opened:\n%1").arg(QString::fromStdString(reason)));
        return nullptr;
    }
    connect(m_night.get(), &Night::SongOpened, &m_window, [this](const QString& path) {
        m_window.ShowNightSong(QFile::encodeName(path).toStdString());
    });
    // Requests from phones: off until the host turns them on.
    m_requests = std::make_unique<NightRequests>(*m_night, LibraryDatabase::DefaultPath());
    if (m_bus)
        m_bus->Attach(*m_night, m_requests.get());
    m_host = std::make_unique<HostWindow>(*m_night, m_requests.get());
    m_host->SetSound(m_sound.get());
    // The media controls: the singer of the song singing, and Next to the next one.
    m_window.m_nightStatus = [this](PlayerStatus& status) {
        const NightSinger* s = m_night->Singers().Find(m_night->SingingNow());
        // The singer is named only when the player's file is the one being sung; another song
        // played in between carries no name.
        if (s && m_night->Sung() && m_night->Sung()->path == status.path)
            status.singer = s->name;
        status.canGoNext = !m_night->Singers().Singers().empty();
    };
    m_window.m_onNext = [this] { m_night->Next(); };
    // Set once now, then again at each change of the night, so a new delay reaches the lyrics
    // without a restart.
    m_window.SetLyricsLead(m_night->DisplayDelay());
    connect(m_night.get(), &Night::Changed, &m_window,
            [this] { m_window.SetLyricsLead(m_night->DisplayDelay()); });
    connect(m_night.get(), &Night::PhaseChanged, this, &NightSession::ShowWordsOrNames);
    connect(m_night.get(), &Night::PhaseChanged, &m_window, [this] {
        if (m_window.m_onStatusChanged)
            m_window.m_onStatusChanged();
    });
    return m_night.get();
}

void NightSession::Resume() {
    std::error_code ec;
    // Without a library file there is no night to resume, and returning here avoids Get and its
    // warning. With an error code, exists returns false instead of throwing.
    if (!std::filesystem::exists(LibraryDatabase::DefaultPath(), ec))
        return;
    if (Night* night = Get(); night && !night->Singers().Singers().empty())
        OpenHostWindow();
}

void NightSession::OpenHostWindow() {
    if (Get())
        m_host->Open();
}

void NightSession::ShowWordsOrNames() {
    LyricsWnd* words = m_window.LyricsWindow();
    SingersScreen& names = m_host->Screen();
    const bool singing = m_night->CurrentPhase() == Night::Phase::Singing;
    // The swap happens only if both windows are visible and the names fill a screen.
    // m_wordsOnScreen records that it was done, so the end of a song undoes only a swap made here.
    if (singing && !m_wordsOnScreen && words && words->isVisible() && names.isVisible() &&
        names.isFullScreen()) {
        // The television shows the words of the song being sung, full screen where the
        // names were; the names come back between songs.
        QScreen* tv = names.screen();
        words->setScreen(tv);
        words->setGeometry(tv->geometry());
        words->showFullScreen();
        words->raise();
        names.hide();
        m_wordsOnScreen = true;
    } else if (!singing && m_wordsOnScreen) {
        m_wordsOnScreen = false;
        // The lyrics window may be gone by now; the names come back all the same.
        if (words)
            words->showNormal();
        names.ShowOn();
    }
}
