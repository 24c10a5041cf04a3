#pragma once
// One run of the exporter: every input file processed afresh, as a freshly started
// player's Save command would process it, into the name its Save command proposes
// or the one given.
#include "CookOptions.h"
#include "FilterSettings.h"
#include "ResourceModule.h"
#include "Result.h"

#include <cstdio>
#include <string>
#include <vector>

class ConsoleUi;

class Cook {
public:
    // Exit status after an interrupt (128 + SIGINT, as shells report it).
    static constexpr int kInterruptedStatus = 130;
    // The path with its last three characters replaced by "cooked.wav"; a path of
    // fewer than three characters gives "cooked.wav".
    static std::string DefaultOutputName(const std::string& path);

    // Names of written files go to out unless quiet; the skin module gives the texts
    // of the failure lines.
    Cook(const CookOptions::Settings& settings, HINSTANCE module, ConsoleUi& ui, bool quiet,
         std::FILE* out = stdout);

    // Cooks every input, to output when it is given (a single input), else to the
    // default names. Returns the exit status: 0 when every file was written, 1 when
    // any was not (the others are still done; each failure is one line
    // "karaphon-cook: INPUT: reason"), kInterruptedStatus after Ctrl-C (the file
    // being written is removed and the rest are not started).
    int Run(const std::vector<std::string>& inputs, const std::string& output);
    // One file: what became of it.
    Result CookFile(const std::string& input, const std::string& output);
    // The settings the export filters with.
    FilterParams Settings() const;

private:
    bool WouldOverwriteInput(const std::string& output,
                             const std::vector<std::string>& inputs) const;
    void ReportFailure(const std::string& input, const std::string& reason) const;

    CookOptions::Settings m_settings;
    HINSTANCE m_module;
    ConsoleUi& m_ui;
    bool m_quiet;
    std::FILE* m_out;
};
