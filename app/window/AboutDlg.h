#pragma once
// The about box: program icon, version line, copyright line and a link to the web
// site, every text from the skin module.
#include "controls/LinkLabel.h"
#include "platform/qt/ResourceModule.h"

#include <QDialog>

#include <string>

class QLabel;

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    // Control identifiers of the about box's template.
    static constexpr int IDC_VERSION = 1072;
    static constexpr int IDC_COPYRIGHT = 1073;
    static constexpr int IDC_WEBSITE = 1074;

    explicit AboutDlg(QWidget* parent = nullptr);

    // Fills in the texts and sets up the link, then runs the box modally.
    int DoModal();
    // The texts and the link; called by DoModal before the box shows. Returns true.
    bool OnInitDialog();

    // The control with a template identifier (nullptr for others).
    QWidget* Control(int id) const;

    ResourceModule* m_resModule = nullptr; // skin module, set by the opener before DoModal

private:
    void UpdateData(bool saveAndValidate);
    QRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;
    static QIcon ProgramIcon();
    static QCursor LinkCursor(ResourceModule* module);

    std::string m_temp;
    std::string m_versionNumber;
    LinkLabel m_link;
    std::string m_website;
    std::string m_versionText;
    std::string m_copyrightText;

    QLabel* m_icon;
    QLabel* m_version;
    QLabel* m_copyright;
    bool m_linkBound = false;
};
