#include "app/lyrics/LyricsPlainView.h"

#include "app/lyrics/LyricsColours.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Paragraphs are laid out whole: one of megabytes (a tag without line breaks) would
// hold the window for seconds. Longer ones are broken at a space after this many
// characters, or anywhere after four times as many.
constexpr int kParagraphChars = 1000;

QString InParagraphs(const QString& text) {
    QString out;
    out.reserve(text.size());
    int run = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            run = 0;
        } else if ((run >= kParagraphChars && c == u' ') || run >= 4 * kParagraphChars) {
            out += u'\n';
            run = 0;
            if (c == u' ')
                continue;
        }
        out += c;
        ++run;
    }
    return out;
}

} // namespace

LyricsPlainView::LyricsPlainView(const std::string& text, std::int64_t lengthMs, QWidget* parent)
    : LyricsView(parent), m_text(new QPlainTextEdit(this)), m_lengthMs(lengthMs) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // The window's keys stay the window's; the wheel and the scroll bar still work.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setAcceptDrops(false);
    m_text->viewport()->setAcceptDrops(false);
    m_text->setPlainText(InParagraphs(QString::fromStdString(text)));
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                              .arg(LyricsColours::Unsung.name()));
    // Every move the user makes (wheel, drag, click on the bar) holds the text.
    connect(m_text->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { m_heldAtMs = m_playedMs; });
}

void LyricsPlainView::ShowTime(double playedMs) {
    m_playedMs = playedMs;
    if (m_heldAtMs >= 0) {
        if (playedMs < m_heldAtMs - 1000 || playedMs >= m_heldAtMs + kHoldMs)
            m_heldAtMs = -1;
        else
            return;
    }
    if (m_lengthMs <= 0)
        return;
    QScrollBar* bar = m_text->verticalScrollBar();
    const double share = std::clamp(playedMs / static_cast<double>(m_lengthMs), 0.0, 1.0);
    const int target =
        bar->minimum() + static_cast<int>(std::lround(share * (bar->maximum() - bar->minimum())));
    if (bar->value() != target)
        bar->setValue(target); // setValue is no user action: nothing is held
}

void LyricsPlainView::resizeEvent(QResizeEvent* event) {
    LyricsView::resizeEvent(event);
    QFont font = m_text->font();
    font.setPixelSize(std::max(10, height() / 18));
    m_text->setFont(font);
    // The margins of the timed lines: 4 % of the width on each side.
    m_text->document()->setDocumentMargin(width() * 4 / 100);
}
