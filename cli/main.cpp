// karaphon-cook: the player's export for many files, from the command line.
#include "cli/ConsoleUi.h"
#include "cli/Cook.h"
#include "cli/CookOptions.h"

#include <cstdio>
#include <unistd.h>

// Help and version go to stdout and give status 0; a usage error goes through the ui and gives
// kUsageStatus.
int main(int argc, char** argv) {
    const CookOptions options = CookOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    // Quiet mode, or a stderr that is no terminal, passes false.
    ConsoleUi ui(!options.Quiet() && ::isatty(STDERR_FILENO));

    int status = 0;
    switch (options.GetAction()) {
    case CookOptions::Action::Help:
        std::fputs(CookOptions::UsageText().c_str(), stdout);
        break;
    case CookOptions::Action::Version:
        std::fputs(CookOptions::VersionText().c_str(), stdout);
        break;
    case CookOptions::Action::Error:
        ui.PrintLine("karaphon-cook: " + options.ErrorText() + "\nTry 'karaphon-cook --help'.");
        status = CookOptions::kUsageStatus;
        break;
    case CookOptions::Action::Run: {
        // Comes before any cooking, so an interrupt is noticed from the first file on.
        ConsoleUi::CatchInterrupts();
        Cook cook(options.GetSettings(), ui, options.Quiet(), stdout, options.Jobs());
        status = cook.Run(options.Inputs(), options.Output());
        // An interrupt outranks whatever status Run returned.
        if (ConsoleUi::Interrupted())
            status = Cook::kInterruptedStatus;
        break;
    }
    }
    return status;
}
