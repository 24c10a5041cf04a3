/*
 * Fills the view with one read-only, frameless text box that does its own scrolling, and rescales
 * the font whenever the view is resized.
 */
#include "LyricsPlainView.h"

#include "LyricsColours.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

LyricsPlainView::LyricsPlainView(const std::string& text, QWidget* parent)
    : LyricsView(parent), m_text(new QPlainTextEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setPlainText(QString::fromStdString(text));
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                              .arg(LyricsColours::Unsung.name()));
}

void LyricsPlainView::resizeEvent(QResizeEvent* event) {
    LyricsView::resizeEvent(event);
    QFont font = m_text->font();
    // Integer division: a height of 360 gives 20 pixels, and every height below 198 gives 10.
    font.setPixelSize(std::max(10, height() / 18));
    m_text->setFont(font);
}
