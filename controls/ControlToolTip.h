#pragma once
// The tooltip of a skinned control: one tool (tool 1) covering the rectangle the
// control had when the tool was added, with a text from a module's string table.
// The owner sets the text after placing the control, since the tool keeps its
// rectangle; until then, or while deactivated, no tip is shown.
#include "platform/qt/ResourceModule.h"

#include <QRect>
#include <QString>

class QEvent;
class QWidget;

class ControlToolTip {
public:
    // Loads string id of module (at most 255 characters); an empty string changes
    // nothing, any other text goes to the next operation.
    void SetText(QWidget* owner, ResourceModule* module, unsigned id, bool activate);
    // Adds tool 1 on first use with owner's current client rectangle, sets its text,
    // and activates or deactivates the tip. A null text does nothing.
    void SetText(QWidget* owner, const QString* text, bool activate);

    // Shows or hides the tip for owner's tooltip events; returns true for them.
    bool HandleEvent(QWidget* owner, QEvent* event) const;

    bool HasTool() const { return m_hasTool; }
    bool IsActive() const { return m_active; }
    const QString& Text() const { return m_text; }
    const QRect& ToolRect() const { return m_rect; }

private:
    bool m_hasTool = false;
    bool m_active = false;
    QString m_text;
    QRect m_rect;
};
