/*
 * A text label that opens an address when clicked. PreSubclassWindow prepares it once text and
 * style are in place: it fills in the address or the text from the other, shrinks the label to its
 * text and sets cursor and tooltip. A left press and release inside the label lead to OnClicked,
 * which calls the opener and takes a result above 32 as success, the ShellExecute convention;
 * success marks the link visited, failure beeps and shows a message.
 */
#include "controls/LinkLabel.h"

#include "platform/qt/ShellOpen.h"
#include "platform/qt/UiServices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent), m_opener(&LinkLabel::OpenAddress) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false); // the dialog's background shows through
    setAlignment(AlignmentForStyle());
}

LinkLabel::~LinkLabel() = default;

void LinkLabel::SetStyle(std::uint32_t style) {
    // Replaces the whole style, including the SS_NOTIFY that PreSubclassWindow adds; without that
    // bit clicks are ignored. The label is realigned but not fitted again.
    m_style = style;
    setAlignment(AlignmentForStyle());
}

Qt::Alignment LinkLabel::AlignmentForStyle() const {
    Qt::Alignment a = (m_style & SS_CENTER)  ? Qt::AlignHCenter
                      : (m_style & SS_RIGHT) ? Qt::AlignRight
                                             : Qt::AlignLeft;
    return a | ((m_style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop);
}

void LinkLabel::PreSubclassWindow() {
    m_style |= SS_NOTIFY;
    // An address set earlier is kept; otherwise the text serves as the address. The text must be
    // settled before FitToText, which measures it.
    if (m_address.empty())
        m_address = text().toStdString();
    if (text().isEmpty())
        setText(QString::fromStdString(m_address));
    FitToText();
    // This replaces a cursor set earlier, so SetHoverCursor has to come after this call to have an
    // effect.
    m_hoverCursor = QCursor(Qt::ArrowCursor);
    setCursor(m_hoverCursor);
    setToolTip(QString::fromStdString(m_address));
}

void LinkLabel::SetAddress(const std::string& address) {
    m_address = address;
    // The fit measures the shown text, which a new address does not change.
    FitToText();
    setToolTip(QString::fromStdString(m_address));
}

void LinkLabel::SetLinkColours(COLORREF clrNormal, COLORREF clrVisited) {
    m_normalColour = clrNormal;
    m_visitedColour = clrVisited;
    update();
}

void LinkLabel::MarkVisited(bool visited) {
    m_opened = visited;
    update();
}

void LinkLabel::SetUnderlined(bool underlined) {
    m_underlined = underlined;
    update();
}

void LinkLabel::SetHoverCursor(const QCursor& cursor) {
    m_hoverCursor = cursor;
    setCursor(m_hoverCursor);
}

void LinkLabel::SetOpener(Opener opener) {
    // An empty opener brings back the default one, so OnClicked always has something to call.
    m_opener = opener ? std::move(opener) : Opener(&LinkLabel::OpenAddress);
}

// Measured with the label's own font (the one it draws with); the underline does not
// change the size of the text.
void LinkLabel::FitToText() {
    QRect rect = geometry(); // already in the parent's coordinates
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(Qt::TextSingleLine, this->text());
    const int cx = text.width(), cy = text.height();

    if (m_style & SS_CENTERIMAGE) {
        // Trims both sides equally, so the text keeps its middle: a height of 40 with text 16 high
        // gives 12 off each side. Text larger than the label makes shrink negative and the label
        // grows instead.
        const int shrink = (rect.height() - cy) / 2;
        rect.adjust(0, shrink, 0, -shrink);
    } else {
        rect.setHeight(cy);
    }
    if (m_style & SS_CENTER) {
        const int shrink = (rect.width() - cx) / 2;
        rect.adjust(shrink, 0, -shrink, 0);
    } else if (m_style & SS_RIGHT) {
        // Moving only the left edge keeps the right one in place, and the width becomes exactly
        // cx.
        rect.setLeft(rect.x() + rect.width() - cx);
    } else {
        rect.setWidth(cx);
    }
    setGeometry(rect);
}

void LinkLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(TextColour());
    if (m_underlined) {
        // Made once: a later change of the label's font does not renew it.
        if (!m_fontUnderlined) {
            QFont underlined = font();
            underlined.setUnderline(true);
            m_fontUnderlined = underlined;
        }
        painter.setFont(*m_fontUnderlined);
    } else {
        painter.setFont(font());
    }
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    // Accepted, so that the release comes back to the label.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The press must have begun here with the left button, and the release must fall inside the
    // label; dragging off before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click && (m_style & SS_NOTIFY))
        OnClicked();
}

void LinkLabel::OnClicked() {
    const int result = m_opener(m_address, SW_SHOW);
    // A failed attempt clears an earlier visited state without a repaint.
    m_opened = result > 32;
    if (!m_opened) {
        QApplication::beep();
        ShowOpenError(result);
    } else {
        MarkVisited(true);
    }
}

int LinkLabel::OpenAddress(const std::string& address, int) {
    // Tries the shell's own way of opening the address first, then the command registered for HTML
    // documents, run with the address as its last argument.
    ShellServices& shell = Shell();
    const int shellResult = shell.OpenDocument(address);
    if (shellResult > 32)
        return shellResult;
    std::string command;
    if (!shell.HtmlOpenCommand(command))
        return shellResult;
    // The address becomes one argument of its own, whatever characters it holds.
    std::vector<std::string> argv;
    if (!SplitDesktopCommand(CutAtPlaceholder(command), argv))
        return SE_ERR_ASSOCINCOMPLETE;
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    args.push_back(address);
    return shell.Run(argv.front(), args);
}

void LinkLabel::ShowOpenError(int error) {
    std::string reason;
    // The codes are those of ShellExecute, where 0 stands for lack of memory or resources; a code
    // without a text of its own is shown as a number.
    switch (error) {
    case 0:
        reason = "The operating system is out\nof memory or resources.";
        break;
    case SE_ERR_FNF:
        reason = "The specified file was not found.";
        break;
    case SE_ERR_PNF:
        reason = "The specified path was not found.";
        break;
    case SE_ERR_ACCESSDENIED:
        reason = "The operating system denied\naccess to the specified file.";
        break;
    case SE_ERR_ASSOCINCOMPLETE:
        reason = "The filename association is\nincomplete or invalid.";
        break;
    case SE_ERR_NOASSOC:
        reason = "There is no application associated\nwith the given filename extension.";
        break;
    default:
        reason = "Unknown Error (" + std::to_string(error) + ") occurred.";
        break;
    }
    Ui().MessageBox(static_cast<QObject*>(window()), "Unable to open hyperlink:\n\n" + reason,
                    "Tovik Karaphon", MB_OK | MB_ICONEXCLAMATION);
}
