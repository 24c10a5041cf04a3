#pragma once
// A dialog's static text turned into a web link: drawn in the link colour, underlined,
// on the dialog's own background, with the address as its tooltip; a click opens the
// address and, once that worked, the text shows in the visited colour.
#include "platform/WinTypes.h"

#include <QColor>
#include <QCursor>
#include <QLabel>

#include <functional>
#include <optional>
#include <string>

using COLORREF = QColor;

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    // Style bits of the static text that the label looks at.
    static constexpr std::uint32_t SS_LEFT = 0x0000;
    static constexpr std::uint32_t SS_CENTER = 0x0001;
    static constexpr std::uint32_t SS_RIGHT = 0x0002;
    static constexpr std::uint32_t SS_NOTIFY = 0x0100;
    static constexpr std::uint32_t SS_CENTERIMAGE = 0x0200;

    // How an address is opened: returns above 32 on success, else an error code.
    using Opener = std::function<int(const std::string& address, int showCmd)>;

    explicit LinkLabel(QWidget* parent = nullptr);
    ~LinkLabel() override;

    // The static text's style; set before PreSubclassWindow, as a template would.
    void SetStyle(std::uint32_t style);
    std::uint32_t GetStyle() const { return m_style; }

    // Attaches the link behaviour to the label as it stands (text, place, style):
    // clicks reported, address and text completed from each other, fitted to the text,
    // arrow cursor, tooltip with the address.
    void PreSubclassWindow();

    void SetAddress(const std::string& address);
    const std::string& GetAddress() const { return m_address; }
    void SetLinkColours(COLORREF clrNormal, COLORREF clrVisited);
    void MarkVisited(bool visited);
    void SetUnderlined(bool underlined);
    void SetHoverCursor(const QCursor& cursor);

    bool IsVisited() const { return m_opened; }
    // The colour the text is drawn in now.
    COLORREF TextColour() const { return m_opened ? m_visitedColour : m_normalColour; }
    // Whether the underlined font has been made (it is made at the first paint).
    bool HasUnderlinedFont() const { return m_fontUnderlined.has_value(); }

    // Resizes the label to its text, keeping the edge its alignment names.
    void FitToText();

    // What a click does; tests put a fake here. The default is OpenAddress.
    void SetOpener(Opener opener);

    // Opens the address with the desktop's handler, else with the application
    // registered for web pages. Returns above 32 on success, else an error code.
    static int OpenAddress(const std::string& address, int showCommand);
    // Tells the user why the address could not be opened.
    void ShowOpenError(int error);

    // The handler of a click on the label.
    void OnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Alignment AlignmentForStyle() const;

    std::uint32_t m_style = SS_LEFT;
    COLORREF m_normalColour{0, 0, 238};
    COLORREF m_visitedColour{85, 26, 139};
    bool m_opened = false;
    bool m_underlined = true;
    std::string m_address;
    std::optional<QFont> m_fontUnderlined;
    QCursor m_hoverCursor;
    Opener m_opener;
    bool m_pressed = false;
};
