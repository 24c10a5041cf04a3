/*
 * Turns a command line into one operation on the song database, and its outcome into an exit
 * status. Run takes the leading options, then the command and its arguments, and checks their form
 * before the database is opened. The long commands, scanning and measuring, share one sequence:
 * catch the signals, work under a progress bar, put the old handlers back, then report. Results go
 * to out and problems to err, so piped output holds no diagnostics.
 */
#include "tools/karaphon-library/LibraryCommand.h"

#include "library/LibraryAnalyzer.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryScanner.h"
#include "library/NamePattern.h"
#include "tools/karaphon-library/TerminalProgress.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDatabase = 3;
// 128 plus SIGINT's number 2, as shells report it; a run ended by SIGTERM returns it too.
constexpr int kExitInterrupted = 130;

const char kUsage[] =
    "usage: karaphon-library [--db FILE] COMMAND [ARGUMENTS]\n"
    "  add FOLDER...          add library folders and scan them\n"
    "  remove FOLDER...       remove library folders and their songs\n"
    "  folders                list the library folders\n"
    "  scan [FOLDER...]       read new and changed files (every folder by default)\n"
    "  list [--json]          every song, by artist and title\n"
    "  search [--json] WORDS...  songs with all the words (the last one a prefix)\n"
    "  pattern [PATTERN]      show or set the file-name pattern, e.g.\n"
    "                         '{disc} - {artist} - {title}' ('' for none)\n"
    "  analyze                measure the songs' loudness\n"
    "The database is $XDG_DATA_HOME/karaphon/library.sqlite unless --db names one.\n";

// Links the signal handler to the cancel callbacks of Scan and Analyze, which poll it. Nothing
// sets it back to false, so an interrupt holds for the rest of the process.
std::atomic<bool> g_interrupted{false};

// A handler may do very little, so it only sets the flag; messages and cleanup wait until the
// interrupted work has returned to ordinary code.
extern "C" void OnInterrupt(int) {
    g_interrupted = true;
}

// Ctrl+C or a TERM ends a long run cleanly (what is written stays); the program's
// own handlers come back after it.
struct InterruptActions {
    struct sigaction interrupt;
    struct sigaction terminate;
};

InterruptActions CatchInterrupts() {
    // Zeroed flags mean no SA_RESTART: a blocking system call may return early with EINTR instead
    // of resuming.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    InterruptActions before{};
    sigaction(SIGINT, &action, &before.interrupt);
    sigaction(SIGTERM, &action, &before.terminate);
    return before;
}

// Needs the value that CatchInterrupts returned, and runs once the work is over, so that Ctrl+C
// regains its former effect while the report is printed.
void RestoreInterrupts(const InterruptActions& before) {
    sigaction(SIGINT, &before.interrupt, nullptr);
    sigaction(SIGTERM, &before.terminate, nullptr);
}

// JSON text: the string escaped, bytes that are not UTF-8 replaced by U+FFFD so that
// the line stays valid.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        // Unsigned, because a plain char may be negative for bytes over 0x7F and would then pass
        // for a control character below.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        // The length of the UTF-8 sequence, from the high bits of its first byte: 0xC3 >> 5 is
        // 0x06, so two bytes. A stray continuation byte such as 0x80 matches no case and gives 0.
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x06 ? 2
                              : (c >> 4) == 0x0E ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        // The length test comes first, so a sequence cut off by the end of the string is never
        // read past it.
        bool valid = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Only one byte is given up, so reading resumes at the very next one: C3 41 becomes
            // U+FFFD followed by A.
            ++i;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out + "\"";
}

std::string JsonLine(const LibrarySong& s) {
    char duration[32];
    // Milliseconds as seconds with three decimals: 183450 gives 183.450, written unquoted as a
    // JSON number.
    std::snprintf(duration, sizeof duration, "%.3f", double(s.durationMs) / 1000.0);
    std::string line = "{\"id\":" + std::to_string(s.id) + ",\"artist\":" + JsonString(s.artist) +
                       ",\"title\":" + JsonString(s.title) + ",\"album\":" + JsonString(s.album) +
                       ",\"disc\":" + JsonString(s.disc) + ",\"path\":" + JsonString(s.path) +
                       ",\"member\":" + (s.member.empty() ? "null" : JsonString(s.member)) +
                       ",\"duration\":" + duration +
                       ",\"graphics\":" + (s.graphics ? "true" : "false") +
                       ",\"lyrics\":" + (s.Lyrics() ? "true" : "false") + ",\"loudness\":";
    // An unmeasured song gets null rather than 0, which would read as a real loudness.
    if (s.loudness) {
        char lufs[32];
        std::snprintf(lufs, sizeof lufs, "%.2f", *s.loudness);
        line += lufs;
    } else {
        line += "null";
    }
    return line + "}";
}

std::string TextLine(const LibrarySong& s) {
    // Rounded to whole seconds before the split into minutes, so 59500 ms shows as 1:00 and never
    // as 0:60.
    const std::int64_t seconds = (s.durationMs + 500) / 1000;
    std::string line = std::to_string(s.id) + "\t" + s.artist + "\t" + s.title + "\t" + s.disc +
                       "\t" + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                       std::to_string(seconds % 60) + "\t" + (s.graphics ? "CDG" : "-") + "\t" +
                       s.path;
    if (!s.member.empty())
        line += "\t" + s.member;
    return line;
}

// With json each song is an object on its own line, not an element of an array, so a reader can
// take the output line by line. No songs means no output, and still status 0.
int PrintSongs(const std::vector<LibrarySong>& songs, bool json, std::ostream& out) {
    for (const LibrarySong& s : songs)
        out << (json ? JsonLine(s) : TextLine(s)) << '\n';
    out.flush();
    return kExitOk;
}

int Scan(LibraryDatabase& db, const std::vector<std::string>& folders, std::ostream& out,
         std::ostream& err) {
    const InterruptActions before = CatchInterrupts();
    LibraryScanner scanner(db);
    ScanReport report;
    LibraryResult r;
    {
        // The inner block ends the bar's life before anything is reported: its destructor clears
        // the line, which the messages would otherwise run into.
        TerminalProgress bar(stderr);
        r = scanner.Scan(
            folders, report, [&bar](const ScanProgress& p) { bar.Show(p); },
            [] { return g_interrupted.load(); });
    }
    RestoreInterrupts(before);
    for (const std::string& f : report.missingFolders)
        err << "karaphon-library: " << f << ": folder not found; its songs are kept\n";
    for (const SkippedFile& f : report.skipped)
        err << "karaphon-library: skipped " << f.path << ": " << f.reason << '\n';
    // Tested before the general failure, so that an interruption keeps its own message and status.
    // The missing and skipped entries above are printed in either case.
    if (r.kind == LibraryErrorKind::Cancelled) {
        err << "karaphon-library: scan interrupted; what was read is kept\n";
        return kExitInterrupted;
    }
    if (!r) {
        err << "karaphon-library: " << r.reason << '\n';
        return kExitDatabase;
    }
    out << report.songs << " songs (" << report.added << " new, " << report.updated << " changed, "
        << report.removed << " removed), " << report.skipped.size() << " files skipped\n";
    return report.skipped.empty() && report.missingFolders.empty() ? kExitOk : kExitSkipped;
}

// Follows the same steps as Scan, with loudness measurement as the work. Songs too quiet to
// measure are counted in the summary but do not change the status; only failed files do.
int Analyze(LibraryDatabase& db, std::ostream& out, std::ostream& err) {
    const InterruptActions before = CatchInterrupts();
    LibraryAnalyzer analyzer(db);
    AnalyzeReport report;
    LibraryResult r;
    {
        TerminalProgress bar(stderr);
        r = analyzer.Analyze(
            report,
            [&bar](const AnalyzeProgress& p) {
                // The bar understands only ScanProgress, so the counts are copied into one; the
                // song count repeats the files done, and a fixed word stands in the folder's
                // place.
                ScanProgress shown;
                shown.filesDone = p.done;
                shown.filesTotal = p.total;
                shown.songs = p.done;
                shown.folder = "loudness";
                bar.Show(shown);
            },
            [] { return g_interrupted.load(); });
    }
    RestoreInterrupts(before);
    for (const SkippedFile& f : report.failed)
        err << "karaphon-library: skipped " << f.path << ": " << f.reason << '\n';
    if (r.kind == LibraryErrorKind::Cancelled) {
        err << "karaphon-library: analyze interrupted; what was measured is kept\n";
        return kExitInterrupted;
    }
    if (!r) {
        err << "karaphon-library: " << r.reason << '\n';
        return kExitDatabase;
    }
    out << report.measured << " songs measured, " << report.silent << " too quiet to measure, "
        << report.failed.size() << " files skipped\n";
    return report.failed.empty() ? kExitOk : kExitSkipped;
}

// Returns the status as well, so a caller can report and leave in one statement.
int Usage(std::ostream& err, const std::string& problem) {
    err << "karaphon-library: " << problem << "\n" << kUsage;
    return kExitUsage;
}

} // namespace

int LibraryCommand::Run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string dbPath;
    std::size_t at = 0;
    // Options are taken only ahead of the command; the first other word ends the loop with at
    // still on it. When --db is repeated the last one wins, and help or version answers at once
    // without looking at what follows.
    for (; at < args.size(); ++at) {
        if (args[at] == "--db") {
            if (at + 1 >= args.size())
                return Usage(err, "--db needs a FILE");
            dbPath = args[++at];
        } else if (args[at].rfind("--db=", 0) == 0) {
            dbPath = args[at].substr(5);
        } else if (args[at] == "-h" || args[at] == "--help") {
            out << kUsage;
            return kExitOk;
        } else if (args[at] == "--version") {
            out << "karaphon-library " KARAPHON_VERSION "\n";
            return kExitOk;
        } else {
            break;
        }
    }
    if (at >= args.size())
        return Usage(err, "no command");
    const std::string command = args[at++];
    bool json = false;
    std::vector<std::string> rest;
    // For commands other than list and search, --json is an ordinary argument, so folders --json
    // is refused as unexpected. A -- is dropped only while no argument has been collected; after
    // that it counts as one.
    for (; at < args.size(); ++at) {
        if (args[at] == "--json" && (command == "list" || command == "search"))
            json = true;
        else if (args[at] == "--" && rest.empty())
            continue;
        else
            rest.push_back(args[at]);
    }
    const bool takesFolders = command == "add" || command == "remove";
    if (takesFolders && rest.empty())
        return Usage(err, command + " needs at least one FOLDER");
    if (command == "search" && rest.empty())
        return Usage(err, "search needs WORDS");
    if ((command == "list" || command == "folders" || command == "analyze") && !rest.empty())
        return Usage(err, "unexpected argument " + rest.front());
    if (command == "pattern" && rest.size() > 1)
        return Usage(err, "pattern takes one PATTERN (quote it)");
    // Run's last block handles pattern without testing the name, so this check is what keeps
    // unknown words out of it. A new command needs a place here and a branch above that block.
    if (!takesFolders && command != "scan" && command != "list" && command != "search" &&
        command != "folders" && command != "pattern" && command != "analyze")
        return Usage(err, "unknown command " + command);

    LibraryDatabase db;
    if (dbPath.empty())
        dbPath = LibraryDatabase::DefaultPath();
    if (LibraryResult r = db.Open(dbPath); !r) {
        err << "karaphon-library: " << r.reason << '\n';
        return kExitDatabase;
    }

    if (command == "add") {
        std::vector<std::string> added;
        for (const std::string& f : rest) {
            std::string stored;
            // The scan is given the form of the path that AddFolder hands back in stored, not the
            // one typed. A failure returns at once, so folders added before it are not scanned in
            // this run.
            LibraryResult r = db.AddFolder(f, &stored);
            if (r.kind == LibraryErrorKind::NotAFolder)
                return Usage(err, r.reason);
            if (!r) {
                err << "karaphon-library: " << r.reason << '\n';
                return kExitDatabase;
            }
            added.push_back(stored);
        }
        return Scan(db, added, out, err);
    }
    if (command == "remove") {
        int status = kExitOk;
        for (const std::string& f : rest) {
            bool found = false;
            if (LibraryResult r = db.RemoveFolder(f, found); !r) {
                err << "karaphon-library: " << r.reason << '\n';
                return kExitDatabase;
            }
            // An unknown folder is reported and the rest are still removed; a database error stops
            // the loop.
            if (!found) {
                err << "karaphon-library: " << f << ": not a library folder\n";
                status = kExitUsage;
            }
        }
        return status;
    }
    if (command == "folders") {
        for (const std::string& f : db.Folders())
            out << f << '\n';
        return kExitOk;
    }
    if (command == "scan") {
        // With no arguments the empty list goes on to Scan, so the case where the library has no
        // folders either is caught here with a hint.
        if (rest.empty() && db.Folders().empty()) {
            err << "karaphon-library: no library folders; add one with: karaphon-library add "
                   "FOLDER\n";
            return kExitUsage;
        }
        return Scan(db, rest, out, err);
    }
    if (command == "analyze")
        return Analyze(db, out, err);
    if (command == "list")
        return PrintSongs(db.AllSongs(), json, out);
    if (command == "search") {
        // Arguments are joined by single spaces, so quoting makes no difference: "red river" and
        // red river give the same search.
        std::string words;
        for (const std::string& w : rest)
            words += (words.empty() ? "" : " ") + w;
        return PrintSongs(db.Search(words), json, out);
    }
    // pattern
    if (rest.empty()) {
        // Reached only without an argument. An explicit '' is one empty argument, so it goes on to
        // set an empty pattern.
        out << db.Setting(LibraryScanner::kPatternSetting) << '\n';
        return kExitOk;
    }
    // Parsed only to reject a bad pattern before anything is written; the text itself is what gets
    // stored.
    NamePattern pattern;
    if (LibraryResult r = pattern.Parse(rest.front()); !r)
        return Usage(err, "pattern: " + r.reason);
    // An unchanged pattern stops here, which spares the next scan from reading every file's name
    // again.
    if (rest.front() == db.Setting(LibraryScanner::kPatternSetting))
        return kExitOk;
    // One transaction covers both changes. With the pattern saved but the file states kept,
    // unchanged files would go on showing names read by the old pattern. Each step runs only if
    // the one before it succeeded.
    LibraryResult r = db.Begin();
    if (r)
        r = db.SetSetting(LibraryScanner::kPatternSetting, rest.front());
    if (r)
        r = db.ForgetFileStates(); // the names are read again by the next scan
    if (r)
        r = db.Commit();
    if (!r) {
        db.Rollback();
        err << "karaphon-library: " << r.reason << '\n';
        return kExitDatabase;
    }
    out << "pattern set; run karaphon-library scan to apply it\n";
    return kExitOk;
}
