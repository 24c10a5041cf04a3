/*
 * Drives the help window through the same calls the program makes and checks the page, title and
 * size that result. A path goes through HtmlHelp, which shows the topic in one shared viewer, and
 * the tests then read the viewer's state. Because that window is reused by later calls, a test
 * first shows the page it needs instead of relying on a fresh window. The last tests cover the
 * functions that build the path from a directory and a topic.
 */
#include "HelpTopic.h"
#include "HelpViewer.h"
#include "HtmlHelp.h"
#include "TestFiles.h"

#include <QImage>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string kChm = KARAPHON_CHM_PATH;
// Built from kChm, so it must stay below it: globals of one source file are initialised in order.
const std::string kBuildDir = std::filesystem::path(kChm).parent_path().string();

// The casts check nothing at run time, so this holds only while HtmlHelp returns a HelpViewer or
// null.
HelpViewer* Show(const std::string& path, QWidget* owner = nullptr) {
    return static_cast<HelpViewer*>(
        static_cast<QObject*>(HtmlHelp(owner, path, HH_DISPLAY_TOPIC, 0)));
}

TEST(HelpViewer, BothSpellingsOfTheHomeTopicShowTheSamePageInTheHomeWindow) {
    HelpViewer* viewer = Show(kChm + "::/Home.htm>home");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->CurrentTopic(), "/home.htm");
    const QString upper = viewer->toPlainText();
    EXPECT_TRUE(upper.contains("Using Karaphon"));
    EXPECT_EQ(viewer->windowTitle(), "Karaphon Help");
    EXPECT_EQ(viewer->size(), QSize(720, 600));

    EXPECT_EQ(Show(kChm + "::/home.htm>home"), viewer) << "one help window serves every call";
    EXPECT_EQ(viewer->CurrentTopic(), "/home.htm");
    EXPECT_EQ(viewer->toPlainText(), upper);
}

TEST(HelpViewer, UnknownTopicAndMissingFileShowPageNotFound) {
    HelpViewer* viewer = Show(kChm + "::/nosuch.htm>home");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->toPlainText().contains("Page not found"));
    EXPECT_TRUE(viewer->toPlainText().contains("nosuch.htm"));
    // A failed lookup also clears the current topic, so the page shown before isn't reported as
    // current.
    EXPECT_EQ(viewer->CurrentTopic(), "");

    TempDir dir;
    // The return value isn't needed, as the message appears in the viewer already held.
    Show(dir.Path("karaphon.chm") + "::/home.htm>home");
    EXPECT_TRUE(viewer->toPlainText().contains("Page not found"));
    EXPECT_TRUE(viewer->toPlainText().contains("could not be opened"));

    // A good page afterwards replaces the message.
    Show(kChm + "::/mp3support.htm>help");
    EXPECT_EQ(viewer->CurrentTopic(), "/mp3support.htm");
    EXPECT_FALSE(viewer->toPlainText().contains("Page not found"));
}

TEST(HelpViewer, FollowsInternalLinksAndShowsPictures) {
    HelpViewer* viewer = Show(kChm + "::/home.htm>home");
    ASSERT_NE(viewer, nullptr);
    // Emitting the signal stands in for a mouse click on a link, whose address is relative to the
    // current page.
    emit viewer->anchorClicked(QUrl("mp3support.htm"));
    EXPECT_EQ(viewer->CurrentTopic(), "/mp3support.htm");
    EXPECT_TRUE(viewer->toPlainText().contains("When a file is refused"));
    // A bare anchor moves within the page, so the topic stays.
    emit viewer->anchorClicked(QUrl("#tags"));
    EXPECT_EQ(viewer->CurrentTopic(), "/mp3support.htm");
    emit viewer->anchorClicked(QUrl("HOME.HTM"));
    EXPECT_EQ(viewer->CurrentTopic(), "/home.htm");

    // The viewer hands out the picture's raw file bytes, which are decoded here to prove they
    // arrived whole.
    const QVariant picture = viewer->loadResource(QTextDocument::ImageResource, QUrl("tip.png"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(picture.toByteArray()));
    EXPECT_EQ(image.size(), QSize(16, 16));
    // The style sheet reached the page: headings take its colour.
    EXPECT_TRUE(viewer->document()->toHtml().contains("#1a3c6e"));
}

TEST(HelpViewer, WindowTypeHelpSetsTitleAndSize) {
    HelpViewer* viewer = Show(kChm + "::/mp3support.htm>help");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "Karaphon Help: MP3 files");
    // From the window type's edges: 700 - 120 = 580 wide and 570 - 90 = 480 high.
    EXPECT_EQ(viewer->size(), QSize(580, 480));
}

TEST(HelpTopic, DecoderHelpOpensTheMp3PageOnlyForWParamZero) {
    QWidget owner;
    EXPECT_EQ(OpenDecoderHelp(&owner, kBuildDir, 1), nullptr);
    HelpViewer* viewer = static_cast<HelpViewer*>(
        static_cast<QObject*>(OpenDecoderHelp(&owner, kBuildDir + "/", 0)));
    ASSERT_NE(viewer, nullptr);
    // The viewer is now a child of a local widget, and Qt deletes children with their parent, so
    // this pointer must not outlive the test.
    EXPECT_EQ(viewer->parentWidget(), &owner);
    EXPECT_EQ(viewer->CurrentTopic(), "/mp3support.htm");
    // The menu's topic and F1's topic name one page.
    OpenHelpTopic(&owner, kBuildDir, kMenuHelpTopic);
    EXPECT_EQ(viewer->CurrentTopic(), "/home.htm");
    OpenHelpTopic(&owner, kBuildDir, kWinHelpTopic);
    EXPECT_EQ(viewer->CurrentTopic(), "/home.htm");
}

TEST(HelpTopic, PathNamesTheFileInTheStartUpDirectoryFirst) {
    TempDir start, installed;
    WriteFile(installed.Path("karaphon.chm"), {1});
    EXPECT_EQ(HelpTopicPath(start.Dir().string(), kMenuHelpTopic, installed.Dir().string()),
              installed.Path("karaphon.chm") + "::/Home.htm>home");
    WriteFile(start.Path("karaphon.chm"), {1});
    EXPECT_EQ(HelpTopicPath(start.Dir().string(), kMenuHelpTopic, installed.Dir().string()),
              start.Path("karaphon.chm") + "::/Home.htm>home");
}

} // namespace
