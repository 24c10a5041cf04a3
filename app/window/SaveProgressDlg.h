#pragma once
// The save command's progress dialog: it opens the loaded file again as a source,
// writes the processed sound to the chosen file from the start timer's first tick,
// and closes half a second after the output has been closed. The export runs on
// this thread; its progress reports let the dialog's events (Cancel) run.
#include "engine/BassHistory.h"
#include "engine/EngineNotifications.h"
#include "engine/FilterSettings.h"
#include "engine/SoundExport.h"
#include "media/AudioSource.h"
#include "media/Result.h"
#include "platform/qt/ResourceModule.h"

#include <QDialog>

#include <memory>
#include <string>

class QProgressBar;
class QPushButton;

constexpr unsigned IDT_EXPORT_START = 1;
constexpr unsigned IDT_EXPORT_FINISH = 2;
constexpr unsigned EXPORT_FINISH_MS = 500;

class SaveProgressDlg : public QDialog, private ExportMonitor {
public:
    // The export filters with history: the player's own, shared with its engine.
    explicit SaveProgressDlg(BassHistory& history, QWidget* parent = nullptr);
    ~SaveProgressDlg() override;

    void SetResourceModule(ResourceModule* module) { m_resModule = module; }
    // Opens the file to be saved, as its name says (WAV or MP3).
    Result OpenSource(const std::string& path);
    // Creates the output; refused when it cannot be created or is the source itself.
    Result CreateOutput(const std::string& path);
    // The settings the export filters with.
    void SetSettings(const FilterParams& settings) { m_settings = settings; }
    const FilterParams& Settings() const { return m_settings; }
    int DoModal();

    // For tests.
    int Progress() const;
    const AudioSource* Source() const { return m_source.get(); }
    // What the bar shows (the percentage done).
    QString ProgressText() const;
    // What the export's run gave (Ok until it has run).
    const Result& ExportResult() const { return m_result; }

    void reject() override; // Cancel and Esc

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool OnInitDialog();
    void OnTimer(unsigned id);
    void OnCancel();

    void FitCaption();
    void OnExportProgress(int percent) override;
    bool ExportCancelled() override { return !m_exportRun; }

    ResourceModule* m_resModule = nullptr;
    BassHistory& m_bassHistory;
    std::unique_ptr<AudioSource> m_source;
    std::string m_sourcePath;
    SoundExport m_export;
    FilterParams m_settings;
    Result m_result;
    bool m_exportRun = false;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnCancel = nullptr;
    bool m_finished = false;
};
