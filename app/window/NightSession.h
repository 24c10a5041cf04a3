#pragma once
// The karaoke night in the player: the library's database, the night on the main
// window's Player, the host window and org.karaphon.Host on the bus. The database is
// opened when a night is asked for (the host window, the bus) or, at start, when it is
// there already: a start with a rotation waiting opens the host window.
#include <QObject>

#include <memory>
#include <string>

class PlayerDlg;
class HostBus;
class HostWindow;
class LibraryDatabase;
class Night;
class NightRequests;
class PlayerHostSound;

class NightSession : public QObject {
    Q_OBJECT
public:
    NightSession(PlayerDlg& window, bool onBus);
    ~NightSession() override;

    // The night, its database opened on first use; nullptr when it cannot be opened.
    Night* Get();
    // Looks for a night waiting (the database there, a rotation in it).
    void Resume();
    // Ctrl+H and the menu command.
    void OpenHostWindow();

private:
    PlayerDlg& m_window;
    std::unique_ptr<LibraryDatabase> m_db;
    std::unique_ptr<Night> m_night;
    std::unique_ptr<NightRequests> m_requests;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<PlayerHostSound> m_sound;
    std::unique_ptr<HostBus> m_bus;
    bool m_failed = false;
    // The song's words have the singers' screen while a song is sung.
    bool m_wordsOnScreen = false;
    void ShowWordsOrNames();
};
