#pragma once
// The exporter's console: whole lines on stderr, one progress bar for the whole run
// (when stderr is a terminal), and the signals that end a run.
//
// Only one thread (the run's own) uses an object of this class; the exports report
// their progress elsewhere and the run draws it here.
#include <cstdio>
#include <string>

class ConsoleUi {
public:
    // Where a run stands, as the bar shows it.
    struct RunProgress {
        int done = 0;          // files finished, written or not
        int total = 0;         // files of the run
        int percent = 0;       // of the whole run, 0 to 100
        double elapsed = 0;    // seconds since the run began
        double remaining = -1; // seconds, estimated; negative while unknown
        std::string label;     // the file being written (the newest when several are)
    };

    // showProgress: draw the bar (the caller decides, e.g. stderr is a terminal).
    // columns: the width to fit the bar into; 0 asks the terminal every time.
    explicit ConsoleUi(bool showProgress, std::FILE* err = stderr, int columns = 0);

    // One line on stderr, after the bar has been wiped; the bar comes back with the
    // next ShowProgress.
    void PrintLine(const std::string& line);
    // Draws the bar when what it shows has changed.
    void ShowProgress(const RunProgress& progress);
    // Removes the bar from the terminal line.
    void ClearBar();

    // The bar's text for a line of the given width (at most columns - 1 characters,
    // so that the terminal never wraps it).
    static std::string BarText(const RunProgress& progress, int columns);

    // SIGINT, SIGTERM and SIGHUP only mark the run as interrupted, so that the exports
    // in progress end and their unfinished outputs are removed. SIGPIPE is ignored: a
    // closed stdout shows in the exit status, it does not stop the exports.
    static void CatchInterrupts();
    static bool Interrupted();
    static void Interrupt();      // what the signal does, for tests
    static void ClearInterrupt(); // for tests that go on after one

private:
    int Columns() const;

    bool m_showProgress;
    std::FILE* m_err;
    int m_columns;
    std::string m_drawn; // the text on the line now; empty when no bar is shown
};
