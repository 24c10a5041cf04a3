#pragma once
// Shows the graphics of a CD+G stream as players show them: the whole 300 x 216
// picture, the border on every side, moved by the smooth-scroll offsets (see
// CdgScreen::DisplayPixel), scaled to the widget with its aspect ratio kept, centred.
// Every CD+G pixel is a sharp block of screen pixels: a whole number of them where the
// widget allows, else nearest neighbour (no smoothing, at any size and device pixel
// ratio). The bars beside or above the picture and the stream's transparent colour
// show the backdrop colour.
//
// The time comes from outside (SetTime). The view advances the decoder and repaints
// at most once per refresh of its screen however often the time is set, and only the
// part of the picture that may have changed. With a packet source, each paint asks it for the
// packet due at that moment and shows that screen.
#include "media/CdgDecoder.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QPainter;

class CdgView : public QWidget {
public:
    explicit CdgView(QWidget* parent = nullptr);

    // The stream to show, from a file (false: see Decoder().LastError()) or from
    // memory. Either starts at packet 0.
    bool Open(const std::string& path);
    void Load(std::vector<std::uint8_t> bytes);
    void Close();
    const CdgDecoder& Decoder() const { return m_decoder; }

    // The played time in sample frames at sampleRate; the screen shown is the one
    // after the packets due by then. A backward time (a seek) is fine.
    void SetTime(std::int64_t samples, int sampleRate);
    // Shows the screen due after the first n packets.
    void SetPacket(std::size_t n);
    // The same at once, for a caller that already runs once a frame.
    void ShowPacketNow(std::size_t n);
    // Asked at every paint for the packet count due then (empty: paints show the
    // packet last set).
    void SetPacketSource(std::function<std::size_t()> source);
    // The packet count of the screen the last paint showed.
    std::size_t PaintedPacket() const { return m_paintedPacket; }
    std::uint64_t PaintCount() const { return m_paintCount; }

    void SetBackdrop(QColor colour);
    QColor Backdrop() const { return m_backdrop; }

    // Where the picture goes in an area of the given size: the largest 300:216
    // rectangle that fits, centred; a whole multiple of 300 x 216 when one is at
    // least nine tenths of that.
    static QRect FitRect(QSize area);
    QRect PictureRect() const { return FitRect(size()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ScheduleFrame();
    void OnFrame();
    // The widget's pixels that show a part of the window (with a pixel to spare).
    QRect WidgetRectOf(const CdgDecoder::Area& area) const;
    // The 16 colours as opaque RGB, the transparent one replaced by the backdrop.
    void ResolvePalette(std::uint32_t* out) const;
    // Draws straight into the raster image being painted; false when the device is
    // not one this can do (then DrawThroughImage does it through an image of its own).
    bool DrawDirect(QPainter& painter, const QRect& picture, const std::uint32_t* palette);
    void DrawThroughImage(QPainter& painter, const QRect& picture, const std::uint32_t* palette);

    CdgDecoder m_decoder;
    std::function<std::size_t()> m_source;
    std::size_t m_targetPacket = 0;
    std::size_t m_paintedPacket = 0;
    CdgDecoder::Area m_changed; // taken from the decoder, not yet asked to be repainted
    std::uint64_t m_paintCount = 0;
    QColor m_backdrop = Qt::black;
    bool m_frameAsked = false; // of the screen's beat
    QImage m_fallback;         // only for devices DrawDirect cannot write
};
