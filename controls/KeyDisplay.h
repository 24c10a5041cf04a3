#pragma once
// The key offset on the window: the skin's KEYPLATE (a small amber pane labelled "KEY")
// with the offset drawn into it from the KEYDIGITS strip (12 equal cells: the digits 0
// to 9, "+", "-") as a sign and one or two digits, right-aligned in three cells that
// start at (22, 2) of the plate. Shown only while the offset is not 0 and both images
// loaded: a skin module without them just shows no key display. While the tempo is
// not 100 % the TEMPOPLATE (labelled "TEMPO") shows its percent in the same digits, in
// the key's place or, with the key moved too, just left of it. The mouse passes
// through it to the window beneath.
#include "platform/qt/ResourceModule.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class KeyDisplay : public QWidget {
public:
    explicit KeyDisplay(QWidget* parent = nullptr);

    // true when both images loaded; the window then takes the plate's size.
    bool LoadImages(ResourceModule* module, const char* plateName = "KEYPLATE",
                    const char* digitsName = "KEYDIGITS", const char* tempoPlate = "TEMPOPLATE");
    // Where the key's plate goes; the tempo's, when both show, goes left of it.
    void SetPosition(int x, int y);
    // The offset in semitones; shows or hides the window as it becomes non-zero or 0.
    void SetOffset(int semitones);
    int Offset() const { return m_offset; }
    // The tempo in percent; shown while it is not 100 and the tempo's plate loaded.
    void SetTempo(int percent);
    int Tempo() const { return m_tempo; }
    bool HasImages() const { return !m_plate.isNull() && !m_digits.isNull(); }
    bool ShowsTempo() const { return HasImages() && !m_tempoPlate.isNull() && m_tempo != 100; }
    bool ShowsKey() const { return HasImages() && m_offset != 0; }

    // "+2", "-12", "0": the offset as the display shows it.
    static QString FormatOffset(int semitones);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kCellsX = 22;
    static constexpr int kCellsY = 2;
    static constexpr int kCells = 3;
    static constexpr int kPlateGap = 2;

    void UpdateVisibility();
    void DrawPlate(QPainter& painter, int x, const QPixmap& plate, const QString& text) const;

    QPixmap m_plate;
    QPixmap m_digits;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_offset = 0;
    QPixmap m_tempoPlate;
    int m_tempo = 100;
    QPoint m_place;
};
