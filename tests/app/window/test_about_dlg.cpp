/*
 * Builds the about box without showing it and reads its controls back by id. The dialog takes its
 * texts from the module held in m_resModule when OnInitDialog runs, so each test that wants real
 * strings assigns the module first. The expected values are loaded from the same module by string
 * number, which ties each control to its string.
 */
#include "app/window/AboutDlg.h"
#include "controls/LinkLabel.h"
#include "tests/support/RecordingUi.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The cast is unchecked: id must belong to an existing control that is a QLabel, or a class
// derived from it such as the link.
QString TextOf(const AboutDlg& dlg, int id) {
    return static_cast<QLabel*>(dlg.Control(id))->text();
}

TEST(AboutBox, TextsComeFromTheSkinModule) {
    ResourceModule* module = ResourceModule::Load();
    ASSERT_NE(module, nullptr);
    AboutDlg dlg;
    dlg.m_resModule = module;
    EXPECT_EQ(dlg.OnInitDialog(), true);

    EXPECT_EQ(dlg.windowTitle().toStdString(), LoadModuleString(module, 60));
    // String 56, one blank, string 74 and ".3" with nothing between; the same version
    // as karaphon-cook --version prints.
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_VERSION).toStdString(),
              LoadModuleString(module, 56) + " " + LoadModuleString(module, 74) + ".3");
    // The literal pins the strings themselves; the comparison above would also hold if both sides
    // loaded wrong text.
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_VERSION), "Karaphon version 2.0.3");
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_VERSION).toStdString(),
              std::string("Karaphon version ") + KARAPHON_VERSION);
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_COPYRIGHT).toStdString(), LoadModuleString(module, 53));

    auto* link = static_cast<LinkLabel*>(dlg.Control(AboutDlg::IDC_WEBSITE));
    EXPECT_EQ(link->text().toStdString(), LoadModuleString(module, 59));
    EXPECT_EQ(link->GetAddress(), LoadModuleString(module, 14));
    EXPECT_EQ(link->toolTip().toStdString(), LoadModuleString(module, 14));
    EXPECT_EQ(link->TextColour(), QColor(0, 0, 255));
    EXPECT_TRUE(link->GetStyle() & LinkLabel::SS_NOTIFY);
    EXPECT_EQ(dlg.Control(1075), nullptr);
    ResourceModule::Free(module);
}

// With no module assigned, both version strings come back empty, leaving the blank and ".3" that
// the dialog adds itself.
TEST(AboutBox, MissingStringsLeaveTheTextsEmptyButTheVersionSuffix) {
    AboutDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.windowTitle(), "");
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_VERSION), " .3");
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_COPYRIGHT), "");
    EXPECT_EQ(TextOf(dlg, AboutDlg::IDC_WEBSITE), "");
}

TEST(AboutBox, ClickingTheLinkMarksItVisited) {
    RecordingUi ui;
    ResourceModule* module = ResourceModule::Load();
    AboutDlg dlg;
    dlg.m_resModule = module;
    dlg.OnInitDialog();
    auto* link = static_cast<LinkLabel*>(dlg.Control(AboutDlg::IDC_WEBSITE));
    std::string opened;
    // Replaces the real opening of the address, so the click only records it here.
    link->SetOpener([&](const std::string& address, int) {
        opened = address;
        return 33;
    });
    link->OnClicked();
    EXPECT_EQ(opened, LoadModuleString(module, 14));
    EXPECT_EQ(link->TextColour(), QColor(85, 26, 139));
    EXPECT_TRUE(ui.Boxes().empty());
    ResourceModule::Free(module);
}

} // namespace
