#pragma once
// The exporter's console: failure lines and a progress bar on stderr (when it is a
// terminal), and the interrupt that ends an export as the player's Cancel does.
#include "EngineNotifications.h"

#include <cstdio>
#include <string>

class ConsoleUi final : public ExportMonitor {
public:
    // showProgress: draw the bar (the caller decides, e.g. stderr is a terminal).
    explicit ConsoleUi(bool showProgress, std::FILE* err = stderr);

    // One line on stderr, after the bar has been wiped.
    void PrintLine(const std::string& line);

    // Starts the report of one file's export: no progress yet.
    void BeginExport(const std::string& label);
    // Removes the bar from the terminal line.
    void EndExport();
    int Percent() const { return m_percent; }

    void OnExportProgress(int percent) override;
    // An interrupt (Ctrl-C) ends the export in progress.
    bool ExportCancelled() override { return Interrupted(); }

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
};
