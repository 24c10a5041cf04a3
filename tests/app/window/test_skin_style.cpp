// The application's style: the popup menu, the about box, message boxes, the file
// dialog and the save progress window in the skin's colours, readable.
#include "app/window/AboutDlg.h"
#include "app/window/SaveProgressDlg.h"
#include "app/window/SkinStyle.h"
#include "controls/LinkLabel.h"
#include "engine/BassHistory.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/WindowMessageEvent.h"

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The contrast ratio of two colours as readability guidelines measure it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    // Each channel, read as 0 to 1, is first taken out of the sRGB curve and then weighted. The
    // weights add up to 1, so black comes out as 0 and white as 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter and the
    // result never falls below 1. White on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct SkinStyleFixture : ::testing::Test {
    // Installs on the running application, so a QApplication has to exist before the first test.
    // The fixture does not put an earlier style back afterwards.
    void SetUp() override { SkinStyle::Install(*qApp); }
};

} // namespace

TEST_F(SkinStyleFixture, ThePaletteIsDarkAndEveryTextOnItReadable) {
    const QPalette p = SkinStyle::SkinPalette();
    EXPECT_LT(p.color(QPalette::Window).lightness(), 64); // graphite
    EXPECT_GT(p.color(QPalette::WindowText).lightness(), 200);
    EXPECT_EQ(p.color(QPalette::Highlight), QColor(0xff, 0xae, 0x34)); // amber
    const struct {
        QPalette::ColorGroup group;
        QPalette::ColorRole text, ground;
        // The smallest contrast ratio accepted for the pair. Disabled text is held to 3, while
        // active and inactive text must reach 4.5 or 7.
        double least;
    } pairs[] = {
        {QPalette::Active, QPalette::WindowText, QPalette::Window, 7},
        {QPalette::Active, QPalette::Text, QPalette::Base, 7},
        {QPalette::Active, QPalette::ButtonText, QPalette::Button, 4.5},
        {QPalette::Active, QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {QPalette::Active, QPalette::Link, QPalette::Window, 4.5},
        {QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase, 7},
        {QPalette::Inactive, QPalette::WindowText, QPalette::Window, 7},
        {QPalette::Disabled, QPalette::WindowText, QPalette::Window, 3},
        {QPalette::Disabled, QPalette::ButtonText, QPalette::Button, 3},
    };
    // EXPECT rather than ASSERT, so one run lists all the pairs that fall short.
    for (const auto& pair : pairs)
        EXPECT_GE(Contrast(p.color(pair.group, pair.text), p.color(pair.group, pair.ground)),
                  pair.least)
            << "role " << pair.text << " on " << pair.ground << " in group " << pair.group;
}

TEST_F(SkinStyleFixture, EveryDialogOfThePlayerTakesIt) {
    const QColor graphite = SkinStyle::SkinPalette().color(QPalette::Window);
    QMenu menu;
    QMessageBox box(QMessageBox::Information, "Tovik Karaphon", "Unsupported file format!");
    QFileDialog files;
    // A native dialog would be drawn by the platform and take neither this palette nor this style.
    files.setOption(QFileDialog::DontUseNativeDialog);
    AboutDlg about;
    BassHistory history;
    SaveProgressDlg progress(history);
    // None of the five is shown. Palette and style are read straight from the widgets, which take
    // them from the application.
    for (QWidget* w : std::initializer_list<QWidget*>{&menu, &box, &files, &about, &progress}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), graphite) << w->metaObject()->className();
        EXPECT_EQ(w->style(), QApplication::style()) << w->metaObject()->className();
    }
    // Fusion underneath: the system's own widgets, drawn in these colours.
    auto* skin = dynamic_cast<SkinStyle*>(QApplication::style());
    // The cast gives null when another style is installed, and the next check dereferences the
    // pointer.
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->baseStyle()->name().toLower(), QStringLiteral("fusion"));

    // The about box's link is amber, not the classic blue, on graphite.
    about.OnInitDialog();
    // The cast is unchecked, so the control with this id has to stay a LinkLabel.
    auto* link = static_cast<LinkLabel*>(about.Control(AboutDlg::IDC_WEBSITE));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TextColour(), SkinStyle::SkinPalette().color(QPalette::Link));
    EXPECT_GE(Contrast(link->TextColour(), graphite), 4.5);
}

TEST_F(SkinStyleFixture, EveryMessageCarriesTheWindowsTitle) {
    QtUi ui;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tovik Karaphon"));
    // AppMessageBox below is given a text and no caption, so its title has to come from this
    // window.
    ui.SetMainWindow(HwndOf(&window));
    QStringList captions;
    // Each box is read and closed from its own loop.
    QTimer closer;
    // Both message calls block in an event loop of their own. The timer must therefore be running
    // before the first call, or nobody would close the box.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            captions << box->windowTitle();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(5);
    ui.AppMessageBox("the decoder's own notice");
    ui.MessageBox(HwndOf(&window), "Unsupported file format!", "Tovik Karaphon", MB_OK);
    // ui is declared before window and outlives it, so the handle is dropped while the window
    // still exists.
    ui.SetMainWindow(nullptr);
    EXPECT_EQ(captions, QStringList({"Tovik Karaphon", "Tovik Karaphon"}));
}
