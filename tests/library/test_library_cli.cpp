// karaphon-library as a script runs it: exit statuses, skipped files on standard
// error, one JSON object a line with ids that stay across scans.
#include "tests/library/LibraryFiles.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// What one run of the program left behind. status stays -1 when there is no exit status to report.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as empty.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own temporary folder, and with it a new database. Within a test the runs are
// separate processes that share only that database, so what one call sees of an earlier one has
// been through the disk.
class LibraryCli : public ::testing::Test {
protected:
    CliRun Library(const std::vector<std::string>& args) {
        std::string command = Quote(KARAPHON_LIBRARY_BIN) + " --db " + Quote(m_dir.Path("db"));
        for (const std::string& a : args)
            command += " " + Quote(a);
        // Each run truncates both files, so out and err hold that run's output alone. Input from
        // /dev/null keeps a command from waiting at the terminal.
        command +=
            " >" + Quote(m_dir.Path("out")) + " 2>" + Quote(m_dir.Path("err")) + " </dev/null";
        CliRun run;
        const int raw = std::system(command.c_str());
        // system() gives a wait status, not an exit code: a program that exits with 1 comes back
        // as 256 and is unpacked to 1 here.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = Slurp(m_dir.Path("out"));
        run.err = Slurp(m_dir.Path("err"));
        return run;
    }
    std::string Songs() const { return m_dir.Path("songs"); }

    TempDir m_dir;
};

TEST_F(LibraryCli, AddsScansListsAndSearches) {
    fs::create_directories(Songs());
    WriteMp3(Songs() + "/SC8125-01 - ABBA - Dancing Queen.mp3");
    // Same base name as the MP3 above, which is what the "graphics":true check further down rests
    // on.
    WriteBytes(Songs() + "/SC8125-01 - ABBA - Dancing Queen.cdg", RandomBytes(96, 1));
    WriteZip(Songs() + "/Beyoncé - Halo.zip", {{"Halo.mp3", Mp3Bytes()}});
    WriteBytes(Songs() + "/noise.mp3", RandomBytes(9000, 2));

    // Status 1 means that a file was skipped, not that the add failed: the two good songs are in
    // the list below.
    CliRun add = Library({"add", Songs()});
    EXPECT_EQ(add.status, 1) << add.err;
    EXPECT_NE(add.err.find(Songs() + "/noise.mp3"), std::string::npos) << add.err;

    // Typed without the accent, it must still find Beyoncé.
    CliRun search = Library({"search", "--json", "beyonce"});
    EXPECT_EQ(search.status, 0);
    // The library reports the resolved path, which differs from Songs() when the temporary folder
    // is reached through a symbolic link.
    const std::string zipPath = fs::canonical(Songs()).string() + "/Beyoncé - Halo.zip";
    EXPECT_NE(search.out.find("\"artist\":\"Beyoncé\",\"title\":\"Halo\""), std::string::npos)
        << search.out;
    EXPECT_NE(search.out.find("\"path\":\"" + zipPath + "\",\"member\":\"Halo.mp3\""),
              std::string::npos)
        << search.out;
    EXPECT_NE(search.out.find("\"loudness\":null"), std::string::npos);
    // One object a line, so one newline is one match.
    EXPECT_EQ(std::count(search.out.begin(), search.out.end(), '\n'), 1);

    CliRun list = Library({"list", "--json"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2);
    EXPECT_NE(list.out.find("\"disc\":\"SC8125-01\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"member\":null"), std::string::npos);
    EXPECT_NE(list.out.find("\"graphics\":true"), std::string::npos);

    // A rescan names the bad file again and keeps every id.
    fs::remove(Songs() + "/noise.mp3");
    // With the noise file gone nothing is skipped, so the status falls from 1 to 0.
    CliRun scan = Library({"scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    // Comparing the whole output also catches an id that changed.
    EXPECT_EQ(Library({"list", "--json"}).out, list.out);

    CliRun removed = Library({"remove", Songs()});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(Library({"list"}).out, "");
}

TEST_F(LibraryCli, RefusesBadUsage) {
    // Each of these must end with status 2, apart from the 1 of a run that skipped files. The last
    // entry counts on the earlier ones having added no folder, since they all use the same
    // database.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"add"},
        {"add", "/no/such/folder"},
        {"search"},
        {"list", "extra"},
        {"pattern", "{artist}{title}"},
        {"remove", "/not/a/library/folder"},
        {"scan"}, // no folders yet
    };
    for (const auto& args : bad) {
        CliRun run = Library(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(run.err.empty());
    }
    CliRun help = Library({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("search"), std::string::npos);
}

TEST_F(LibraryCli, KeepsItsDatabaseInTheUsersDataFolder) {
    fs::create_directories(Songs());
    WriteMp3(Songs() + "/ABBA - Dancing Queen.mp3");
    const std::string data = m_dir.Path("data");
    // Built by hand because Library() passes --db, which would hide the default place being
    // tested.
    const std::string command = "XDG_DATA_HOME=" + Quote(data) + " " + Quote(KARAPHON_LIBRARY_BIN) +
                                " add " + Quote(Songs()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::is_regular_file(data + "/karaphon/library.sqlite"));
    // A relative XDG_DATA_HOME is not one (the base directory rules): HOME's is used.
    const std::string home = m_dir.Path("home");
    // HOME points into the temporary folder, so the real user's library is not touched. The cd
    // makes a relative folder, if one were created, land where the last check looks for it.
    const std::string relative = "cd " + Quote(m_dir.Dir().string()) + " && HOME=" + Quote(home) +
                                 " XDG_DATA_HOME=rel " + Quote(KARAPHON_LIBRARY_BIN) +
                                 " folders >/dev/null 2>&1";
    ASSERT_EQ(std::system(relative.c_str()), 0);
    EXPECT_TRUE(fs::is_regular_file(home + "/.local/share/karaphon/library.sqlite"));
    EXPECT_FALSE(fs::exists(m_dir.Path("rel")));
}

TEST_F(LibraryCli, SetsTheNamePattern) {
    fs::create_directories(Songs());
    WriteMp3(Songs() + "/SC8125-01_ABBA_Dancing Queen.mp3");
    ASSERT_EQ(Library({"add", Songs()}).status, 0);
    // Set after the add, so the song is already in the library under the default reading of its
    // name; the scan below has to apply the new pattern to a file that has not changed.
    ASSERT_EQ(Library({"pattern", "{disc}_{artist}_{title}"}).status, 0);
    EXPECT_EQ(Library({"pattern"}).out, "{disc}_{artist}_{title}\n");
    ASSERT_EQ(Library({"scan"}).status, 0);
    // The second word is only the start of Dancing, so this also covers matching by prefix.
    CliRun search = Library({"search", "--json", "abba", "danc"});
    EXPECT_NE(search.out.find("\"artist\":\"ABBA\",\"title\":\"Dancing Queen\""), std::string::npos)
        << search.out;
}

} // namespace

// analyze measures each song without a loudness once, zipped ones through the zip as
// the player opens them (the same figure as the file itself), keeps what it measured
// and names a song it could not read.
TEST_F(LibraryCli, AnalyzeWritesTheLoudnessOfSongsNotYetMeasured) {
    fs::create_directories(Songs());
    WriteMp3(Songs() + "/ABBA - Waterloo.mp3");
    WriteZip(Songs() + "/ABBA - Zipped.zip", {{"Zipped.mp3", Mp3Bytes()}});
    WriteMp3(Songs() + "/ABBA - Gone.mp3");
    ASSERT_EQ(Library({"add", Songs()}).status, 0);
    // Removed after the add, so the library still lists the song but analyze cannot open it.
    fs::remove(Songs() + "/ABBA - Gone.mp3"); // gone before it is measured

    CliRun first = Library({"analyze"});
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_NE(first.err.find("ABBA - Gone.mp3"), std::string::npos) << first.err;
    EXPECT_NE(first.out.find("2 songs measured"), std::string::npos) << first.out;

    const std::string list = Library({"list", "--json"}).out;
    std::vector<std::string> loudness;
    // Cuts out the text of each value: the key with its colon is 11 characters, and the value runs
    // to the next comma or brace. From "loudness":-9.5, it takes -9.5.
    for (std::size_t at = list.find("\"loudness\":"); at != std::string::npos;
         at = list.find("\"loudness\":", at + 1))
        loudness.push_back(list.substr(at + 11, list.find_first_of(",}", at) - at - 11));
    // Stops the test here if a value is missing, as the checks below index the vector.
    ASSERT_EQ(loudness.size(), 3u) << list;
    // By artist and title: Gone, Waterloo, Zipped.
    EXPECT_EQ(loudness[0], "null");
    EXPECT_NE(loudness[1], "null");
    EXPECT_LT(std::stod(loudness[1]), -3.0);
    // Compared as printed text: the zip holds the same MP3 bytes, so the figures must match to the
    // last digit.
    EXPECT_EQ(loudness[1], loudness[2]);

    // Only the song still without a loudness is tried again.
    CliRun again = Library({"analyze"});
    EXPECT_NE(again.out.find("0 songs measured"), std::string::npos) << again.out;
    // The missing file fails again, so the status is still 1 although nothing else was left to
    // measure.
    EXPECT_EQ(again.status, 1);
}
