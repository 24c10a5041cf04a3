/*
 * Draws the key offset and the tempo as digits on skin plates, in one widget that changes its
 * place and size with what it has to show. The setters store a value and call UpdateVisibility,
 * which derives geometry and visibility from the images, the two values and the stored place;
 * paintEvent then lays the plates out by the same widths and gap.
 */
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

bool KeyDisplay::LoadImages(ResourceModule* module, const char* plateName, const char* digitsName,
                            const char* tempoPlate) {
    m_plate = LoadSkinBitmap(module, plateName);
    m_digits = LoadSkinBitmap(module, digitsName);
    m_tempoPlate = tempoPlate ? LoadSkinBitmap(module, tempoPlate) : QPixmap();
    // The tempo plate is optional, but it needs the digits too, so when the key plate or the
    // digits are absent all three images are dropped.
    if (!HasImages()) {
        m_plate = QPixmap();
        m_digits = QPixmap();
        m_tempoPlate = QPixmap();
        resize(0, 0);
        UpdateVisibility();
        return false;
    }
    const QSize digits = SizeOf(m_digits);
    m_cellWidth = digits.width() / 12;
    m_cellHeight = digits.height();
    UpdateVisibility();
    update();
    return true;
}

void KeyDisplay::SetPosition(int x, int y) {
    m_place = QPoint(x, y);
    UpdateVisibility();
}

void KeyDisplay::SetTempo(int percent) {
    if (percent == m_tempo)
        return;
    m_tempo = percent;
    UpdateVisibility();
    update();
}

void KeyDisplay::SetOffset(int semitones) {
    if (semitones == m_offset)
        return;
    m_offset = semitones;
    UpdateVisibility();
    update();
}

// The key's plate stays where it was placed; the tempo's takes its place alone, or
// sits left of it.
void KeyDisplay::UpdateVisibility() {
    if (HasImages()) {
        const QSize plate = SizeOf(m_plate);
        const int tempoWidth = SizeOf(m_tempoPlate).width();
        const bool both = ShowsKey() && ShowsTempo();
        // With the place at x = 100 and a tempo plate 60 wide, showing both gives left = 62: the
        // widget moves to x = 38 and the key plate, drawn at 62 inside it, still lands at 100. The
        // height is the key plate's, so a taller tempo plate is cut off.
        const int left = both ? tempoWidth + kPlateGap : 0;
        move(m_place.x() - left, m_place.y());
        resize(both           ? left + plate.width()
               : ShowsTempo() ? tempoWidth
                              : plate.width(),
               plate.height());
    }
    setVisible(ShowsKey() || ShowsTempo());
}

QString KeyDisplay::FormatOffset(int semitones) {
    // A negative number brings its own minus sign, so only a positive one needs its sign added.
    return semitones > 0 ? QString::asprintf("+%d", semitones) : QString::number(semitones);
}

void KeyDisplay::paintEvent(QPaintEvent*) {
    if (!HasImages())
        return;
    QPainter painter(this);
    int x = 0;
    if (ShowsTempo()) {
        DrawPlate(painter, 0, m_tempoPlate, QString::number(m_tempo));
        x = SizeOf(m_tempoPlate).width() + kPlateGap;
    }
    if (ShowsKey())
        DrawPlate(painter, x, m_plate, FormatOffset(m_offset));
}

void KeyDisplay::DrawPlate(QPainter& painter, int left, const QPixmap& plate,
                           const QString& text) const {
    BitBlt(painter, left, 0, plate);
    // Right-aligned in the three cells; a text that needs more shows its last three.
    int x = left + kCellsX + (kCells - int(std::min<qsizetype>(text.size(), kCells))) * m_cellWidth;
    // "+2" leaves one cell free and starts one cell width after kCellsX; "-12" fills all three
    // cells from kCellsX on.
    for (const QChar ch : text.right(kCells)) {
        const int cell = ch == '+' ? 10 : ch == '-' ? 11 : ch.digitValue();
        BitBlt(painter, x, kCellsY, m_cellWidth, m_cellHeight, m_digits, cell * m_cellWidth, 0);
        x += m_cellWidth;
    }
}
