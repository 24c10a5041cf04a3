#pragma once
// The user-interface services of the command-line exporter. Message boxes become
// "caption: text" lines on stderr, and so does the MP3 open's call for its help page
// (UM_DECODER_HELP to the main window); the export's progress posts and its finish
// timer, addressed to ProgressWindow(), drive a progress bar on stderr when that is a
// terminal, and record that the export has ended.
#include "UiServices.h"

#include <atomic>
#include <cstdio>
#include <string>

class ConsoleUi final : public UiServices {
public:
    // showProgress: draw the bar (the caller decides, e.g. stderr is a terminal).
    explicit ConsoleUi(bool showProgress, std::FILE* err = stderr);

    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    int AppMessageBox(const std::string& text) override;
    BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetTimer(HWND window, UINT id, UINT milliseconds) override;
    void PumpMessages() override;
    HWND MainWindow() override { return nullptr; }

    // The handle the export's engine reports to.
    HWND ProgressWindow() { return this; }
    // Starts the report of one file's export: no progress yet, not finished. While
    // it runs, an interrupt (Ctrl-C) clears run, which ends the export's loop.
    void BeginExport(const std::string& label, std::atomic<BOOL>* run = nullptr);
    // Removes the bar from the terminal line.
    void EndExport();
    bool ExportFinished() const { return m_finished; }
    int Percent() const { return m_percent; }

    // SIGINT and SIGTERM only mark the run as interrupted, so that the export in
    // progress can end and its unfinished output be removed.
    static void CatchInterrupts();
    static bool Interrupted();
    static void Interrupt(); // what the signal does, for tests

private:
    void DrawBar();
    void ClearBar();

    bool m_showProgress;
    std::FILE* m_err;
    std::string m_label;
    int m_percent = 0;
    int m_drawnPercent = -1;
    bool m_barShown = false;
    bool m_finished = false;
    std::atomic<BOOL>* m_run = nullptr;
};
