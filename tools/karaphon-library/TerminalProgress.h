#pragma once
// The scan's progress bar on standard error, drawn only when that is a terminal and at
// most ten times a second: files looked at, songs found, the folder, the time left.
#include "library/LibraryScanner.h"

#include <chrono>
#include <cstdio>

class TerminalProgress {
public:
    explicit TerminalProgress(std::FILE* stream);
    ~TerminalProgress() { Finish(); }
    void Show(const ScanProgress& progress);
    // Clears the bar's line.
    void Finish();

private:
    std::FILE* m_stream;
    bool m_enabled = false;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last;
};
