/*
 * Holds a word and a lit flag; SetMethod stores a change and schedules a repaint, and paintEvent
 * draws from those two alone.
 */
#include "controls/MethodDisplay.h"

#include <QPainter>

MethodDisplay::MethodDisplay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MethodDisplay::SetMethod(const QString& text, bool lit) {
    // Repeating the current word and flag schedules no repaint.
    if (text == m_text && lit == m_lit)
        return;
    m_text = text;
    m_lit = lit;
    update();
}

QColor MethodDisplay::LitColour() {
    return QColor(0xff, 0xae, 0x34);
}

QColor MethodDisplay::PlainColour() {
    return QColor(0xae, 0xb6, 0xbf);
}

void MethodDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The skin's label face, at the smallest size whose letters stay letters at 1x.
    QFont face(QStringLiteral("DejaVu Sans"));
    face.setBold(true);
    // Pixels, not points, so the size doesn't follow the screen's DPI.
    face.setPixelSize(7);
    face.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    face.setHintingPreference(QFont::PreferFullHinting);
    painter.setFont(face);
    painter.setPen(m_lit ? LitColour() : PlainColour());
    // Anchored right, so a word too wide for the box loses its left end.
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_text);
}
