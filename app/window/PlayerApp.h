#pragma once
// The application: looks at the command line, loads the skin module, runs the main
// window modally (the program's only user-interface loop) and ends when it closes.
#include "platform/WinTypes.h"
#include "platform/qt/ResourceModule.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QtUi;
class PlayerDlg;

class PlayerApp {
public:
    explicit PlayerApp(std::string moduleName = "karaphon.rcc");
    ~PlayerApp();
    PlayerApp(const PlayerApp&) = delete;
    PlayerApp& operator=(const PlayerApp&) = delete;

    // The whole life of the process; returns its exit status.
    int Run(int argc, char** argv);

    // Start-up and the modal main window; false on every path, as nothing runs after.
    bool InitInstance();

    // The arguments after the program's name (tests; Run takes them from argv).
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

    // "/Install" and "/Uninstall", exactly: the installer's switches, which end the
    // program at once wherever they stand.
    static bool IsInstallerSwitch(const std::string& argument);
    // Any word that begins with a slash and names no file of a folder ("/install",
    // "/Uninstallx"): a switch, never a song.
    static bool IsSwitch(const std::string& argument);
    // The song to open: the first argument that is no switch; empty when none is.
    static std::string SongArgument(const std::vector<std::string>& arguments);

    // Whether InitInstance creates the Qt application and installs the Qt UI services
    // (tests that bring their own keep them).
    bool m_ownUserInterface = true;
    // Whether the player joins the session bus: one player per session, and the
    // desktop's media controls (tests of the window alone leave it out).
    bool m_desktopServices = true;
    // Called with the main window just before it runs (tests close it from here).
    std::function<void(PlayerDlg&)> m_onMainWindow;

    ResourceModule* m_resModule = nullptr;
    PlayerDlg* m_mainWnd = nullptr;

private:
    void StartUserInterface();

    std::string m_moduleName;
    std::vector<std::string> m_arguments;
    int m_argc = 0;
    char** m_argv = nullptr;
    std::unique_ptr<QApplication> m_qtApp;
    std::unique_ptr<QtUi> m_qtUi;
};
