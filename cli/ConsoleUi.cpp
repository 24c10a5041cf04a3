#include "cli/ConsoleUi.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;
constexpr int kShortestName = 12; // columns; a name cut shorter tells nothing
constexpr int kDefaultColumns = 80;

// Set by the signal handler, read by every export's thread: only a lock-free atomic
// is both safe in a handler and defined across threads.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true, std::memory_order_relaxed);
}

// Columns that text takes on a terminal: one per character of its UTF-8.
int Width(const std::string& text) {
    int n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte "é" adds
    // 1.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The end of text in at most columns columns, "..." in front of what is left out.
std::string TailOf(const std::string& text, int columns) {
    if (Width(text) <= columns)
        return text;
    if (columns <= 3)
        return std::string();
    std::size_t at = text.size();
    // Steps back byte by byte and counts a character only at its first byte, so the cut never
    // splits one. "abcdefghij" in 8 columns keeps 5 characters: "...fghij".
    for (int kept = 0; at > 0 && kept < columns - 3;) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            ++kept;
    }
    return "..." + text.substr(at);
}

std::string Clock(double seconds) {
    if (seconds < 0)
        return "-:--";
    // Rounded before it is split, so 59.6 gives "1:00" and not "0:60".
    const long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string Bar(int percent, int width) {
    // percent must lie in 0 to 100: beyond it one of the two lengths turns negative and wraps to a
    // huge size_t.
    const int filled = percent * width / 100;
    return "[" + std::string(std::size_t(filled), '#') +
           std::string(std::size_t(width - filled), '.') + "] ";
}

} // namespace

ConsoleUi::ConsoleUi(bool showProgress, std::FILE* err, int columns)
    : m_showProgress(showProgress), m_err(err), m_columns(columns) {}

void ConsoleUi::PrintLine(const std::string& line) {
    ClearBar();
    std::fprintf(m_err, "%s\n", line.c_str());
    std::fflush(m_err);
}

int ConsoleUi::Columns() const {
    if (m_columns > 0)
        return m_columns;
    winsize size{};
    if (::ioctl(fileno(m_err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* env = std::getenv("COLUMNS"); env && std::atoi(env) > 0)
        return std::atoi(env);
    return kDefaultColumns;
}

std::string ConsoleUi::BarText(const RunProgress& p, int columns) {
    const int room = columns - 1;
    char count[64];
    std::snprintf(count, sizeof count, "%3d%% %d/%d", p.percent, p.done, p.total);
    const std::string times = "  " + Clock(p.elapsed) + " elapsed, " + Clock(p.remaining) + " left";
    const std::string shortTimes = "  " + Clock(p.elapsed) + "/" + Clock(p.remaining);
    // Narrower and narrower forms; the name, cut from the front, is kept as long as it
    // can be, then the line does without it.
    const std::string forms[] = {
        Bar(p.percent, kBarWidth) + count + times,
        Bar(p.percent, 20) + count + times,
        Bar(p.percent, 20) + count + shortTimes,
        Bar(p.percent, 10) + count + shortTimes,
        Bar(p.percent, 10) + count,
        count,
    };
    if (!p.label.empty())
        for (const std::string& form : forms) {
            // The 2 is the gap before the name. With 80 columns and a 67-column form, 10 are left:
            // a 9-column name fits whole, a 20-column one needs 12 and moves on to the form with
            // the shorter bar, which leaves it 20.
            const int left = room - Width(form) - 2;
            if (left >= std::min(kShortestName, Width(p.label)))
                return form + "  " + TailOf(p.label, left);
        }
    for (const std::string& form : forms)
        if (Width(form) <= room)
            return form;
    return TailOf(count, room > 0 ? room : 0);
}

void ConsoleUi::ShowProgress(const RunProgress& progress) {
    if (!m_showProgress)
        return;
    const std::string text = BarText(progress, Columns());
    if (text == m_drawn)
        return;
    // Back to the start of the line and erase it, then the new text.
    std::fprintf(m_err, "\r\033[K%s", text.c_str());
    std::fflush(m_err);
    m_drawn = text;
}

void ConsoleUi::ClearBar() {
    if (m_drawn.empty())
        return;
    std::fprintf(m_err, "\r\033[K");
    std::fflush(m_err);
    m_drawn.clear();
}

void ConsoleUi::CatchInterrupts() {
    // Zeroed flags mean no SA_RESTART, so a blocking system call can return early with EINTR.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool ConsoleUi::Interrupted() {
    return g_interrupted.load(std::memory_order_relaxed);
}

void ConsoleUi::Interrupt() {
    g_interrupted.store(true, std::memory_order_relaxed);
}

void ConsoleUi::ClearInterrupt() {
    g_interrupted.store(false, std::memory_order_relaxed);
}
