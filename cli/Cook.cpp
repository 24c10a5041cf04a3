#include "Cook.h"

#include "OutputWavFile.h"

#include "BassRing.h"
#include "CPlayFileThread.h"
#include "ConsoleUi.h"
#include "EngineMessages.h"
#include "UiServices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr const char* kToolCaption = "karaphon-cook";

std::string LastThreeLower(const std::string& path) {
    std::string tail = path.size() < 3 ? path : path.substr(path.size() - 3);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return tail;
}

bool OpenSource(CPlayFileThread& engine, Cook::SourceKind kind, const std::string& path) {
    switch (kind) {
    case Cook::SourceKind::Wav:
        return engine.OpenWavForExport(path);
    case Cook::SourceKind::Mp3:
        return engine.OpenMp3Source(path);
    case Cook::SourceKind::Unsupported:
        break;
    }
    return false;
}

bool RunExport(CPlayFileThread& engine, Cook::SourceKind kind) {
    switch (kind) {
    case Cook::SourceKind::Wav:
        return engine.ExportWav(); // closes the source itself
    case Cook::SourceKind::Mp3: {
        // The MP3 export leaves its source open for its owner to close.
        const bool written = engine.ExportMp3();
        engine.CloseMp3Source();
        return written;
    }
    case Cook::SourceKind::Unsupported:
        break;
    }
    return false;
}

} // namespace

Cook::SourceKind Cook::KindOf(const std::string& path) {
    const std::string tail = LastThreeLower(path);
    if (tail == "wav")
        return SourceKind::Wav;
    if (tail == "mp3")
        return SourceKind::Mp3;
    return SourceKind::Unsupported;
}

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
        bool written = false;
        if (WouldOverwriteInput(target, inputs)) {
            Ui().MessageBox(nullptr,
                            "\"" + target + "\", the output of \"" + input +
                                "\", is one of the input files; it is left alone",
                            kToolCaption, MB_OK | MB_ICONERROR);
        } else {
            written = CookFile(input, target);
        }
        if (!written) {
            ReportFailure(input);
            allWritten = false;
        } else if (!m_quiet) {
            std::fprintf(m_out, "%s -> %s\n", input.c_str(), target.c_str());
            std::fflush(m_out);
        }
    }
    return allWritten ? 0 : 1;
}

bool Cook::CookFile(const std::string& input, const std::string& output) {
    const SourceKind kind = KindOf(input);
    if (kind == SourceKind::Unsupported) {
        Ui().MessageBox(Ui().MainWindow(), "Unsupported file format!", kProgramCaption,
                        MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // As at the start of the player: no bass history from the file before.
    ClearBassRing();
    auto engine = std::make_unique<CPlayFileThread>();
    engine->SetResourceModule(m_module);
    if (!OpenSource(*engine, kind, input))
        return false;
    if (!engine->CreateOutputFile(output))
        return false; // the engine closes the source as it goes
    ApplySettings(*engine);
    engine->m_bExportRun = TRUE;
    engine->m_hProgressWnd = m_ui.ProgressWindow();
    m_ui.BeginExport(std::filesystem::path(input).filename().string(), &engine->m_bExportRun);
    const bool written = RunExport(*engine, kind);
    m_ui.EndExport();
    if (ConsoleUi::Interrupted()) {
        // A cut-short file under the proposed name would pass for the whole song.
        std::remove(output.c_str());
        Ui().MessageBox(nullptr, "interrupted; \"" + output + "\" removed", kToolCaption,
                        MB_OK | MB_ICONERROR);
        return false;
    }
    return written && m_ui.ExportFinished();
}

void Cook::ApplySettings(CPlayFileThread& engine) const {
    engine.SetBassOn(m_settings.nBassOn);
    engine.SetBassWindow(m_settings.nBassWindow);
    engine.SetLeftPanWeight(m_settings.nLeftPanWeight);
    engine.SetRightPanWeight(m_settings.nRightPanWeight);
    engine.SetLeftCancelGain(1.0f);
    engine.SetRightCancelGain(1.0f);
    engine.m_settings.fVolume = m_settings.fVolume;
    engine.m_settings.bVolumeOn = m_settings.bVolumeOn ? TRUE : FALSE;
    engine.m_settings.bCancelOn = TRUE;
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

void Cook::ReportFailure(const std::string& input) const {
    Ui().MessageBox(nullptr, "could not export \"" + input + "\"", kToolCaption,
                    MB_OK | MB_ICONERROR);
}
