/*
 * Shows the key offset and the tempo as digits on skin plates, side by side when both are due. The
 * setters store a value, let UpdateVisibility work out place, size and visibility, and ask for a
 * repaint; paintEvent then lays the plates out by the same widths. Both sides must agree on those
 * widths and on kPlateGap, or the key's plate shifts.
 */
#include "CKeyDisplay.h"

#include "BitBlt.h"
#include "SkinResources.h"

#include <QPainter>

CKeyDisplay::CKeyDisplay(QWidget* parent) : QWidget(parent) {
    // It sits on the window's drag strip: presses go through to the window beneath,
    // so the strip drags wherever the display is.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
}

BOOL CKeyDisplay::LoadImages(HINSTANCE hModule, const char* pszPlate, const char* pszDigits,
                             const char* tempoPlate) {
    // The images are taken together or not at all: if HasImages refuses them, all three are
    // dropped. A null tempoPlate just leaves that pixmap empty.
    m_bmpPlate = LoadSkinBitmap(hModule, pszPlate);
    m_bmpDigits = LoadSkinBitmap(hModule, pszDigits);
    m_tempoPlate = tempoPlate ? LoadSkinBitmap(hModule, tempoPlate) : QPixmap();
    if (!HasImages()) {
        m_bmpPlate = QPixmap();
        m_bmpDigits = QPixmap();
        m_tempoPlate = QPixmap();
        resize(0, 0);
        UpdateVisibility();
        return FALSE;
    }
    const QSize digits = SizeOf(m_bmpDigits);
    // The strip holds twelve equal cells: 0 to 9, then plus and minus. A strip 120 pixels wide
    // gives cells of 10.
    m_nCellWidth = digits.width() / 12;
    m_nCellHeight = digits.height();
    UpdateVisibility();
    update();
    return TRUE;
}

// The place is kept as given, because the widget itself moves left when the tempo joins the key.
void CKeyDisplay::SetPosition(int x, int y) {
    m_place = QPoint(x, y);
    UpdateVisibility();
}

void CKeyDisplay::SetTempo(int percent) {
    if (percent == m_tempo)
        return;
    m_tempo = percent;
    UpdateVisibility();
    update();
}

void CKeyDisplay::SetOffset(int nSemitones) {
    if (nSemitones == m_nOffset)
        return;
    m_nOffset = nSemitones;
    UpdateVisibility();
    update();
}

// The key's plate stays where it was placed; the tempo's takes its place alone, or
// sits left of it.
void CKeyDisplay::UpdateVisibility() {
    if (HasImages()) {
        const QSize plate = SizeOf(m_bmpPlate);
        const int tempoWidth = SizeOf(m_tempoPlate).width();
        const bool both = ShowsKey() && ShowsTempo();
        // With a tempo plate 40 wide and a gap of 2, the widget starts 42 further left and the
        // key's plate is drawn at 42, so it stays put on the window.
        const int left = both ? tempoWidth + kPlateGap : 0;
        move(m_place.x() - left, m_place.y());
        resize(both           ? left + plate.width()
               : ShowsTempo() ? tempoWidth
                              : plate.width(),
               plate.height());
    }
    setVisible(ShowsKey() || ShowsTempo());
}

QString CKeyDisplay::FormatOffset(int nSemitones) {
    // QString::number writes the minus but no plus, so only positive offsets need the format; zero
    // is plain "0".
    return nSemitones > 0 ? QString::asprintf("+%d", nSemitones) : QString::number(nSemitones);
}

void CKeyDisplay::paintEvent(QPaintEvent*) {
    if (!HasImages())
        return;
    QPainter painter(this);
    int x = 0;
    if (ShowsTempo()) {
        DrawPlate(painter, 0, m_tempoPlate, QString::number(m_tempo));
        x = SizeOf(m_tempoPlate).width() + kPlateGap;
    }
    if (ShowsKey())
        DrawPlate(painter, x, m_bmpPlate, FormatOffset(m_nOffset));
}

void CKeyDisplay::DrawPlate(QPainter& painter, int left, const QPixmap& plate,
                            const QString& text) const {
    BitBlt(painter, left, 0, plate);
    // Right-aligned in the three cells; a text that needs more shows its last three.
    int x =
        left + kCellsX + (kCells - int(std::min<qsizetype>(text.size(), kCells))) * m_nCellWidth;
    // With three cells, "+2" skips one cell, then draws strip cells 10 and 2.
    for (const QChar ch : text.right(kCells)) {
        const int cell = ch == '+' ? 10 : ch == '-' ? 11 : ch.digitValue();
        BitBlt(painter, x, kCellsY, m_nCellWidth, m_nCellHeight, m_bmpDigits, cell * m_nCellWidth,
               0);
        x += m_nCellWidth;
    }
}
