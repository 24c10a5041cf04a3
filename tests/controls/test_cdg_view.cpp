// The CD+G view on the offscreen platform: what it paints, pixel for pixel, at exact
// scales and at a free size, through the window's own backing store and through the
// fallback for other devices; the transparent colour; one frame for many time steps.
#include "controls/CdgView.h"
#include "tests/support/CdgPackets.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <set>

using namespace cdgpackets;

namespace {

// The picture shown: the whole memory, border and all.
constexpr int kWinW = 300, kWinH = 216;

// A picture in which every window pixel differs from its neighbours: a tile pattern
// over the whole memory, colour tables, the window moved by 3 and 7 pixels, a
// transparent colour.
std::vector<Packet> Picture() {
    std::vector<Packet> p = {
        Colours(false, {0x000, 0xF00, 0x0F0, 0x00F, 0xFF0, 0x0FF, 0xF0F, 0xFFF}),
        Colours(true, {0x800, 0x080, 0x008, 0x880, 0x088, 0x808, 0x888, 0x444}),
        MemoryPreset(0),
    };
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 50; ++col) {
            TileRows rows{};
            for (int y = 0; y < 12; ++y)
                rows[std::size_t(y)] = std::uint8_t(((y * 7 + col) & 1 ? 0x2A : 0x15) ^ (y & 3));
            p.push_back(Tile((row + col) % 16, (row * 5 + col * 3 + 1) % 16, row, col, rows));
        }
    p.push_back(Scroll(true, 0, 0, 3, 0, 7));
    return p;
}

// The window's colours as the decoder leaves them, the transparent one as backdrop.
QImage WindowImage(const std::vector<Packet>& packets, QRgb backdrop) {
    CdgScreen s;
    for (const Packet& p : packets)
        s.Apply(p.data());
    QImage img(kWinW, kWinH, QImage::Format_RGB32);
    for (int y = 0; y < kWinH; ++y)
        for (int x = 0; x < kWinW; ++x) {
            const int i = s.DisplayPixel(x, y);
            img.setPixel(x, y, i == s.TransparentIndex() ? backdrop : s.Argb(i));
        }
    return img;
}

// The window at an integer scale: every pixel a k x k block, at (left, top).
QImage Blocks(const QImage& window, int k, QSize size, QPoint at, QRgb backdrop) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(backdrop);
    for (int y = 0; y < kWinH * k; ++y)
        for (int x = 0; x < kWinW * k; ++x)
            out.setPixel(at.x() + x, at.y() + y, window.pixel(x / k, y / k));
    return out;
}

QString FirstDifference(const QImage& got, const QImage& want) {
    if (got.size() != want.size())
        return QString("size %1x%2, want %3x%4")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF))
                return QString("(%1, %2) is %3, want %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixel(x, y) & 0xFFFFFF, 6, 16)
                    .arg(want.pixel(x, y) & 0xFFFFFF, 6, 16);
    return {};
}

// What the platform shows of the window: its backing store, as a screenshot.
QImage Screenshot(QWidget& w) {
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// A view that keeps what its last paint covered.
class RegionView : public CdgView {
public:
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted = event->region();
        CdgView::paintEvent(event);
    }
};

} // namespace

class CdgViewTest : public QObject {
    Q_OBJECT

    // Shows the view at the size, loaded with the packets, and waits for the frame
    // that shows all of them.
    static void ShowAll(CdgView& view, QSize size, const std::vector<Packet>& packets) {
        view.resize(size);
        view.Load(Stream(packets));
        view.SetPacket(packets.size());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(view.PaintedPacket(), packets.size(), 10000);
    }

private slots:
    void exactScalesOnScreen_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("1x") << 1 << QSize(kWinW, kWinH) << QPoint(0, 0);
        QTest::newRow("2x, bars at the sides")
            << 2 << QSize(2 * kWinW + 40, 2 * kWinH) << QPoint(20, 0);
        QTest::newRow("3x, bars above and below")
            << 3 << QSize(3 * kWinW, 3 * kWinH + 31) << QPoint(0, 15);
    }
    void exactScalesOnScreen() {
        QFETCH(int, scale);
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        const std::vector<Packet> packets = Picture();
        CdgView view;
        ShowAll(view, size, packets);
        const QRgb backdrop = qRgb(0, 0, 0);
        const QImage want = Blocks(WindowImage(packets, backdrop), scale, size, at, backdrop);
        QCOMPARE(FirstDifference(Screenshot(view), want), QString());
    }

    // A device that the view cannot write directly gives the same pixels.
    void otherDevicesGiveTheSamePicture() {
        const std::vector<Packet> packets = Picture();
        CdgView view;
        ShowAll(view, QSize(2 * kWinW, 2 * kWinH), packets);
        const QImage want = Blocks(WindowImage(packets, 0), 2, view.size(), QPoint(), 0);
        for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
            QImage image(view.size(), format);
            view.render(&image);
            QCOMPARE(FirstDifference(image.convertToFormat(QImage::Format_RGB32), want), QString());
        }
        // At a device pixel ratio of 2 the picture has twice the pixels, still sharp.
        view.resize(kWinW, kWinH);
        QImage hiDpi(2 * kWinW, 2 * kWinH, QImage::Format_ARGB32_Premultiplied);
        hiDpi.setDevicePixelRatio(2);
        view.render(&hiDpi);
        hiDpi.setDevicePixelRatio(1);
        QCOMPARE(FirstDifference(hiDpi.convertToFormat(QImage::Format_RGB32), want), QString());
    }

    // At a size that is no multiple, the picture keeps its aspect ratio and every
    // screen pixel shows the colour of a window pixel that it overlaps (no blending,
    // no shift).
    void freeSizeKeepsAspectAndSharpEdges() {
        const std::vector<Packet> packets = Picture();
        CdgView view;
        ShowAll(view, QSize(700, 560), packets);
        const QRect picture = view.PictureRect();
        QCOMPARE(picture.width(), 700);
        QVERIFY(qAbs(picture.height() - 700 * kWinH / kWinW) <= 1);
        QCOMPARE(picture.top(), (560 - picture.height()) / 2);
        const QImage shot = Screenshot(view);
        const QImage window = WindowImage(packets, 0);
        for (int x = 0; x < 700; x += 7) {
            QCOMPARE(shot.pixel(x, picture.top() - 1) & 0xFFFFFF, 0u);
            QCOMPARE(shot.pixel(x, picture.bottom() + 1) & 0xFFFFFF, 0u);
        }
        const auto overlapped = [](int i, int n, int source) {
            return std::pair<int, int>(i * source / n, std::min(source - 1, (i + 1) * source / n));
        };
        int mismatches = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const auto [y0, y1] = overlapped(y, picture.height(), kWinH);
            for (int x = 0; x < picture.width(); ++x) {
                const auto [x0, x1] = overlapped(x, picture.width(), kWinW);
                const QRgb got = shot.pixel(picture.left() + x, picture.top() + y) | 0xFF000000;
                const bool ok = got == window.pixel(x0, y0) || got == window.pixel(x1, y0) ||
                                got == window.pixel(x0, y1) || got == window.pixel(x1, y1);
                mismatches += !ok;
            }
        }
        QCOMPARE(mismatches, 0);
    }

    void transparentColourShowsTheBackdrop() {
        std::vector<Packet> packets = Picture();
        packets.push_back(Transparent(7));
        CdgView view;
        const QRgb backdrop = qRgb(0x30, 0x20, 0x10);
        view.SetBackdrop(QColor(backdrop));
        ShowAll(view, QSize(kWinW + 10, kWinH), packets);
        const QImage window = WindowImage(packets, backdrop);
        QCOMPARE(FirstDifference(Screenshot(view),
                                 Blocks(window, 1, view.size(), QPoint(5, 0), backdrop)),
                 QString());
        std::set<QRgb> colours;
        for (int y = 0; y < kWinH; ++y)
            for (int x = 0; x < kWinW; ++x)
                colours.insert(window.pixel(x, y) & 0xFFFFFF);
        QVERIFY(colours.count(backdrop & 0xFFFFFF));
        QVERIFY(!colours.count(0xFFFFFF)); // colour 7, white, is gone
    }

    // A tile repaints its own place, not the picture, and the whole stays right: one
    // half hidden in the window's edge, one XORed in the middle, at twice the size.
    void aTileRepaintsOnlyItsPlace() {
        std::vector<Packet> packets = Picture();
        TileRows rows{};
        for (int y = 0; y < 12; ++y)
            rows[std::size_t(y)] = std::uint8_t(0x3F >> (y % 6));
        const std::vector<Packet> tiles = {Tile(9, 14, 0, 0, rows),
                                           Tile(5, 11, 9, 30, rows, /*exclusiveOr=*/true)};
        packets.insert(packets.end(), tiles.begin(), tiles.end());
        RegionView view;
        const std::size_t before = packets.size() - tiles.size();
        view.resize(2 * kWinW + 40, 2 * kWinH);
        view.Load(Stream(packets));
        view.SetPacket(before);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(view.PaintedPacket(), before, 10000);
        for (std::size_t n = before + 1; n <= packets.size(); ++n) {
            view.SetPacket(n);
            QTRY_COMPARE_WITH_TIMEOUT(view.PaintedPacket(), n, 10000);
            const QRect covered = view.painted.boundingRect();
            QVERIFY2(
                covered.width() <= 2 * 6 + 4 && covered.height() <= 2 * 12 + 4,
                qPrintable(QString("painted %1x%2").arg(covered.width()).arg(covered.height())));
            const std::vector<Packet> shown(packets.begin(), packets.begin() + long(n));
            QCOMPARE(FirstDifference(Screenshot(view), Blocks(WindowImage(shown, 0), 2, view.size(),
                                                              QPoint(20, 0), 0)),
                     QString());
        }
    }

    // With a packet source, a paint shows the packets due at that moment; a tile that
    // came due after the frame was asked for, outside the place being repainted, is
    // drawn by the next frame.
    void aTileDueDuringAPaintIsDrawnByTheNextFrame() {
        std::vector<Packet> packets = Picture();
        const TileRows rows{};
        packets.push_back(Tile(9, 9, 3, 5, rows));
        packets.push_back(Tile(12, 12, 14, 40, rows));
        const std::size_t before = packets.size() - 2;
        std::size_t due = before;
        CdgView view;
        view.SetPacketSource([&] { return due; });
        view.resize(kWinW, kWinH);
        view.Load(Stream(packets));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(view.PaintedPacket(), before, 10000);
        due = packets.size(); // the second tile comes due before the first is drawn
        view.ShowPacketNow(before + 1);
        const QImage want = Blocks(WindowImage(packets, 0), 1, view.size(), {}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(FirstDifference(Screenshot(view), want), QString(), 10000);
    }

    // Many times set between two frames give one frame, of the last time; a time
    // backwards shows the earlier screen.
    void framesFollowTheLastTimeSet() {
        std::vector<Packet> packets = Picture();
        const std::size_t tiles = packets.size();
        packets.push_back(MemoryPreset(3));
        CdgView view;
        ShowAll(view, QSize(kWinW, kWinH), packets);
        QCOMPARE(FirstDifference(Screenshot(view),
                                 Blocks(WindowImage(packets, 0), 1, view.size(), {}, 0)),
                 QString());

        const std::uint64_t paints = view.PaintCount();
        for (std::size_t n = packets.size(); n > tiles; --n)
            view.SetPacket(n - 1); // a backward seek, in steps, before any frame
        QTRY_COMPARE_WITH_TIMEOUT(view.PaintedPacket(), tiles, 10000);
        QCOMPARE(view.PaintCount(), paints + 1);
        const std::vector<Packet> before(packets.begin(), packets.begin() + long(tiles));
        QCOMPARE(FirstDifference(Screenshot(view),
                                 Blocks(WindowImage(before, 0), 1, view.size(), {}, 0)),
                 QString());

        // 147 samples at 44.1 kHz are one packet; a part of one is not yet due.
        view.SetTime(44100 * 2 + 147 * 5 + 146, 44100);
        QTRY_COMPARE_WITH_TIMEOUT(view.PaintedPacket(), std::size_t(605), 10000);
    }
};

QTEST_MAIN(CdgViewTest)
#include "test_cdg_view.moc"
