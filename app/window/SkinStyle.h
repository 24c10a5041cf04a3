#pragma once
// The application's look beside the skinned window: the popup menu, the about box,
// message boxes, file dialogs and the save progress window are the toolkit's own
// widgets (Fusion underneath), coloured in the skin's graphite with light text and
// an amber accent.
#include <QPalette>
#include <QProxyStyle>

class QApplication;

class SkinStyle : public QProxyStyle {
public:
    SkinStyle();

    // Graphite, light text, amber for what is selected or has focus.
    static QPalette SkinPalette();
    // Makes this the style of app (which takes ownership) and its palette the
    // application's, so every window opened later gets both.
    static void Install(QApplication& app);

    QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
};
