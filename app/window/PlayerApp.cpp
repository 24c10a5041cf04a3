#include "app/window/PlayerApp.h"

#include "app/bus/MprisService.h"
#include "app/bus/SingleInstance.h"
#include "app/core/PlayerMessages.h"
#include "app/window/PlayerDlg.h"
#include "app/window/SkinStyle.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/UiServices.h"
#include "texts/ResultMessage.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>

PlayerApp::PlayerApp(std::string moduleName) : m_moduleName(std::move(moduleName)) {}

PlayerApp::~PlayerApp() {
    if (m_qtUi)
        SetUi(nullptr);
}

bool PlayerApp::IsInstallerSwitch(const std::string& argument) {
    return argument == "/Install" || argument == "/Uninstall";
}

bool PlayerApp::IsSwitch(const std::string& argument) {
    // A file at the root would have its extension; without one it is no song anyway.
    return argument.size() > 1 && argument[0] == '/' &&
           argument.find_first_of("/.", 1) == std::string::npos;
}

std::string PlayerApp::SongArgument(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (!IsSwitch(argument))
            return argument;
    return std::string();
}

int PlayerApp::Run(int argc, char** argv) {
    m_argc = argc;
    m_argv = argv;
    m_arguments.assign(argv + std::min(argc, 1), argv + argc);
    InitInstance();
    return 0;
}

void PlayerApp::StartUserInterface() {
    if (!m_ownUserInterface)
        return;
    if (!QApplication::instance()) {
        static int noArgc = 1;
        static char name[] = "karaphon";
        static char* noArgv[] = {name, nullptr};
        // On X, pictures go to the server inside its requests, not through shared
        // memory: with shared memory Qt waits on the server before repainting any place
        // it has shown, a round trip every frame for the meters. The large pictures
        // (lyrics, CD+G) send only what changed. A choice already made is kept, and
        // programs started from the player do not inherit ours.
        const bool chooseSharedMemory = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
        if (chooseSharedMemory)
            qputenv("QT_XCB_NO_MITSHM", "1");
        m_qtApp = m_argv ? std::make_unique<QApplication>(m_argc, m_argv)
                         : std::make_unique<QApplication>(noArgc, noArgv);
        if (chooseSharedMemory)
            qunsetenv("QT_XCB_NO_MITSHM");
        QApplication::setApplicationName(QStringLiteral("karaphon"));
        QApplication::setDesktopFileName(QStringLiteral("karaphon"));
        SkinStyle::Install(*m_qtApp);
        // Qt has taken its own options (-platform and the like) out of the arguments.
        const QStringList args = QCoreApplication::arguments();
        m_arguments.clear();
        for (qsizetype i = 1; i < args.size(); ++i)
            m_arguments.push_back(QFile::encodeName(args[i]).toStdString());
    }
    m_qtUi = std::make_unique<QtUi>();
    m_qtUi->SetStateMessage(UM_POSITION);
    SetUi(m_qtUi.get());
}

bool PlayerApp::InitInstance() {
    // The installer's switches end the program before anything is loaded.
    if (std::any_of(m_arguments.begin(), m_arguments.end(), IsInstallerSwitch))
        return false;

    StartUserInterface();

    // A file named on the command line is opened and played as a drop is; when a
    // player is already running in this session it gets the file (or, without one,
    // just comes to the front) and this start ends here.
    const QString file =
        SingleInstance::AbsoluteFile(QFile::decodeName(SongArgument(m_arguments).c_str()));
    std::unique_ptr<SingleInstance> single;
    if (m_desktopServices) {
        single = std::make_unique<SingleInstance>();
        if (single->Claim(file) == SingleInstance::Role::HandedOver)
            return false;
    }

    m_resModule = ResourceModule::Load(m_moduleName);
    if (!m_resModule) {
        Ui().MessageBox(nullptr, "Corrupted program file!\nPlease download it again.",
                        kProgramCaption, MB_OK | MB_ICONERROR);
        return false;
    }

    {
        // The window goes before the module: Qt may still read resources it names.
        PlayerDlg dlg;
        dlg.SetResourceModule(m_resModule);
        m_mainWnd = &dlg;
        if (m_qtUi)
            m_qtUi->SetMainWindow(dlg.Hwnd());

        MprisService mpris(dlg);
        if (m_desktopServices && mpris.Register()) {
            dlg.m_onStatusChanged = [&mpris] { mpris.StatusChanged(); };
            dlg.m_onSeeked = [&mpris](std::int64_t us) { mpris.Seeked(us); };
        }
        if (single) {
            QObject::connect(single.get(), &SingleInstance::openRequested, &dlg,
                             [&dlg](const QString& path) {
                                 (void)dlg.OpenFile(QFile::encodeName(path).toStdString());
                             });
            QObject::connect(single.get(), &SingleInstance::raiseRequested, &dlg,
                             [&dlg] { dlg.Raise(); });
        }
        if (!file.isEmpty()) {
            // Once the window runs, so that a message about the file has it as owner.
            QTimer::singleShot(0, &dlg, [&dlg, path = QFile::encodeName(file).toStdString()] {
                (void)dlg.OpenFile(path);
            });
        }

        if (m_onMainWindow)
            m_onMainWindow(dlg);
        dlg.DoModal();
        dlg.m_onStatusChanged = nullptr;
        dlg.m_onSeeked = nullptr;
        if (m_qtUi)
            m_qtUi->SetMainWindow(nullptr);
        m_mainWnd = nullptr;
    }

    ResourceModule::Free(m_resModule);
    m_resModule = nullptr;
    return false;
}
