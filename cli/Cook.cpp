#include "Cook.h"

#include "ConsoleUi.h"
#include "OpenAudioSource.h"
#include "OutputWavFile.h"
#include "ResultMessage.h"
#include "SoundExport.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr const char* kToolName = "karaphon-cook";

} // namespace

std::string Cook::DefaultOutputName(const std::string& path) {
    return OutputWavFile::ProposedName(path);
}

Cook::Cook(const CookOptions::Settings& settings, HINSTANCE module, ConsoleUi& ui, bool quiet,
           std::FILE* out)
    : m_settings(settings), m_module(module), m_ui(ui), m_quiet(quiet), m_out(out) {}

int Cook::Run(const std::vector<std::string>& inputs, const std::string& output) {
    bool allWritten = true;
    for (const std::string& input : inputs) {
        if (ConsoleUi::Interrupted())
            return kInterruptedStatus;
        const std::string target = output.empty() ? DefaultOutputName(input) : output;
        if (WouldOverwriteInput(target, inputs)) {
            ReportFailure(input, "its output \"" + target +
                                     "\" is one of the input files; it is left alone");
            allWritten = false;
            continue;
        }
        const Result result = CookFile(input, target);
        if (!result) {
            ReportFailure(input, ReasonText(result, m_module));
            allWritten = false;
        } else {
            if (!result.warning.empty())
                ReportFailure(input, "warning: " + result.warning);
            if (!m_quiet) {
                std::fprintf(m_out, "%s -> %s\n", input.c_str(), target.c_str());
                std::fflush(m_out);
            }
        }
    }
    return allWritten ? 0 : 1;
}

Result Cook::CookFile(const std::string& input, const std::string& output) {
    std::unique_ptr<AudioSource> source;
    Result result = OpenAudioSource(input, SourceUse::Export, source, ConsoleUi::Interrupted);
    if (!result)
        return result;
    // As at the start of the player: no bass history from the file before.
    BassHistory history;
    m_ui.BeginExport(std::filesystem::path(input).filename().string());
    result = ExportFile(*source, input, output, Settings(), history, m_ui);
    m_ui.EndExport();
    if (ConsoleUi::Interrupted()) {
        // A cut-short file under the proposed name would pass for the whole song.
        std::remove(output.c_str());
        return Result::Fail(ErrorKind::Interrupted, "\"" + output + "\" removed", output);
    }
    return result;
}

FilterParams Cook::Settings() const {
    FilterParams p = StartupSaveSettings();
    p.nBassOn = m_settings.nBassOn;
    p.nBassWindow = m_settings.nBassWindow;
    p.nLeftPanWeight = m_settings.nLeftPanWeight;
    p.nRightPanWeight = m_settings.nRightPanWeight;
    p.fVolume = m_settings.fVolume;
    p.bVolumeOn = m_settings.bVolumeOn ? TRUE : FALSE;
    p.nMethod = m_settings.nMethod;
    p.nKey = m_settings.nKey;
    return p;
}

// Writing an output over a file that this run reads (or has read) would destroy the
// user's input, e.g. "a.wav a.cooked.wav" or "-o a.wav" given with a.wav's own name.
bool Cook::WouldOverwriteInput(const std::string& output,
                               const std::vector<std::string>& inputs) const {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input == output || std::filesystem::equivalent(input, output, ec))
            return true;
    }
    return false;
}

void Cook::ReportFailure(const std::string& input, const std::string& reason) const {
    m_ui.PrintLine(std::string(kToolName) + ": " + input + ": " + reason);
}
