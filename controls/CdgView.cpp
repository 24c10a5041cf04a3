#include "controls/CdgView.h"

#include "platform/qt/FrameBeat.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
// The whole picture, border and all, as players show it.
constexpr int kSourceWidth = CdgScreen::kWidth;
constexpr int kSourceHeight = CdgScreen::kHeight;

// The window pixel that screen pixel i of a picture n pixels long shows: the one under
// the centre of i, so an integer scale repeats every pixel exactly k times.
inline int SourceIndex(int i, int n, int sourceLength) {
    return int((std::int64_t(2 * i + 1) * sourceLength) / (std::int64_t(2) * n));
}

// Writes the part `clip` of the picture placed at `target` (both in image pixels,
// clip inside target) into 32-bit pixels.
void ScaleInto(const CdgScreen& screen, const std::uint32_t* palette, uchar* bits,
               qsizetype bytesPerLine, const QRect& target, const QRect& clip) {
    const int width = clip.width();
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[std::size_t(x)] =
            SourceIndex(clip.left() - target.left() + x, target.width(), kSourceWidth);
    std::uint32_t line[kSourceWidth];
    int lastSource = -1;
    std::uint32_t* previous = nullptr;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(bits + y * bytesPerLine) + clip.left();
        const int sy = SourceIndex(y - target.top(), target.height(), kSourceHeight);
        if (sy == lastSource) {
            std::memcpy(out, previous, std::size_t(width) * sizeof *out);
        } else {
            for (int x = 0; x < kSourceWidth; ++x)
                line[x] = palette[screen.DisplayPixel(x, sy)];
            for (int x = 0; x < width; ++x)
                out[x] = line[columns[std::size_t(x)]];
            lastSource = sy;
        }
        previous = out;
    }
}

bool Is32BitRgb(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}
} // namespace

CdgView::CdgView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CdgView::Open(const std::string& path) {
    const bool ok = m_decoder.Open(path);
    m_targetPacket = 0;
    ScheduleFrame();
    return ok;
}

void CdgView::Load(std::vector<std::uint8_t> bytes) {
    m_decoder.Load(std::move(bytes));
    m_targetPacket = 0;
    ScheduleFrame();
}

void CdgView::Close() {
    Load({});
}

void CdgView::SetTime(std::int64_t samples, int sampleRate) {
    SetPacket(CdgDecoder::PacketsAt(samples, sampleRate));
}

void CdgView::SetPacket(std::size_t n) {
    m_targetPacket = n;
    ScheduleFrame();
}

void CdgView::ShowPacketNow(std::size_t n) {
    m_targetPacket = n;
    OnFrame(); // a frame still asked for then finds nothing new
}

void CdgView::SetPacketSource(std::function<std::size_t()> source) {
    m_source = std::move(source);
}

void CdgView::SetBackdrop(QColor colour) {
    m_backdrop = colour;
    update();
}

QRect CdgView::FitRect(QSize area) {
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    int width = area.width();
    int height = int((std::int64_t(width) * kSourceHeight + kSourceWidth / 2) / kSourceWidth);
    if (height > area.height()) {
        height = area.height();
        width = int((std::int64_t(height) * kSourceWidth + kSourceHeight / 2) / kSourceHeight);
        width = std::min(width, area.width());
    }
    // A whole number of screen pixels for every CD+G pixel, all equally wide, when that
    // gives up no more than a tenth of the size.
    const int k = std::min(area.width() / kSourceWidth, area.height() / kSourceHeight);
    if (k >= 1 && 10 * k * kSourceWidth >= 9 * width) {
        width = k * kSourceWidth;
        height = k * kSourceHeight;
    }
    return QRect((area.width() - width) / 2, (area.height() - height) / 2, width, height);
}

QSize CdgView::sizeHint() const {
    return QSize(2 * kSourceWidth, 2 * kSourceHeight);
}

// At most one frame per refresh, on the screen's beat: a time set between beats waits for
// the next one, and the window's other frames come in the same wake.
void CdgView::ScheduleFrame() {
    if (m_frameAsked)
        return;
    m_frameAsked = true;
    FrameBeat::Schedule(
        this,
        [this] {
            m_frameAsked = false;
            OnFrame();
        },
        screen());
}

void CdgView::OnFrame() {
    m_decoder.SeekToPacket(m_targetPacket);
    m_changed.Add(m_decoder.TakeChanged());
    if (m_changed.Empty())
        return;
    // Only what changed: the words of a song come a tile at a time, and a full-screen
    // picture is megabytes a frame.
    update(WidgetRectOf(m_changed));
    m_changed = {};
}

QRect CdgView::WidgetRectOf(const CdgDecoder::Area& area) const {
    const QRect picture = PictureRect();
    if (area.Empty() || picture.isEmpty())
        return {};
    const auto x = [&](int sx) {
        return picture.left() + int(std::int64_t(sx) * picture.width() / kSourceWidth);
    };
    const auto y = [&](int sy) {
        return picture.top() + int(std::int64_t(sy) * picture.height() / kSourceHeight);
    };
    // A pixel more on every side: the nearest-neighbour scale puts each CD+G pixel's
    // edges within a pixel of these, in device pixels too.
    return QRect(QPoint(x(area.left) - 1, y(area.top) - 1),
                 QPoint(x(area.right) + 1, y(area.bottom) + 1)) &
           picture;
}

void CdgView::ResolvePalette(std::uint32_t* out) const {
    const CdgScreen& s = m_decoder.Screen();
    const std::uint32_t backdrop = m_backdrop.rgb();
    for (int i = 0; i < CdgScreen::kColours; ++i)
        out[i] = i == s.TransparentIndex() ? backdrop : (0xFF000000u | s.Argb(i));
}

void CdgView::paintEvent(QPaintEvent*) {
    if (m_source) {
        m_targetPacket = m_source();
        m_decoder.SeekToPacket(m_targetPacket);
        // Packets due since the frame was asked for may change more than this paint
        // covers; the next frame draws the rest.
        const CdgDecoder::Area late = m_decoder.TakeChanged();
        if (!late.Empty()) {
            m_changed.Add(late);
            ScheduleFrame();
        }
    }
    QPainter painter(this);
    const QRect picture = PictureRect();
    const QRegion bars = QRegion(rect()).subtracted(picture);
    for (const QRect& r : bars)
        painter.fillRect(r, m_backdrop);
    if (!picture.isEmpty()) {
        std::uint32_t palette[CdgScreen::kColours];
        ResolvePalette(palette);
        if (!DrawDirect(painter, picture, palette))
            DrawThroughImage(painter, picture, palette);
    }
    m_paintedPacket = m_decoder.Position();
    ++m_paintCount;
}

// Scaling straight into the backing store's image is several times faster than
// QPainter's own scaled drawing. It writes only inside the clip Qt gives the paint,
// in device pixels, and only when the painter merely translates and scales.
bool CdgView::DrawDirect(QPainter& painter, const QRect& picture, const std::uint32_t* palette) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // A shared image would copy itself on the first write, away from the painter.
    if (!Is32BitRgb(image->format()) || !image->isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m22() <= 0)
        return false;

    const QRect target = transform.mapRect(QRectF(picture)).toAlignedRect();
    QRegion allowed = engine->systemClip();
    if (allowed.isEmpty())
        allowed = image->rect();
    allowed &= QRegion(target) & QRegion(image->rect());
    uchar* bits = image->bits();
    for (const QRect& r : allowed)
        ScaleInto(m_decoder.Screen(), palette, bits, image->bytesPerLine(), target, r);
    return true;
}

void CdgView::DrawThroughImage(QPainter& painter, const QRect& picture,
                               const std::uint32_t* palette) {
    const qreal ratio = painter.device()->devicePixelRatio();
    const QSize pixels = (QSizeF(picture.size()) * ratio).toSize();
    if (m_fallback.size() != pixels)
        m_fallback = QImage(pixels, QImage::Format_RGB32);
    ScaleInto(m_decoder.Screen(), palette, m_fallback.bits(), m_fallback.bytesPerLine(),
              m_fallback.rect(), m_fallback.rect());
    m_fallback.setDevicePixelRatio(ratio);
    painter.drawImage(picture.topLeft(), m_fallback);
}
