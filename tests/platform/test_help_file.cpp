/*
 * Tests splitting a help path into file, topic and window type, choosing the directory that
 * supplies the help file, and reading topics and window types from a CHM file. The lookup test
 * builds its cases from temporary directories, adding one file at a time so that each place in
 * turn becomes the answer. The fixture's tests read the help file made by the build, and the last
 * test covers files that must not open.
 */
#include "platform/help/ChmFile.h"
#include "platform/help/HelpPath.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(HelpPath, SplitsFileTopicAndWindowType) {
    struct Case {
        std::string path, file, topic, window;
    };
    // The topic loses its leading slash but keeps a '#' anchor, and a part that is absent comes
    // back as an empty string, not as a failure.
    const Case cases[] = {
        {"/opt/k/karaphon.chm::/Home.htm>home", "/opt/k/karaphon.chm", "Home.htm", "home"},
        {"karaphon.chm::/mp3support.htm>help", "karaphon.chm", "mp3support.htm", "help"},
        {"karaphon.chm::/home.htm#keys", "karaphon.chm", "home.htm#keys", ""},
        {"karaphon.chm>home", "karaphon.chm", "", "home"},
        {"karaphon.chm", "karaphon.chm", "", ""},
        // A '>' in a directory name before "::" is part of the file name.
        {"/tmp/a>b/k.chm::/x.htm", "/tmp/a>b/k.chm", "x.htm", ""},
    };
    for (const Case& c : cases) {
        HelpPath p;
        ASSERT_TRUE(ParseHelpPath(c.path, p)) << c.path;
        EXPECT_EQ(p.file, c.file) << c.path;
        EXPECT_EQ(p.topic, c.topic) << c.path;
        EXPECT_EQ(p.window, c.window) << c.path;
    }
    HelpPath p;
    // With no file name before "::" the split fails, even though a topic and a window are given.
    EXPECT_FALSE(ParseHelpPath("::/home.htm>home", p));
}

TEST(HelpPath, StartUpDirectoryFirstThenInstalledDirectoryThenBesideTheProgram) {
    TempDir start, installed;
    // The built help file lies beside the test program: the last place looked at.
    const std::string beside =
        LocateHelpFile(start.Dir().string(), "karaphon.chm", installed.Dir().string());
    // /proc/self/exe links to the running test program, so the check holds whatever the working
    // directory is.
    EXPECT_EQ(std::filesystem::path(beside).parent_path(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path());
    // A name not found beside the program: with karaphon.chm the last place would answer and the
    // fallback would never show.
    const std::string name = "nowhere-else.chm";
    // Neither holds it: the start-up directory's path, so the viewer names that file.
    EXPECT_EQ(LocateHelpFile(start.Dir().string() + "/", name, installed.Dir().string()),
              start.Path(name));
    // One byte is enough, since the lookup goes by the file being there and not by its content.
    WriteFile(installed.Path(name), {1});
    EXPECT_EQ(LocateHelpFile(start.Dir().string(), name, installed.Dir().string()),
              installed.Path(name));
    WriteFile(start.Path(name), {1});
    EXPECT_EQ(LocateHelpFile(start.Dir().string() + "/", name, installed.Dir().string()),
              start.Path(name));
}

struct BuiltHelpFile : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(chm.Open(KARAPHON_CHM_PATH)) << KARAPHON_CHM_PATH; }
    ChmFile chm;
};

TEST_F(BuiltHelpFile, TopicNamesResolveWithoutRegardToCase) {
    std::string a, b, c;
    ASSERT_TRUE(chm.Resolve("Home.htm", a));
    ASSERT_TRUE(chm.Resolve("home.htm", b));
    ASSERT_TRUE(chm.Resolve("/MP3SUPPORT.HTM", c));
    EXPECT_EQ(a, "/home.htm");
    EXPECT_EQ(b, "/home.htm");
    EXPECT_EQ(c, "/mp3support.htm");

    std::string upper, lower;
    ASSERT_TRUE(chm.Read("Home.htm", upper));
    ASSERT_TRUE(chm.Read("home.htm", lower));
    EXPECT_EQ(upper, lower);
    // Rules out two reads that agree only because both came back empty.
    EXPECT_NE(upper.find("<title>Using Karaphon</title>"), std::string::npos);

    std::string none;
    EXPECT_FALSE(chm.Resolve("nosuch.htm", none));
    EXPECT_FALSE(chm.Read("nosuch.htm", none));
}

TEST_F(BuiltHelpFile, HoldsThePagesPictureAndStyleSheet) {
    std::string png, css;
    ASSERT_TRUE(chm.Read("tip.png", png));
    // A PNG signature starts with a byte that is not a letter, so the name begins at index 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    ASSERT_TRUE(chm.Read("style.css", css));
    EXPECT_NE(css.find("body"), std::string::npos);
}

TEST_F(BuiltHelpFile, WindowTypesOfTheProject) {
    EXPECT_EQ(chm.Title(), "Karaphon Help");
    EXPECT_EQ(chm.DefaultTopic(), "home.htm");
    EXPECT_EQ(chm.DefaultWindow(), "home");
    const HelpWindowType* home = chm.FindWindowType("home");
    const HelpWindowType* help = chm.FindWindowType("HELP");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(home->caption, "Karaphon Help");
    EXPECT_EQ(help->caption, "Karaphon Help: MP3 files");
    // These are edges, not a width and height: 800 - 80 by 660 - 60 gives a window of 720 by 600.
    EXPECT_EQ((std::vector<int>{home->left, home->top, home->right, home->bottom}),
              (std::vector<int>{80, 60, 800, 660}));
    EXPECT_EQ((std::vector<int>{help->left, help->top, help->right, help->bottom}),
              (std::vector<int>{120, 90, 700, 570}));
    EXPECT_EQ(chm.FindWindowType("main"), nullptr);
}

TEST(ChmFile, MissingOrForeignFileDoesNotOpen) {
    TempDir dir;
    ChmFile chm;
    EXPECT_FALSE(chm.Open(dir.Path("karaphon.chm")));
    // The file exists and has some length, so only its content can make the open fail.
    WriteFile(dir.Path("fake.chm"), Bytes(4096, 0x41));
    EXPECT_FALSE(chm.Open(dir.Path("fake.chm")));
    EXPECT_FALSE(chm.IsOpen());
    std::string data;
    EXPECT_FALSE(chm.Read("home.htm", data));
}

} // namespace
