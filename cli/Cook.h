#pragma once
// One run of the exporter: every input file processed by an engine of its own, as a
// freshly started player would process it, into the name its Save command proposes
// or the one given.
#include "CookOptions.h"
#include "ResourceModule.h"

#include <cstdio>
#include <string>
#include <vector>

class CPlayFileThread;
class ConsoleUi;

class Cook {
public:
    // The input kinds, told apart as the player does: by the last three characters
    // of the path, in any case.
    enum class SourceKind { Wav, Mp3, Unsupported };

    static SourceKind KindOf(const std::string& path);
    // Exit status after an interrupt (128 + SIGINT, as shells report it).
    static constexpr int kInterruptedStatus = 130;
    // The path with its last three characters replaced by "cooked.wav"; a path of
    // fewer than three characters gives "cooked.wav".
    static std::string DefaultOutputName(const std::string& path);

    // Names of written files go to out unless quiet.
    Cook(const CookOptions::Settings& settings, HINSTANCE module, ConsoleUi& ui, bool quiet,
         std::FILE* out = stdout);

    // Cooks every input, to output when it is given (a single input), else to the
    // default names. Returns the exit status: 0 when every file was written, 1 when
    // any was not (the others are still done), kInterruptedStatus after Ctrl-C (the
    // file being written is removed and the rest are not started).
    int Run(const std::vector<std::string>& inputs, const std::string& output);
    // One file; false when its output was not written. The user has been told why.
    bool CookFile(const std::string& input, const std::string& output);
    // The settings into a fresh export engine, as the Save command copies them.
    void ApplySettings(CPlayFileThread& engine) const;

private:
    bool WouldOverwriteInput(const std::string& output,
                             const std::vector<std::string>& inputs) const;
    void ReportFailure(const std::string& input) const;

    CookOptions::Settings m_settings;
    HINSTANCE m_module;
    ConsoleUi& m_ui;
    bool m_quiet;
    std::FILE* m_out;
};
