#include "ConsoleUi.h"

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

void ConsoleUi::PrintLine(const std::string& line) {
    ClearBar();
    std::fprintf(m_err, "%s\n", line.c_str());
    std::fflush(m_err);
}

void ConsoleUi::OnExportProgress(int percent) {
    m_percent = percent > 100 ? 100 : percent;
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

void ConsoleUi::BeginExport(const std::string& label) {
    m_label = label;
    m_percent = 0;
    m_drawnPercent = -1;
    if (m_showProgress)
        DrawBar();
}

void ConsoleUi::EndExport() {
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
