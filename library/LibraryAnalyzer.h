#pragma once
// Measures the loudness of the library's songs that have none yet and writes it into
// the database as each is measured, so that a cancelled or killed run keeps what it
// measured and the next one takes up the rest. The work runs on all cores at the
// lowest priority; the database is written from one thread at a time.
#include "library/LibraryDatabase.h"
#include "library/LibraryResult.h"

#include <cstdint>
#include <functional>
#include <vector>

struct AnalyzeProgress {
    std::int64_t done = 0;
    std::int64_t total = 0;
};

struct AnalyzeReport {
    std::int64_t measured = 0; // songs with a loudness now
    std::int64_t silent = 0;   // too quiet or too short to have one
    std::vector<SkippedFile> failed;
    bool cancelled = false;
};

class LibraryAnalyzer {
public:
    using Progress = std::function<void(const AnalyzeProgress&)>;
    using Cancelled = std::function<bool()>;

    explicit LibraryAnalyzer(LibraryDatabase& db) : m_db(db) {}

    // Measures every song without a loudness. cancelled is asked from the workers and
    // must be safe from any thread; progress is called from them, one at a time. A
    // cancelled run returns Cancelled.
    LibraryResult Analyze(AnalyzeReport& report, const Progress& progress = {},
                          const Cancelled& cancelled = {}, unsigned workers = 0);

private:
    LibraryDatabase& m_db;
};
