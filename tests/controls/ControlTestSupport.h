#pragma once
// Helpers for the widget tests: the skin module, mouse messages sent straight to a
// control with exact buttons and modifiers, pictures of what a control draws, and a
// parent window that records the window messages it receives.
#include "platform/qt/ResourceModule.h"
#include "platform/qt/WindowMessageEvent.h"

#include <QImage>
#include <QWidget>

#include <vector>

struct SkinModule {
    SkinModule() : module(ResourceModule::Load()) {}
    ~SkinModule() { ResourceModule::Free(module); }
    ResourceModule* module;
};

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A move with no button, a left press, a left release, a left double click.
void Hover(QWidget* widget, QPoint at);
void PressLeft(QWidget* widget, QPoint at);
void ReleaseLeft(QWidget* widget, QPoint at);
void DoubleClickLeft(QWidget* widget, QPoint at);

// What the widget draws by itself, over transparency, at 1x.
QImage Rendered(QWidget& widget);
// The skin bitmap name at 1x, in the format Rendered() gives.
QImage SkinImage(ResourceModule* module, const char* name);
QImage ProgramImage(unsigned id);

class MessageWindow : public QWidget {
public:
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Message> messages;
    int mousePresses = 0;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override { ++mousePresses; }
};
