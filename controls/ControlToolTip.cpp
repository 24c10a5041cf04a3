/*
 * Keeps one tip text and the rectangle it belongs to, and answers the owner's tooltip events from
 * them. Text from a module's string table passes through the overload that takes a QString, and
 * that one sets the state HandleEvent reads.
 */
#include "controls/ControlToolTip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

void ControlToolTip::SetText(QWidget* owner, ResourceModule* module, unsigned id, bool activate) {
    const std::string text = LoadModuleString(module, id, 256);
    if (text.empty())
        return;
    const QString qtext = QString::fromStdString(text);
    SetText(owner, &qtext, activate);
}

void ControlToolTip::SetText(QWidget* owner, const QString* text, bool activate) {
    if (!text)
        return;
    // Only the first call takes the rectangle; later calls change the text and the activation and
    // keep it.
    if (!m_hasTool) {
        m_hasTool = true;
        m_rect = owner->rect();
    }
    m_text = *text;
    m_active = activate != false;
}

bool ControlToolTip::HandleEvent(QWidget* owner, QEvent* event) const {
    if (event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    // A disabled control offers nothing to do, so it explains nothing either.
    if (owner->isEnabled() && m_hasTool && m_active && !m_text.isEmpty() &&
        m_rect.contains(help->pos()))
        QToolTip::showText(help->globalPos(), m_text, owner, m_rect);
    else
        QToolTip::hideText();
    return true;
}
