// The Library window over a database of many songs (karaphon-library-search-bench
// fills one with 200,000): the time from the words being taken to the table drawn
// with its first page, for each query and for each column's sort, median of many runs,
// and the window's memory before and after scrolling through 20,000 rows.
// Usage: QT_QPA_PLATFORM=offscreen karaphon-library-window-bench DB
#include "app/window/LibrarySongModel.h"
#include "app/window/LibraryWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Median and worst of 21 runs of what, each followed by the window's drawing.
void Time(const char* label, const std::function<void()>& what, QWidget& window) {
    std::vector<double> ms;
    for (int run = 0; run < 21; ++run) {
        const auto start = std::chrono::steady_clock::now();
        what();
        window.repaint();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s median %7.2f ms  max %7.2f ms\n", label, ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: karaphon-library-window-bench DB\n");
        return 2;
    }
    QApplication app(argc, argv);
    const long before = RssKb();
    LibraryWindow window(argv[1], nullptr);
    if (!window.IsOpen())
        return 1;
    window.ShowAndSearch();
    QApplication::processEvents();
    std::printf("%lld songs; the window open: %ld MB (the program before it %ld MB)\n",
                static_cast<long long>(window.Database().SongCount()), RssKb() / 1024,
                before / 1024);
    LibrarySongModel& songs = window.Songs();
    const char* const queries[] = {"love",           "l",      "danc queen", "beyonce halo",
                                   "sigur ros hopp", "宇多田", "sc1234",     "queen 42",
                                   "xyzzy"};
    for (const char* q : queries) {
        Time(
            q,
            [&] {
                // Alternating with no words, so each run is a new search.
                songs.SetWords(QString());
                songs.SetWords(QString::fromUtf8(q));
            },
            window);
    }
    songs.SetWords(QString());
    const char* const columns[] = {"sort by artist", "sort by title", "sort by disc",
                                   "sort by duration"};
    for (int c = 0; c < 4; ++c)
        Time(
            columns[c],
            [&] {
                songs.sort(c, Qt::DescendingOrder);
                songs.sort(c, Qt::AscendingOrder);
            },
            window);
    songs.sort(-1, Qt::AscendingOrder);
    const auto start = std::chrono::steady_clock::now();
    QScrollBar* bar = window.Table().verticalScrollBar();
    while (songs.rowCount() < 20000 && songs.canFetchMore({})) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    std::printf(
        "scrolled to row %d in %.0f ms (a page every %.2f ms): %ld MB\n", songs.rowCount(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() /
            (songs.rowCount() / LibrarySongModel::kPageRows),
        RssKb() / 1024);
    return 0;
}
