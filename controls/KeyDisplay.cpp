#include "KeyDisplay.h"

#include "BitBlt.h"
#include "SkinResources.h"

#include <QPainter>

KeyDisplay::KeyDisplay(QWidget* parent) : QWidget(parent) {
    // It sits on the window's drag strip: presses go through to the window beneath,
    // so the strip drags wherever the display is.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
}

BOOL KeyDisplay::LoadImages(HINSTANCE hModule, const char* pszPlate, const char* pszDigits) {
    m_bmpPlate = LoadSkinBitmap(hModule, pszPlate);
    m_bmpDigits = LoadSkinBitmap(hModule, pszDigits);
    if (!HasImages()) {
        m_bmpPlate = QPixmap();
        m_bmpDigits = QPixmap();
        resize(0, 0);
        UpdateVisibility();
        return FALSE;
    }
    const QSize digits = SizeOf(m_bmpDigits);
    m_nCellWidth = digits.width() / 12;
    m_nCellHeight = digits.height();
    resize(SizeOf(m_bmpPlate));
    UpdateVisibility();
    update();
    return TRUE;
}

void KeyDisplay::SetOffset(int nSemitones) {
    if (nSemitones == m_nOffset)
        return;
    m_nOffset = nSemitones;
    UpdateVisibility();
    update();
}

void KeyDisplay::UpdateVisibility() {
    setVisible(HasImages() && m_nOffset != 0);
}

QString KeyDisplay::FormatOffset(int nSemitones) {
    return nSemitones > 0 ? QString::asprintf("+%d", nSemitones) : QString::number(nSemitones);
}

void KeyDisplay::paintEvent(QPaintEvent*) {
    if (!HasImages())
        return;
    QPainter painter(this);
    BitBlt(painter, 0, 0, m_bmpPlate);
    const QString text = FormatOffset(m_nOffset);
    // Right-aligned in the three cells; an offset that needs more shows its last three.
    int x = kCellsX + (kCells - int(std::min<qsizetype>(text.size(), kCells))) * m_nCellWidth;
    for (const QChar ch : text.right(kCells)) {
        const int cell = ch == '+' ? 10 : ch == '-' ? 11 : ch.digitValue();
        BitBlt(painter, x, kCellsY, m_nCellWidth, m_nCellHeight, m_bmpDigits, cell * m_nCellWidth,
               0);
        x += m_nCellWidth;
    }
}
