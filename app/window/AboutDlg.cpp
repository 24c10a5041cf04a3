#include "app/window/AboutDlg.h"

#include "app/window/SkinStyle.h"
#include "platform/qt/DialogOwner.h"
#include "platform/qt/SkinResources.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include <cstdio>

AboutDlg::AboutDlg(QWidget* parent)
    : QDialog(parent), m_link(this), m_icon(new QLabel(this)), m_version(new QLabel(this)),
      m_copyright(new QLabel(this)) {
    // The template: 199 by 66 units, caption and system menu, no other buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(DialogUnitsToPixels(0, 0, 199, 66).size());

    const QRect iconRect = DialogUnitsToPixels(14, 10, 0, 0);
    m_icon->setPixmap(ProgramIcon().pixmap(32, 32));
    m_icon->setGeometry(iconRect.x(), iconRect.y(), 32, 32);

    m_version->setTextFormat(Qt::PlainText); // no prefix processing
    m_version->setGeometry(DialogUnitsToPixels(40, 13, 154, 8));
    m_copyright->setTextFormat(Qt::PlainText);
    m_copyright->setGeometry(DialogUnitsToPixels(40, 28, 157, 10));
    m_link.setGeometry(DialogUnitsToPixels(40, 39, 155, 10));
    for (QLabel* label : {m_version, m_copyright, static_cast<QLabel*>(&m_link)})
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Dialog units of the box's font: a quarter of its average character width
// horizontally, an eighth of its height vertically.
QRect AboutDlg::DialogUnitsToPixels(int x, int y, int cx, int cy) const {
    const QFontMetrics metrics(font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = metrics.height();
    auto px = [&](int units, int base, int per) { return (units * base + per / 2) / per; };
    return QRect(px(x, baseX, 4), px(y, baseY, 8), px(cx, baseX, 4), px(cy, baseY, 8));
}

QWidget* AboutDlg::Control(int id) const {
    switch (id) {
    case IDC_VERSION:
        return m_version;
    case IDC_COPYRIGHT:
        return m_copyright;
    case IDC_WEBSITE:
        return const_cast<LinkLabel*>(&m_link);
    default:
        return nullptr;
    }
}

int AboutDlg::DoModal() {
    OnInitDialog();
    KeepAboveOwner(this);
    return exec();
}

bool AboutDlg::OnInitDialog() {
    m_versionNumber = LoadModuleString(m_resModule, 74);
    m_temp = LoadModuleString(m_resModule, 60);
    setWindowTitle(QString::fromStdString(m_temp));
    m_temp = LoadModuleString(m_resModule, 53);
    m_copyrightText = m_temp;
    m_temp = LoadModuleString(m_resModule, 56);
    m_versionText = m_temp + " " + m_versionNumber + "." KARAPHON_VERSION_PATCH;
    m_temp = LoadModuleString(m_resModule, 59);
    m_website = m_temp;
    UpdateData(false);
    const std::string address = LoadModuleString(m_resModule, 14);

    m_link.SetAddress(address);
    m_link.SetUnderlined(true);
    m_link.SetHoverCursor(LinkCursor(m_resModule));
    // On the skin's dark palette the classic blue and purple cannot be read: the
    // palette's own link colours (amber) take their place there.
    if (dynamic_cast<const SkinStyle*>(QApplication::style())) {
        const QPalette skin = SkinStyle::SkinPalette();
        m_link.SetLinkColours(skin.color(QPalette::Link), skin.color(QPalette::LinkVisited));
    } else {
        m_link.SetLinkColours(QColor(0, 0, 255), QColor(85, 26, 139));
    }
    return true;
}

// Both directions of the exchange between the text members and the controls; the
// first exchange also makes the web-site text a link.
void AboutDlg::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        m_website = m_link.text().toStdString();
        m_versionText = m_version->text().toStdString();
        m_copyrightText = m_copyright->text().toStdString();
        return;
    }
    m_link.setText(QString::fromStdString(m_website));
    m_version->setText(QString::fromStdString(m_versionText));
    m_copyright->setText(QString::fromStdString(m_copyrightText));
    if (!m_linkBound) {
        m_link.PreSubclassWindow();
        m_linkBound = true;
    }
}

// The program's icon: the application's window icon, which the program sets from its
// icon resource at start-up; a standard picture until then.
// Icon 1029 of the program's own resources.
QIcon AboutDlg::ProgramIcon() {
    return LoadProgramIcon(1029);
}

// The hand cursor shown over the link: "GUIHAND2" of the skin module.
QCursor AboutDlg::LinkCursor(ResourceModule* module) {
    return LoadSkinCursor(module, "GUIHAND2");
}
