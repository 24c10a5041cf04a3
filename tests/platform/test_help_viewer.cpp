/*
 * Drives the help window through the same calls the program makes and checks the page, title, size
 * and colours that result. A path goes to HtmlHelp, which hands back the viewer; the tests then
 * read the viewer's state or emit its link signal. One viewer is reused from call to call, so a
 * pointer taken from the first call also shows the effect of later ones. The HelpTopic tests cover
 * the layer above, which builds the path from a directory and a topic.
 */
#include "app/window/HelpTopic.h"
#include "platform/help/HelpViewer.h"
#include "platform/help/HtmlHelp.h"
#include "tests/support/TestFiles.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

const std::string kChm = KARAPHON_CHM_PATH;
// The directory holding the built help file, passed as the start-up directory in the decoder help
// test. It is computed from kChm and so must stay defined after it.
const std::string kBuildDir = std::filesystem::path(kChm).parent_path().string();

// The cast down to HelpViewer is not checked at run time, so it holds only while HtmlHelp returns
// a HelpViewer or null. Null passes through both casts unchanged, and callers test for it before
// using the result.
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
    // The size comes from the window type's edges: 800 - 80 wide and 660 - 60 high.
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
    // While the message is shown no topic is current, so the name that failed is found only in the
    // text.
    EXPECT_EQ(viewer->CurrentTopic(), "");

    TempDir dir;
    // The directory is empty, so here the file itself is missing, not the topic; the message must
    // say which of the two went wrong.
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
    // Emitting the signal stands in for a mouse click. The viewer has handled it by the time emit
    // returns, so the topic can be checked at once.
    emit viewer->anchorClicked(QUrl("mp3support.htm"));
    EXPECT_EQ(viewer->CurrentTopic(), "/mp3support.htm");
    EXPECT_TRUE(viewer->toPlainText().contains("When a file is refused"));
    // A link with only a fragment moves within the page and must leave the current topic as it is.
    emit viewer->anchorClicked(QUrl("#tags"));
    EXPECT_EQ(viewer->CurrentTopic(), "/mp3support.htm");
    emit viewer->anchorClicked(QUrl("HOME.HTM"));
    EXPECT_EQ(viewer->CurrentTopic(), "/home.htm");

    const QVariant picture = viewer->loadResource(QTextDocument::ImageResource, QUrl("tip.png"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(picture.toByteArray()));
    EXPECT_EQ(image.size(), QSize(16, 16));
    // The style sheet reached the page: headings take its colour.
    EXPECT_TRUE(viewer->document()->toHtml().contains("#1a3c6e"));
}

// WCAG's contrast of two colours.
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is made linear, then weighted. The weights add up to 1, so
    // black gives 0 and white gives 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // Taking the larger and the smaller makes the order of the arguments irrelevant. Black on
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Under the skin's palette (amber links for graphite), the pages' text and links
// still read at 4.5:1 on their white.
TEST(HelpViewer, PagesKeepReadableColoursUnderTheSkinsPalette) {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QGuiApplication::palette();
    QPalette skin = before;
    // On white this amber reaches only about 1.85:1, so links that took the skin's colour would
    // fail the check below.
    skin.setColor(QPalette::Link, QColor(0xff, 0xae, 0x34));
    skin.setColor(QPalette::LinkVisited, QColor(0xff, 0xae, 0x34).darker(120));
    skin.setColor(QPalette::Base, QColor(0x2d, 0x31, 0x37));
    skin.setColor(QPalette::Text, QColor(0xe0, 0xe4, 0xe8));
    QGuiApplication::setPalette(skin);
    HelpViewer* viewer = Show(kChm + "::/mp3support.htm>help");
    ASSERT_NE(viewer, nullptr);
    // The document examined below is the home page, the last one shown.
    Show(kChm + "::/home.htm>home");
    const QColor page = viewer->palette().color(QPalette::Base);
    EXPECT_GE(Contrast(viewer->palette().color(QPalette::Text), page), 4.5);
    int links = 0;
    for (QTextBlock block = viewer->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // A fragment without a foreground brush is drawn in the palette's text colour, so that
            // colour is measured in its place; a block without a background falls back to the page
            // colour in the same way.
            const QColor text = format.foreground().style() == Qt::NoBrush
                                    ? viewer->palette().color(QPalette::Text)
                                    : format.foreground().color();
            const QColor ground = block.blockFormat().background().style() == Qt::NoBrush
                                      ? page
                                      : block.blockFormat().background().color();
            EXPECT_GE(Contrast(text, ground), 4.5) << it.fragment().text().toStdString();
            // Adds 1 for a fragment that links somewhere; an anchor that is only a named target
            // has no href and is left out.
            links += format.isAnchor() && !format.anchorHref().isEmpty();
        }
    // Without this the test would pass on a page whose links had been lost.
    EXPECT_GT(links, 0);
    QGuiApplication::setPalette(before);
}

TEST(HelpViewer, WindowTypeHelpSetsTitleAndSize) {
    HelpViewer* viewer = Show(kChm + "::/mp3support.htm>help");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "Karaphon Help: MP3 files");
    // 700 - 120 by 570 - 90, from the edges of the window type "help".
    EXPECT_EQ(viewer->size(), QSize(580, 480));
}

TEST(HelpTopic, DecoderHelpOpensTheMp3PageOnlyForWParamZero) {
    QWidget owner;
    EXPECT_EQ(OpenDecoderHelp(&owner, kBuildDir, 1), nullptr);
    HelpViewer* viewer = static_cast<HelpViewer*>(
        static_cast<QObject*>(OpenDecoderHelp(&owner, kBuildDir + "/", 0)));
    ASSERT_NE(viewer, nullptr);
    // As a child of owner, the viewer is deleted along with it, so the pointer must not be used
    // beyond this test.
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
    // A single byte will do, because only the path is built here and the file is not read as help.
    WriteFile(installed.Path("karaphon.chm"), {1});
    EXPECT_EQ(HelpTopicPath(start.Dir().string(), kMenuHelpTopic, installed.Dir().string()),
              installed.Path("karaphon.chm") + "::/Home.htm>home");
    WriteFile(start.Path("karaphon.chm"), {1});
    EXPECT_EQ(HelpTopicPath(start.Dir().string(), kMenuHelpTopic, installed.Dir().string()),
              start.Path("karaphon.chm") + "::/Home.htm>home");
}

} // namespace
