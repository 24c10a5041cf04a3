/*
 * Checks a clickable link label and the steps that turn an address into a running browser. The
 * fixture's tests cover the label itself: its fitted size, address, colours, clicks and error
 * boxes. The OpenCommand tests take the fallback's parts one by one: finding the default desktop
 * entry, reading its Exec line, cutting it at the placeholder and splitting it into arguments. The
 * OpenAddress tests join them: the shell's own handler is tried first, and when it fails the
 * registered browser command is run with the address. The environment and the installed shell are
 * shared by the whole process, so XdgTree and FakeShell put them back in their destructors.
 */
#include "controls/LinkLabel.h"
#include "platform/qt/ShellOpen.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A new fixture is built for each TEST_F, so the recorded message boxes start empty. The labels
// are children of dialog, which deletes them with itself.
struct LinkFixture : ::testing::Test {
    // Sets style, text and rectangle but leaves PreSubclassWindow() to the caller, because that
    // call fits the label from these values and some tests set more before it.
    LinkLabel* MakeLabel(const QString& text, std::uint32_t style, QRect rect) {
        auto* label = new LinkLabel(&dialog);
        label->SetStyle(style);
        label->setText(text);
        label->setGeometry(rect);
        return label;
    }
    // Measured with the label's own font, so the expected sizes hold whatever font the machine
    // supplies.
    QSize TextSize(const LinkLabel* label) const {
        return QFontMetrics(label->font()).size(Qt::TextSingleLine, label->text());
    }
    QWidget dialog;
    RecordingUi ui;
};

TEST_F(LinkFixture, FittingKeepsTheEdgeTheStyleNames) {
    const QRect start(40, 30, 300, 40);
    struct Case {
        std::uint32_t style;
        const char* keeps;
    };
    for (const Case& c : {Case{LinkLabel::SS_LEFT, "left"}, Case{LinkLabel::SS_CENTER, "centre"},
                          Case{LinkLabel::SS_RIGHT, "right"},
                          Case{LinkLabel::SS_CENTERIMAGE, "left, vertical centre"}}) {
        LinkLabel* label = MakeLabel("Visit the web site", c.style, start);
        label->PreSubclassWindow();
        const QSize text = TextSize(label);
        const QRect r = label->geometry();
        SCOPED_TRACE(c.keeps);
        // The horizontal and vertical rules are checked apart, since a style may name both.
        // SS_CENTERIMAGE alone has no horizontal bit and so lands in the left-aligned branch.
        if (c.style & LinkLabel::SS_CENTER) {
            // The halving rounds down and the same amount comes off both sides, so the result can
            // be a pixel wider than the text: a text 101 wide in 300 gives a shrink of 99 and a
            // width of 102.
            const int shrink = (start.width() - text.width()) / 2;
            EXPECT_EQ(r.left(), start.left() + shrink);
            EXPECT_EQ(r.width(), start.width() - 2 * shrink);
        } else if (c.style & LinkLabel::SS_RIGHT) {
            // QRect::right() is left + width - 1, here 339, so the left edge has to move when the
            // width shrinks.
            EXPECT_EQ(r.right(), start.right());
            EXPECT_EQ(r.width(), text.width());
        } else {
            EXPECT_EQ(r.left(), start.left());
            EXPECT_EQ(r.width(), text.width());
        }
        if (c.style & LinkLabel::SS_CENTERIMAGE) {
            const int shrink = (start.height() - text.height()) / 2;
            EXPECT_EQ(r.top(), start.top() + shrink);
            EXPECT_EQ(r.height(), start.height() - 2 * shrink);
        } else {
            EXPECT_EQ(r.top(), start.top());
            EXPECT_EQ(r.height(), text.height());
        }
    }
}

TEST_F(LinkFixture, AddressAndTextCompleteEachOtherAndTheTooltipFollowsTheAddress) {
    LinkLabel* fromText = MakeLabel("https://a.example/", 0, QRect(0, 0, 10, 10));
    fromText->PreSubclassWindow();
    EXPECT_EQ(fromText->GetAddress(), "https://a.example/");
    EXPECT_EQ(fromText->toolTip(), "https://a.example/");
    // MakeLabel() passed a style of 0, so the label added this bit itself.
    EXPECT_TRUE(fromText->GetStyle() & LinkLabel::SS_NOTIFY);

    LinkLabel* fromAddress = MakeLabel("", 0, QRect(0, 0, 10, 10));
    // Set before PreSubclassWindow(), which fills in whichever of text and address is empty and
    // then fits the label.
    fromAddress->SetAddress("https://b.example/");
    fromAddress->PreSubclassWindow();
    EXPECT_EQ(fromAddress->text(), "https://b.example/");
    EXPECT_GT(fromAddress->width(), 10) << "fitted to the text it took";

    // Once both are filled they are independent: a new address changes the tooltip but not the
    // text on show.
    fromText->SetAddress("https://c.example/");
    EXPECT_EQ(fromText->toolTip(), "https://c.example/");
    EXPECT_EQ(fromText->text(), "https://a.example/");
}

TEST_F(LinkFixture, ColoursFollowTheOutcomeOfEachClick) {
    LinkLabel* label = MakeLabel("Web site", 0, QRect(0, 0, 100, 20));
    label->PreSubclassWindow();
    // Replaces the address the label took from its text, "Web site", when it was subclassed.
    label->SetAddress("https://karaphon.example.org/");
    label->SetLinkColours(QColor(0, 0, 255), QColor(85, 26, 139));
    EXPECT_EQ(label->TextColour(), QColor(0, 0, 255));

    // Codes above 32 mean success, as with ShellExecute, so 42 counts as opened. The opener
    // captures this by reference, and changing it below decides the next click.
    int result = 42;
    std::vector<std::string> opened;
    label->SetOpener([&](const std::string& address, int showCmd) {
        EXPECT_EQ(showCmd, SW_SHOW);
        opened.push_back(address);
        return result;
    });
    label->OnClicked();
    EXPECT_TRUE(label->IsVisited());
    EXPECT_EQ(label->TextColour(), QColor(85, 26, 139));
    EXPECT_TRUE(ui.Boxes().empty());

    result = 32; // the highest failure code
    label->OnClicked();
    EXPECT_FALSE(label->IsVisited()) << "a failed open clears the visited state";
    EXPECT_EQ(label->TextColour(), QColor(0, 0, 255));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, "Unable to open hyperlink:\n\nUnknown Error (32) occurred.");
    // The failed click went to the opener too, with the same address.
    EXPECT_EQ(opened, (std::vector<std::string>(2, "https://karaphon.example.org/")));
}

TEST_F(LinkFixture, OnlyALeftClickOfASubclassedLabelOpens) {
    LinkLabel* label = MakeLabel("Web site", 0, QRect(0, 0, 100, 20));
    int opens = 0;
    // The comma expression counts the call and then returns 42, a success code.
    label->SetOpener([&](const std::string&, int) { return ++opens, 42; });
    dialog.show();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(opens, 0) << "clicks are reported only once the label is subclassed";
    label->PreSubclassWindow();
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(opens, 0);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(label->IsVisited());
}

TEST_F(LinkFixture, UnderlinedFontIsMadeAtTheFirstPaintThatNeedsIt) {
    LinkLabel* label = MakeLabel("Web site", 0, QRect(0, 0, 100, 20));
    label->PreSubclassWindow();
    label->SetUnderlined(false);
    // grab() renders the label, which runs its painting without a shown window. The font is
    // checked after a paint because setting the flag alone need not make it.
    label->grab();
    EXPECT_FALSE(label->HasUnderlinedFont());
    label->SetUnderlined(true);
    label->grab();
    EXPECT_TRUE(label->HasUnderlinedFont());
}

TEST_F(LinkFixture, EveryErrorCodeHasItsReason) {
    const std::pair<int, const char*> cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {27, "The filename association is\nincomplete or invalid."},
        {31, "There is no application associated\nwith the given filename extension."},
        {4, "Unknown Error (4) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    LinkLabel* label = MakeLabel("x", 0, QRect(0, 0, 10, 10));
    for (const auto& [code, reason] : cases) {
        // Drops the previous code's box, so that exactly one is expected each time.
        ui.Clear();
        label->ShowOpenError(code);
        // An ASSERT, not an EXPECT, because the next lines read the first box and must not run on
        // an empty list.
        ASSERT_EQ(ui.Boxes().size(), 1u);
        EXPECT_EQ(ui.Boxes()[0].text, std::string("Unable to open hyperlink:\n\n") + reason)
            << "code " << code;
        // The box belongs to the label's parent, not to the label.
        EXPECT_EQ(ui.Boxes()[0].owner, static_cast<QObject*>(&dialog));
    }
}

// Whatever follows the placeholder is dropped with it, as "--new" is. The codes %% and %i are no
// cutting points; they stay in the text for SplitDesktopCommand(), which turns %% into % and
// leaves %i out.
TEST(OpenCommand, CutBeforeThePlaceholder) {
    const std::pair<const char*, const char*> cases[] = {
        // A quoted placeholder after a space: cut at the quote, the space stays.
        {"\"C:\\Browser\\browser.exe\" -nohome \"%1\"", "\"C:\\Browser\\browser.exe\" -nohome "},
        {"browser \"%1\" --new", "browser "},
        // The quoted form wins over a bare one that comes first.
        {"browser %1 \"%1\"", "browser %1 "},
        {"browser -url %1", "browser -url "},
        {"browser", "browser"},
        // Desktop entries' field codes take the place of %1.
        {"firefox-esr %u", "firefox-esr "},
        {"chromium --flag \"%U\" --tail", "chromium --flag "},
        {"viewer %F", "viewer "},
        {"tool --percent=100%% %u", "tool --percent=100%% "},
        {"tool %i %u", "tool %i "},
    };
    for (const auto& [command, cut] : cases)
        EXPECT_EQ(CutAtPlaceholder(command), cut) << command;
}

TEST(OpenCommand, DesktopCommandSplitsByItsQuotingRules) {
    struct Case {
        const char* command;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"firefox-esr ", {"firefox-esr"}},
        {"  /usr/bin/browser  --new-window  ", {"/usr/bin/browser", "--new-window"}},
        {"\"/opt/My Browser/run\" -a", {"/opt/My Browser/run", "-a"}},
        {"sh-like \"a \\\"b\\\" \\\\ \\$c\"", {"sh-like", "a \"b\" \\ $c"}},
        {"tool --percent=100%% %i %c x", {"tool", "--percent=100%", "x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv;
        ASSERT_TRUE(SplitDesktopCommand(c.command, argv)) << c.command;
        EXPECT_EQ(argv, c.argv) << c.command;
    }
    std::vector<std::string> argv;
    // A quote that never closes and a command of blanks alone are both refused, so a caller that
    // gets true has at least a program name.
    EXPECT_FALSE(SplitDesktopCommand("browser \"open", argv));
    EXPECT_FALSE(SplitDesktopCommand("   ", argv));
}

TEST(OpenCommand, ExecLineOfTheDesktopEntryGroup) {
    TempDir dir;
    // Only Exec in the [Desktop Entry] group counts: the action's Exec comes first in the file,
    // and Exec[de] and TryExec are different keys. Spaces around the equals sign are ignored and
    // \s is read as a space.
    std::ofstream(dir.Path("b.desktop")) << "[Desktop Action new]\nExec=wrong\n"
                                         << "[Desktop Entry]\nName=B\nExec[de]=falsch\n"
                                         << "Exec = browser\\s--x %u\nTryExec=browser\n";
    EXPECT_EQ(ReadDesktopExec(dir.Path("b.desktop")), "browser --x %u");
    // A file that can't be read gives an empty command.
    EXPECT_EQ(ReadDesktopExec(dir.Path("none.desktop")), "");
}

// Points the desktop's search paths into a temporary tree for one test.
struct XdgTree {
    XdgTree() {
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            // qgetenv() gives a null array for a variable that isn't set, which the destructor
            // needs to tell unset from set but empty.
            saved.emplace_back(name, qgetenv(name));
        }
        saved.emplace_back("XDG_CURRENT_DESKTOP", qgetenv("XDG_CURRENT_DESKTOP"));
        std::filesystem::create_directories(root.Dir() / "home/applications/vendor");
        std::filesystem::create_directories(root.Dir() / "config");
        std::filesystem::create_directories(root.Dir() / "sys/applications");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.Path("config")));
        // This directory is never created, so the lookup also has to cope with a search path that
        // doesn't exist.
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(root.Path("sysconfig")));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root.Path("home")));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(root.Path("sys")));
        // A colon-separated list of desktop names. The first one, in lower case, gives the file
        // name test-mimeapps.list used below.
        qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
    }
    ~XdgTree() {
        // A variable that was not set before is removed again; setting it to an empty value would
        // leave a different environment for later tests.
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // The path is relative to the tree's root. Its directory must be among those the constructor
    // made, since ofstream creates none.
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(root.Path(path)) << text;
    }
    TempDir root;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST(OpenCommand, DefaultBrowserFromTheMimeAppsLists) {
    XdgTree xdg;
    // With no list and no entries in the tree the answer is empty, not an error.
    EXPECT_EQ(DefaultDesktopEntry("text/html"), "");
    xdg.Write("sys/applications/web.desktop", "[Desktop Entry]\nExec=web %u\n");
    xdg.Write("home/applications/vendor/browser.desktop", "[Desktop Entry]\nExec=vb %U\n");
    // The first listed entry that is installed counts.
    xdg.Write("sys/applications/mimeapps.list",
              "[Added Associations]\ntext/html=none.desktop\n"
              "[Default Applications]\ntext/html=gone.desktop;web.desktop;\n");
    // gone.desktop is listed first but has no file in the tree, so web.desktop is taken.
    EXPECT_EQ(DefaultDesktopEntry("text/html"), xdg.root.Path("sys/applications/web.desktop"));
    EXPECT_EQ(ReadDesktopExec(DefaultDesktopEntry("text/html")), "web %u");
    // The user's configuration before the system's, the desktop's own list first.
    xdg.Write("config/mimeapps.list", "[Default Applications]\ntext/html=web.desktop\n");
    xdg.Write("config/test-mimeapps.list",
              "[Default Applications]\ntext/html=vendor-browser.desktop\n");
    // Three lists now name an entry, and test-mimeapps.list wins. The hyphen in
    // vendor-browser.desktop stands for a subdirectory, so the file found is
    // vendor/browser.desktop.
    EXPECT_EQ(DefaultDesktopEntry("text/html"),
              xdg.root.Path("home/applications/vendor/browser.desktop"));
    EXPECT_EQ(DefaultDesktopEntry("image/png"), "");
}

// The desktop as a test arranges it.
class FakeShell : public ShellServices {
public:
    // Takes the place of the process-wide shell for as long as the object lives, so a test only
    // has to declare one. The destructor removes it, and later tests don't reach a dead object.
    FakeShell() { SetShell(this); }
    ~FakeShell() override { SetShell(nullptr); }
    int OpenDocument(const std::string& address) override {
        documents.push_back(address);
        return openResult;
    }
    // An empty htmlCommand stands for a desktop with no registered browser.
    bool HtmlOpenCommand(std::string& command) override {
        command = htmlCommand;
        return !htmlCommand.empty();
    }
    int Run(const std::string& program, const std::vector<std::string>& args) override {
        runs.push_back({program, args});
        return runResult;
    }
    // Fails unless a test says otherwise, so that OpenAddress() goes on to its fallback.
    int openResult = SE_ERR_NOASSOC;
    std::string htmlCommand;
    int runResult = kOpenSucceeded;
    std::vector<std::string> documents;
    std::vector<std::pair<std::string, std::vector<std::string>>> runs;
};

TEST(OpenAddress, DesktopHandlerFirst) {
    FakeShell shell;
    shell.openResult = 42;
    shell.htmlCommand = "browser %u";
    EXPECT_EQ(LinkLabel::OpenAddress("https://x.example/", SW_SHOW), 42);
    // A browser command was on offer, but the handler's success must end the attempt.
    EXPECT_TRUE(shell.runs.empty());
}

TEST(OpenAddress, WithoutARegisteredBrowserTheShellsCodeIsReturned) {
    FakeShell shell;
    // htmlCommand stays empty, so there is nothing to fall back on and the first failure's code
    // comes through.
    shell.openResult = SE_ERR_NOASSOC;
    EXPECT_EQ(LinkLabel::OpenAddress("https://x.example/", SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_TRUE(shell.runs.empty());
}

TEST(OpenAddress, FallbackRunsTheBrowserWithTheAddressAsOneArgument) {
    FakeShell shell;
    // Cut at the quote before %u, this leaves the quoted program and --new-window; those are
    // split, the address is added as the last argument, and --ignored is lost with the tail.
    shell.htmlCommand = "\"/opt/web browser/run\" --new-window \"%u\" --ignored";
    // The address joins the arguments after the splitting, so its spaces, quotes and semicolons
    // must arrive unchanged in one argument.
    const std::string address = "https://x.example/a b\"; rm -rf ~; echo \"";
    EXPECT_EQ(LinkLabel::OpenAddress(address, SW_SHOW), kOpenSucceeded);
    ASSERT_EQ(shell.runs.size(), 1u);
    EXPECT_EQ(shell.runs[0].first, "/opt/web browser/run");
    EXPECT_EQ(shell.runs[0].second, (std::vector<std::string>{"--new-window", address}));

    // When the fallback runs but fails, its own code is returned, not the handler's earlier one.
    shell.runResult = SE_ERR_FNF;
    EXPECT_EQ(LinkLabel::OpenAddress(address, SW_SHOW), SE_ERR_FNF);
    // The cut leaves an opening quote with no end, so the splitting fails and the command is
    // reported as an incomplete association.
    shell.htmlCommand = "\"unclosed %u";
    EXPECT_EQ(LinkLabel::OpenAddress(address, SW_SHOW), SE_ERR_ASSOCINCOMPLETE);
}

// No FakeShell is alive here, so Shell() is the desktop's own and really starts programs. A
// missing file in an existing directory and a missing directory have different codes.
TEST(OpenAddress, DesktopRunMapsMissingProgramsOntoTheCodes) {
    TempDir dir;
    EXPECT_EQ(Shell().Run("karaphon-no-such-program", {}), SE_ERR_FNF);
    EXPECT_EQ(Shell().Run(dir.Path("missing"), {}), SE_ERR_FNF);
    EXPECT_EQ(Shell().Run(dir.Path("no/such/dir/prog"), {}), SE_ERR_PNF);
    // The file exists but isn't a program that may be executed, which must not be reported as
    // missing.
    WriteFile(dir.Path("plain"), {'x'});
    EXPECT_EQ(Shell().Run(dir.Path("plain"), {}), SE_ERR_ACCESSDENIED);
    // Needs the usual true program on the search path. The semicolon is part of a single argument,
    // which true ignores.
    EXPECT_EQ(Shell().Run("true", {"a; false"}), kOpenSucceeded);
}

} // namespace
