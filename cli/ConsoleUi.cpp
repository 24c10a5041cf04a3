#include "ConsoleUi.h"

#include "EngineMessages.h"

#include <csignal>

namespace {

constexpr int kBarWidth = 30;

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

} // namespace

ConsoleUi::ConsoleUi(bool showProgress, std::FILE* err)
    : m_showProgress(showProgress), m_err(err) {}

int ConsoleUi::MessageBox(HWND, const std::string& text, const std::string& caption, UINT) {
    ClearBar();
    std::fprintf(m_err, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(m_err);
    return IDOK;
}

int ConsoleUi::AppMessageBox(const std::string& text) {
    return MessageBox(nullptr, text, ApplicationName(), MB_OK | MB_ICONEXCLAMATION);
}

BOOL ConsoleUi::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (window == MainWindow() && message == UM_DECODER_HELP && wParam == 0) {
        // The player shows its help page on MP3 support here; on a console the
        // reason has to be said, or the file would fail without one.
        MessageBox(nullptr, "the MP3 decoder cannot decode this file's stream", ApplicationName(),
                   MB_OK | MB_ICONERROR);
        return TRUE;
    }
    if (window != ProgressWindow() || message != UM_EXPORT_PROGRESS)
        return FALSE;
    m_percent = int(wParam > 100 ? 100 : wParam);
    return TRUE;
}

void ConsoleUi::SetTimer(HWND window, UINT id, UINT) {
    if (window == ProgressWindow() && id == IDT_EXPORT_FINISH)
        m_finished = true;
}

// The posts are handled as they arrive; all that waits is the drawing, and an
// interrupt, which stops the export's loop as the Cancel button would.
void ConsoleUi::PumpMessages() {
    if (g_interrupted && m_run)
        *m_run = FALSE;
    if (m_showProgress && m_percent != m_drawnPercent)
        DrawBar();
}

void ConsoleUi::CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool ConsoleUi::Interrupted() {
    return g_interrupted != 0;
}

void ConsoleUi::Interrupt() {
    g_interrupted = 1;
}

void ConsoleUi::BeginExport(const std::string& label, std::atomic<BOOL>* run) {
    m_run = run;
    m_label = label;
    m_percent = 0;
    m_drawnPercent = -1;
    m_finished = false;
    if (m_showProgress)
        DrawBar();
}

void ConsoleUi::EndExport() {
    m_run = nullptr;
    ClearBar();
}

void ConsoleUi::DrawBar() {
    const int filled = m_percent * kBarWidth / 100;
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kBarWidth - filled), '.');
    std::fprintf(m_err, "\r[%s] %3d%% %s", bar.c_str(), m_percent, m_label.c_str());
    std::fflush(m_err);
    m_drawnPercent = m_percent;
    m_barShown = true;
}

void ConsoleUi::ClearBar() {
    if (!m_barShown)
        return;
    // Carriage return, then erase to the end of the line.
    std::fprintf(m_err, "\r\033[K");
    std::fflush(m_err);
    m_barShown = false;
    m_drawnPercent = -1;
}
