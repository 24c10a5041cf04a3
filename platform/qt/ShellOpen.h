#pragma once
// Opening a document or web address the way the desktop does: the default handler
// for the address first, then the application registered for web pages, started as a
// program with an argument list (never through a shell, so no address can add a
// command of its own).
#include "platform/WinTypes.h"

#include <string>
#include <vector>

constexpr int SW_SHOW = 5;

// Results of an open: above 32 is success, anything else one of these codes.
constexpr int SE_ERR_OUTOFRESOURCES = 0;
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int kOpenSucceeded = 33;

class ShellServices {
public:
    virtual ~ShellServices() = default;
    // Opens address with the desktop's default handler for it.
    virtual int OpenDocument(const std::string& address) = 0;
    // The command line of the application registered for web pages (the Exec line of
    // the desktop entry that is the default for text/html). False when there is none.
    virtual bool HtmlOpenCommand(std::string& command) = 0;
    // Starts program with args and does not wait for it.
    virtual int Run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The services in use: the desktop's, until tests install their own.
ShellServices& Shell();
// Installs services (nullptr restores the desktop's).
void SetShell(ShellServices* services);

// Cuts a registered command before its placeholder for the document: first looks for
// a placeholder in quotation marks ("%1", "%u", ...) and cuts at that opening quote;
// else looks for a bare placeholder and cuts at its percent sign; else keeps all.
// Placeholders are %1 and the desktop entries' %u %U %f %F; "%%" is a literal percent.
std::string CutAtPlaceholder(const std::string& command);

// Splits a desktop entry's command line into program and arguments by its quoting
// rules, dropping the remaining field codes and turning "%%" into '%'. False when a
// quotation is not closed or no program is left.
bool SplitDesktopCommand(const std::string& command, std::vector<std::string>& argv);

// The desktop entry file of the default application for mimeType, as the desktop's
// mimeapps.list files name it; "" when none names an installed one.
std::string DefaultDesktopEntry(const std::string& mimeType);

// The Exec value of the [Desktop Entry] group of a desktop file, with the file's
// escapes undone; "" when it has none.
std::string ReadDesktopExec(const std::string& desktopFile);
