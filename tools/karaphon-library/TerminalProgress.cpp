/*
 * Redraws a single terminal line with a bar, counts and an estimate of the time left. Show does
 * nothing when the stream is no terminal, and Finish, also run by the destructor, wipes the line
 * if one was drawn.
 */
#include "tools/karaphon-library/TerminalProgress.h"

#include <string>
#include <unistd.h>

TerminalProgress::TerminalProgress(std::FILE* stream)
    : m_stream(stream), m_enabled(isatty(fileno(stream)) != 0),
      m_start(std::chrono::steady_clock::now()), m_last(m_start) {}

void TerminalProgress::Show(const ScanProgress& p) {
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The final state, with all files done, is drawn even within the 100 ms.
    if (m_drawn && now - m_last < std::chrono::milliseconds(100) && p.filesDone < p.filesTotal)
        return;
    m_last = now;
    constexpr int kWidth = 24;
    const double done = p.filesTotal > 0 ? double(p.filesDone) / double(p.filesTotal) : 0.0;
    const int filled = static_cast<int>(done * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    std::string left = "";
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Too early an estimate would jump about. A quarter done after 10 s gives 10 / 0.25 - 10, so
    // 30 s left.
    if (done > 0.02 && elapsed > 0.5) {
        const int seconds = static_cast<int>(elapsed / done - elapsed);
        left = ", " + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
               std::to_string(seconds % 60) + " left";
    }
    std::string folder = p.folder;
    // Three dots and the last 27 bytes make 30, keeping the path's more telling end.
    if (folder.size() > 30)
        folder = "..." + folder.substr(folder.size() - 27);
    std::fprintf(m_stream, "\r\033[K[%s] %lld/%lld files, %lld songs%s  %s", bar.c_str(),
                 static_cast<long long>(p.filesDone), static_cast<long long>(p.filesTotal),
                 static_cast<long long>(p.songs), left.c_str(), folder.c_str());
    std::fflush(m_stream);
    m_drawn = true;
}

void TerminalProgress::Finish() {
    if (m_drawn) {
        std::fprintf(m_stream, "\r\033[K");
        std::fflush(m_stream);
        m_drawn = false;
    }
}
