// Writes bitmap 1030, the level meter: 96 x 22 pixels, 24 bits per pixel, an unlit row
// (lines 0 to 10: the lit colours dimmed, in cells 4 pixels apart) above a lit row
// (lines 11 to 21).
#include <QColor>
#include <QImage>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 96;
constexpr int kRow = 11;

struct Stop {
    int x;
    int r, g, b;
};

// The lit row's colour ramp: blue, green, yellow, then red at the right end.
constexpr Stop kRamp[] = {{0, 0, 0, 255}, {32, 0, 255, 0}, {74, 255, 255, 0}, {95, 255, 35, 0}};

QRgb RampAt(int x) {
    for (std::size_t i = 1; i < std::size(kRamp); ++i) {
        const Stop& a = kRamp[i - 1];
        const Stop& b = kRamp[i];
        if (x <= b.x) {
            const double t = double(x - a.x) / double(b.x - a.x);
            auto mix = [t](int u, int v) { return int(std::lround(u + (v - u) * t)); };
            return qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
        }
    }
    return qRgb(255, 35, 0);
}

// What an unlit cell keeps of its lit colour.
constexpr int kDimPercent = 22;
constexpr int kGap = 10;

QRgb Dimmed(QRgb lit) {
    auto dim = [](int v) { return (v * kDimPercent + 50) / 100; };
    return qRgb(dim(qRed(lit)), dim(qGreen(lit)), dim(qBlue(lit)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QImage image(kWidth, 2 * kRow, QImage::Format_RGB888);
    // Unlit cells are the lit colour dimmed, darker than any lit one on the dark panel,
    // and split by near-black gaps.
    const QRgb gap = qRgb(kGap, kGap, kGap);
    for (int y = 0; y < kRow; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, (y < kRow - 1 && x % 4 == 3) ? gap : Dimmed(RampAt(x)));
    for (int y = kRow; y < 2 * kRow; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, RampAt(x));
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
