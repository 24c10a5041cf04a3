#pragma once
// One run of the exporter: every input file processed afresh, as a freshly started
// player's Save command would process it, into the name its Save command proposes
// or the one given; up to a given number of files at once.
#include "cli/CookOptions.h"
#include "engine/FilterSettings.h"
#include "media/Result.h"

#include <cstdio>
#include <string>
#include <vector>

class ConsoleUi;
class ExportMonitor;

class Cook {
public:
    // Exit status after an interrupt (128 + SIGINT, as shells report it).
    static constexpr int kInterruptedStatus = 130;
    // The path with its last three characters replaced by "cooked.wav"; a path of
    // fewer than three characters gives "cooked.wav".
    static std::string DefaultOutputName(const std::string& path);

    // Names of written files go to out unless quiet. jobs: how many files are exported
    // at once.
    Cook(const CookOptions::Settings& settings, ConsoleUi& ui, bool quiet, std::FILE* out = stdout,
         int jobs = 1);

    // Cooks every input, to output when it is given (a single input), else to the
    // default names. Returns the exit status: 0 when every file was written and
    // listed, 1 when any was not (the others are still done; each failure is one line
    // "karaphon-cook: INPUT: reason"), CookOptions::kUsageStatus when two inputs would
    // be written to one output (nothing is written then), kInterruptedStatus after an
    // interrupt (the files being written are removed and the rest are not started).
    // Lyrics and graphics files are no songs: one whose song is among the inputs is
    // passed over with a note, any other is refused; neither counts in the collision
    // check, nor does any other name that is no song.
    // The listing "INPUT -> OUTPUT" keeps the order of the inputs, whichever file
    // is finished first.
    int Run(const std::vector<std::string>& inputs, const std::string& output);
    // One file, on the calling thread, with its own engine and bass history.
    Result CookFile(const std::string& input, const std::string& output, ExportMonitor& monitor);
    // The settings the export filters with.
    FilterParams Settings() const;

private:
    struct Job;
    class Jobs;

    bool RefuseCollisions(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& targets) const;
    bool WouldOverwriteInput(const std::string& output,
                             const std::vector<std::string>& inputs) const;
    void ReportFailure(const std::string& input, const std::string& reason) const;
    bool List(const Job& job);

    CookOptions::Settings m_settings;
    ConsoleUi& m_ui;
    bool m_quiet;
    std::FILE* m_out;
    int m_jobs;
    bool m_listingFailed = false;
};
