/*
 * Lays one fixed dark palette over Qt's Fusion style. SkinPalette builds the colours from the
 * constants below, and everything else hands out that same result: Install sets it on the
 * application, while standardPalette and polish give it to Qt when it asks the style. Nothing is
 * cached, so each call builds a fresh palette.
 */
#include "app/window/SkinStyle.h"

#include <QApplication>
#include <QColor>
#include <QStyleFactory>

namespace {

// The skin's own colours (body.svg and the lyrics window).
const QColor kGraphite{0x2d, 0x31, 0x37};
const QColor kDeep{0x1e, 0x21, 0x25};
const QColor kRaised{0x3a, 0x3f, 0x47};
const QColor kEdge{0x16, 0x18, 0x1c};
const QColor kText{0xe9, 0xed, 0xf1};
const QColor kMuted{0x8e, 0x97, 0xa1};
const QColor kAmber{0xff, 0xae, 0x34};
// Same value as kDeep: selected text turns dark because the light kText would be hard to read on
// amber.
const QColor kOnAmber{0x1e, 0x21, 0x25};

} // namespace

// Fusion is named outright so that the base doesn't follow the desktop's native style; the proxy
// owns it.
SkinStyle::SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette SkinStyle::SkinPalette() {
    QPalette p;
    // Both groups get equal colours, so a window that loses focus looks the same.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, kGraphite);
        p.setColor(group, QPalette::WindowText, kText);
        p.setColor(group, QPalette::Base, kDeep);
        p.setColor(group, QPalette::AlternateBase, kGraphite);
        p.setColor(group, QPalette::Text, kText);
        p.setColor(group, QPalette::PlaceholderText, kMuted);
        p.setColor(group, QPalette::Button, kRaised);
        p.setColor(group, QPalette::ButtonText, kText);
        p.setColor(group, QPalette::BrightText, kAmber);
        p.setColor(group, QPalette::Highlight, kAmber);
        p.setColor(group, QPalette::HighlightedText, kOnAmber);
        p.setColor(group, QPalette::Link, kAmber);
        p.setColor(group, QPalette::LinkVisited, kAmber.darker(120));
        p.setColor(group, QPalette::ToolTipBase, kDeep);
        p.setColor(group, QPalette::ToolTipText, kText);
        // The bevel shades must run from light to dark. By HSV value, kRaised is 71, so Light is
        // about 92, Midlight 82, Mid 71, Dark 28 and Shadow 0.
        p.setColor(group, QPalette::Light, kRaised.lighter(130));
        p.setColor(group, QPalette::Midlight, kRaised.lighter(115));
        p.setColor(group, QPalette::Mid, kRaised);
        p.setColor(group, QPalette::Dark, kEdge);
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    // Disabled entries stay legible on graphite, only quieter.
    p.setColor(QPalette::Disabled, QPalette::Window, kGraphite);
    p.setColor(QPalette::Disabled, QPalette::Base, kDeep);
    // Graphite, the window's own colour, so a disabled button no longer stands out as raised.
    p.setColor(QPalette::Disabled, QPalette::Button, kGraphite);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kMuted);
    p.setColor(QPalette::Disabled, QPalette::Highlight, kRaised);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, kMuted);
    return p;
}

void SkinStyle::Install(QApplication& app) {
    auto* style = new SkinStyle;
    QApplication::setStyle(style);
    app.setPalette(SkinPalette());
}

QPalette SkinStyle::standardPalette() const {
    return SkinPalette();
}

// Replaces the incoming palette whole, so no desktop colours are left in it.
void SkinStyle::polish(QPalette& palette) {
    palette = SkinPalette();
}
