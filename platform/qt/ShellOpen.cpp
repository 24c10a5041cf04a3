/*
 * Finds, reads and takes apart the command registered for a document type, and starts programs or
 * opens addresses through a replaceable service object. For web pages the path runs from the
 * mimeapps.list files to a desktop id, from the id to an installed entry file, and from there to
 * its Exec value. That value still carries its quoting and field codes, which CutAtPlaceholder and
 * SplitDesktopCommand deal with. Failures come back as codes, empty strings or false.
 */
#include "platform/qt/ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

// Codes outside this set, such as %i or %c, are no place to cut; SplitDesktopCommand drops them
// later.
bool IsPlaceholderCode(char c) {
    return c == '1' || c == 'u' || c == 'U' || c == 'f' || c == 'F';
}

// Positions of the placeholders of s (the index of each '%'), skipping "%%".
std::vector<std::size_t> Placeholders(const std::string& s) {
    std::vector<std::size_t> at;
    // Testing i + 1 keeps a lone percent sign at the end from counting, and an empty string from
    // wrapping below zero.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '%')
            continue;
        if (s[i + 1] == '%') {
            // Stepping over both signs keeps the u of "%%u" from being taken for a code.
            ++i;
            continue;
        }
        if (IsPlaceholderCode(s[i + 1]))
            at.push_back(i);
    }
    return at;
}

// This is the file's own layer of escapes, undone before the quoting rules apply: four backslashes
// in a quoted argument become two here and one in SplitDesktopCommand. An unknown escape gives the
// character itself, and a backslash at the very end stays.
std::string UndoDesktopEscapes(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The desktop entry file for a desktop file id: "a-b.desktop" may also live as
// a/b.desktop under an applications directory.
QString FindDesktopFile(const QString& id) {
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    // Each try starts from the original id and replaces one dash: "a-b-c.desktop" is sought as
    // a/b-c.desktop, then as a-b/c.desktop. The loop ends at the first hit or when no dash is
    // left.
    for (qsizetype dash = id.indexOf('-'); path.isEmpty() && dash > 0;
         dash = id.indexOf('-', dash + 1)) {
        QString nested = id;
        nested[dash] = '/';
        path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, nested);
    }
    return path;
}

// The desktop ids that a mimeapps.list file names as the default for mimeType.
QStringList DefaultsIn(const QString& listFile, const QString& mimeType) {
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inDefaults = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            // Any other group header switches matching off again, so associations listed elsewhere
            // in the file are not taken for defaults.
            inDefaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // The first line for the type wins. Its value may name several ids in order of preference,
        // as in "a.desktop;b.desktop;", where the closing semicolon adds no empty id.
        if (inDefaults && eq > 0 && line.left(eq).trimmed() == mimeType)
            return line.mid(eq + 1).split(';', Qt::SkipEmptyParts);
    }
    return {};
}

class DesktopShell final : public ShellServices {
public:
    int OpenDocument(const std::string& address) override {
        const QUrl url = QUrl::fromUserInput(QString::fromStdString(address));
        if (address.empty() || !url.isValid())
            return SE_ERR_FNF;
        return QDesktopServices::openUrl(url) ? kOpenSucceeded : SE_ERR_NOASSOC;
    }

    bool HtmlOpenCommand(std::string& command) override {
        const std::string file = DefaultDesktopEntry("text/html");
        if (file.empty())
            return false;
        command = ReadDesktopExec(file);
        return !command.empty();
    }

    int Run(const std::string& program, const std::vector<std::string>& args) override {
        const QString name = QString::fromStdString(program);
        QString path = name;
        if (name.contains('/')) {
            const QFileInfo info(name);
            // A missing file in an existing directory and a missing directory get different codes.
            if (!info.exists())
                return info.dir().exists() ? SE_ERR_FNF : SE_ERR_PNF;
            // Directories usually carry the execute permission too, so they need a test of their
            // own.
            if (!info.isExecutable() || info.isDir())
                return SE_ERR_ACCESSDENIED;
        } else {
            // A bare name is looked up in the executable search path, so the program started is
            // the one found here.
            path = QStandardPaths::findExecutable(name);
            if (path.isEmpty())
                return SE_ERR_FNF;
        }
        QStringList list;
        for (const std::string& a : args)
            list << QString::fromStdString(a);
        return QProcess::startDetached(path, list) ? kOpenSucceeded : SE_ERR_OUTOFRESOURCES;
    }
};

DesktopShell g_desktopShell;
ShellServices* g_shell = &g_desktopShell;

} // namespace

std::string DefaultDesktopEntry(const std::string& mimeType) {
    // The lists in the order the desktop consults them: the user's configuration,
    // the system's, then those beside the installed applications; in each directory
    // the current desktop's own list before the common one.
    QStringList listDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The order of both lists is the order of precedence, since the loops below return at the
    // first installed entry. With XDG_CURRENT_DESKTOP set to "Foo:Bar", each directory is asked
    // for foo-mimeapps.list, bar-mimeapps.list and then mimeapps.list.
    listDirs += QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QStringList names;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        names << desktop.toLower() + "-mimeapps.list";
    names << "mimeapps.list";
    const QString mime = QString::fromStdString(mimeType);
    for (const QString& dir : listDirs) {
        for (const QString& name : names) {
            for (const QString& id : DefaultsIn(dir + '/' + name, mime)) {
                const QString entry = FindDesktopFile(id.trimmed());
                // An id whose application is no longer installed is passed over, and the next
                // candidate gets its turn.
                if (!entry.isEmpty())
                    return entry.toStdString();
            }
        }
    }
    return {};
}

ShellServices& Shell() {
    return *g_shell;
}

void SetShell(ShellServices* services) {
    // The pointer is borrowed: nothing here deletes it, so services must outlive its use or be
    // replaced first.
    g_shell = services ? services : &g_desktopShell;
}

std::string CutAtPlaceholder(const std::string& command) {
    const std::vector<std::size_t> at = Placeholders(command);
    // A quoted placeholder wins even over an earlier bare one: 'app %u "%1"' is cut at index 7,
    // the opening quote, leaving 'app %u '. What follows the cut is dropped as well.
    for (std::size_t i : at)
        if (i > 0 && i + 2 < command.size() && command[i - 1] == '"' && command[i + 2] == '"')
            return command.substr(0, i - 1);
    if (!at.empty())
        return command.substr(0, at.front());
    return command;
}

// Walks the command once, building one argument at a time. For example, 'app --url=%u %U "" 50%%'
// gives app, --url=, an empty argument and 50%: the lone %U vanishes, while the empty quotes stay
// because they held no code.
bool SplitDesktopCommand(const std::string& command, std::vector<std::string>& argv) {
    argv.clear();
    std::string arg;
    // inArg tells an empty argument from no argument, so runs of blanks add nothing. onlyCodes and
    // hadCode together mark an argument made of field codes alone.
    bool inArg = false, quoted = false, onlyCodes = true, hadCode = false;
    auto finish = [&] {
        // An argument that consisted of field codes alone goes away with them.
        if (inArg && !(onlyCodes && hadCode))
            argv.push_back(arg);
        arg.clear();
        inArg = quoted = hadCode = false;
        onlyCodes = true;
    };
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < command.size()) {
                arg += command[++i];
                onlyCodes = false;
            } else {
                // A percent sign within quotes is kept as it stands; field codes are expanded only
                // outside them.
                arg += c;
                onlyCodes = false;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            // Quotes may open in the middle of an argument, and closing them does not end it: 'a"b
            // c"d' is the single argument 'ab cd'.
            inArg = quoted = true;
        } else if (c == '%' && i + 1 < command.size()) {
            inArg = true;
            const char code = command[++i];
            if (code == '%') {
                arg += '%';
                onlyCodes = false;
            } else {
                hadCode = true; // every other field code expands to nothing here
            }
        } else {
            inArg = true;
            arg += c;
            onlyCodes = false;
        }
    }
    // On this failure argv may already hold the arguments finished before the open quotation.
    if (quoted)
        return false;
    finish();
    return !argv.empty() && !argv.front().empty();
}

std::string ReadDesktopExec(const std::string& desktopFile) {
    QFile file(QString::fromStdString(desktopFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.startsWith("Exec"))
            continue;
        const qsizetype eq = line.indexOf('=');
        // The prefix test above also lets longer keys through, so the whole key is compared here,
        // with blanks before the equals sign allowed.
        if (eq < 0 || line.left(eq).trimmed() != "Exec")
            continue;
        return UndoDesktopEscapes(line.mid(eq + 1).trimmed().toStdString());
    }
    return {};
}
