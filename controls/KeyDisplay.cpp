#include "controls/KeyDisplay.h"

#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"

#include <QPainter>

KeyDisplay::KeyDisplay(QWidget* parent) : QWidget(parent) {
    // It sits on the window's drag strip: presses go through to the window beneath,
    // so the strip drags wherever the display is.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
}

bool KeyDisplay::LoadImages(ResourceModule* hModule, const char* pszPlate, const char* pszDigits) {
    m_plate = LoadSkinBitmap(hModule, pszPlate);
    m_digits = LoadSkinBitmap(hModule, pszDigits);
    if (!HasImages()) {
        m_plate = QPixmap();
        m_digits = QPixmap();
        resize(0, 0);
        UpdateVisibility();
        return false;
    }
    const QSize digits = SizeOf(m_digits);
    m_cellWidth = digits.width() / 12;
    m_cellHeight = digits.height();
    resize(SizeOf(m_plate));
    UpdateVisibility();
    update();
    return true;
}

void KeyDisplay::SetOffset(int nSemitones) {
    if (nSemitones == m_offset)
        return;
    m_offset = nSemitones;
    UpdateVisibility();
    update();
}

void KeyDisplay::UpdateVisibility() {
    setVisible(HasImages() && m_offset != 0);
}

QString KeyDisplay::FormatOffset(int nSemitones) {
    return nSemitones > 0 ? QString::asprintf("+%d", nSemitones) : QString::number(nSemitones);
}

void KeyDisplay::paintEvent(QPaintEvent*) {
    if (!HasImages())
        return;
    QPainter painter(this);
    BitBlt(painter, 0, 0, m_plate);
    const QString text = FormatOffset(m_offset);
    // Right-aligned in the three cells; an offset that needs more shows its last three.
    int x = kCellsX + (kCells - int(std::min<qsizetype>(text.size(), kCells))) * m_cellWidth;
    for (const QChar ch : text.right(kCells)) {
        const int cell = ch == '+' ? 10 : ch == '-' ? 11 : ch.digitValue();
        BitBlt(painter, x, kCellsY, m_cellWidth, m_cellHeight, m_digits, cell * m_cellWidth, 0);
        x += m_cellWidth;
    }
}
