// karaphon-cook: the player's export for many files, from the command line.
#include "ConsoleUi.h"
#include "Cook.h"
#include "CookOptions.h"
#include "ResourceModule.h"
#include "UiServices.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    const CookOptions options = CookOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    ConsoleUi ui(!options.Quiet() && ::isatty(STDERR_FILENO));
    SetUi(&ui);

    int status = 0;
    switch (options.GetAction()) {
    case CookOptions::Action::Help:
        std::fputs(CookOptions::UsageText().c_str(), stdout);
        break;
    case CookOptions::Action::Version:
        std::fputs(CookOptions::VersionText().c_str(), stdout);
        break;
    case CookOptions::Action::Error:
        ui.MessageBox(nullptr, options.ErrorText() + "\nTry 'karaphon-cook --help'.",
                      "karaphon-cook", MB_OK | MB_ICONERROR);
        status = CookOptions::kUsageStatus;
        break;
    case CookOptions::Action::Run: {
        // Every message of the engine is a string of the skin module.
        HINSTANCE module = ResourceModule::Load();
        if (!module) {
            ui.MessageBox(nullptr,
                          "cannot find the skin module karaphon.rcc (looked beside the "
                          "program and in the installed data directory)",
                          "karaphon-cook", MB_OK | MB_ICONERROR);
            status = 1;
            break;
        }
        ConsoleUi::CatchInterrupts();
        Cook cook(options.GetSettings(), module, ui, options.Quiet());
        status = cook.Run(options.Inputs(), options.Output());
        if (ConsoleUi::Interrupted())
            status = Cook::kInterruptedStatus;
        ResourceModule::Free(module);
        break;
    }
    }
    SetUi(nullptr);
    return status;
}
