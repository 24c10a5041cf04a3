/*
 * Takes the program from its command line to the closing of its window. Run stores the arguments,
 * then InitInstance ends early on an installer switch or sets up the Qt interface, loads the
 * resource module and holds the main dialog in a modal loop. The order matters: a failed load is
 * reported through the interface, and the dialog is given the loaded module.
 */
#include "CPlayerApp.h"

#include "CPlayerDlg.h"
#include "QtUi.h"
#include "ResultMessage.h"
#include "UiServices.h"

#include <QApplication>

CPlayerApp::CPlayerApp(std::string moduleName) : m_strModuleName(std::move(moduleName)) {}

CPlayerApp::~CPlayerApp() {
    // Ui() must not keep pointing at the QtUi this object owns once that is destroyed.
    if (m_qtUi)
        SetUi(nullptr);
}

std::string CPlayerApp::JoinArguments(int argc, char** argv) {
    std::string text;
    // Starts at 1 to leave out the program's name: {app, a, b} gives "a b".
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

int CPlayerApp::Run(int argc, char** argv) {
    m_argc = argc;
    m_argv = argv;
    SetCommandLine(JoinArguments(argc, argv));
    InitInstance();
    return 0;
}

void CPlayerApp::StartUserInterface() {
    if (!m_bOwnUserInterface)
        return;
    if (!QApplication::instance()) {
        // QApplication keeps referring to argc and argv while it lives, so they need storage that
        // outlasts this call.
        static int noArgc = 1;
        static char name[] = "karaphon";
        static char* noArgv[] = {name, nullptr};
        m_qtApp = m_argv ? std::make_unique<QApplication>(m_argc, m_argv)
                         : std::make_unique<QApplication>(noArgc, noArgv);
        QApplication::setApplicationName(QStringLiteral("karaphon"));
        QApplication::setDesktopFileName(QStringLiteral("karaphon"));
    }
    m_qtUi = std::make_unique<QtUi>();
    SetUi(m_qtUi.get());
}

BOOL CPlayerApp::InitInstance() {
    // The installer's switches end the program before anything is loaded; only the
    // first ten characters are compared, so "/Uninstall" takes any tail.
    const std::string cut = m_strCmdLine.substr(0, 10);
    if (cut == "/Install" || cut == "/Uninstall")
        return FALSE;

    StartUserInterface();

    m_hResModule = ResourceModule::Load(m_strModuleName);
    if (!m_hResModule) {
        Ui().MessageBox(nullptr, "Corrupted program file!\nPlease download it again.",
                        kProgramCaption, MB_OK | MB_ICONERROR);
        return FALSE;
    }

    {
        // The window goes before the module: Qt may still read resources it names.
        CPlayerDlg dlg;
        dlg.SetResourceModule(m_hResModule);
        m_pMainWnd = &dlg;
        if (m_qtUi)
            m_qtUi->SetMainWindow(dlg.Hwnd());
        if (m_onMainWindow)
            m_onMainWindow(dlg);
        dlg.DoModal();
        if (m_qtUi)
            m_qtUi->SetMainWindow(nullptr);
        m_pMainWnd = nullptr;
    }

    ResourceModule::Free(m_hResModule);
    m_hResModule = nullptr;
    return FALSE;
}
