// The skin module's pictures and cursors: every name is there at 1x and 2x, with the
// geometry the window and the controls rely on.
#include "SkinLayout.h"
#include "controls/SkinOutline.h"
#include "platform/qt/SkinResources.h"
#include "tests/controls/ControlTestSupport.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// WCAG's relative luminance of a colour.
double Luminance(QRgb p) {
    // Turns an 8-bit sRGB value into linear light. 10 is 0.039 and takes the straight part, giving
    // about 0.003; 11 is 0.043 and already takes the curve.
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(qRed(p)) + 0.7152 * channel(qGreen(p)) + 0.0722 * channel(qBlue(p));
}

} // namespace

// Loads the skin's resources by name and holds their sizes, pixels and hot spots against fixed
// numbers and the layout table. The tests share only the module and change nothing in it, so they
// can run in any order. The button tests rely on what is proved here, such as the faces of one
// button being different pictures.
class SkinImagesTest : public QObject {
    Q_OBJECT

    SkinModule skin;

    // The size in layout units, which is the same for a 1x and a 2x picture.
    QSize Size(const char* name) { return SizeOf(LoadSkinBitmap(skin.module, name, 1.0)); }

private slots:
    // Runs once before the tests. If the module is absent, Qt Test skips them all.
    void initTestCase() { QVERIFY(skin.module); }

    void everyBitmapHasBothRenditions() {
        // The fixed names and the loops below give 56 in all: 2 single pictures, 28 button faces,
        // 11 numbered frames and 15 slider parts.
        std::vector<QByteArray> names = {"BACKGROUND", "DISPLAY"};
        for (const char* base : {"MIN", "EXIT", "LP", "XBS", "KPPOWER", "SAVE", "STOP"})
            for (const char* face : {"U", "D", "F", "X"})
                names.push_back(QByteArray(base) + face);
        for (int i = 0; i < 5; ++i)
            names.push_back("OPENCLOSE" + QByteArray::number(i));
        for (int i = 0; i < 6; ++i)
            names.push_back("PLAYPAUSE" + QByteArray::number(i));
        for (const char* kind : {"AM", "VOL", "BASS", "PAN", "VOICE"})
            for (const char* part : {"SLIDER", "CHANNEL", "THUMB"})
                names.push_back(QByteArray(kind) + part);
        for (const QByteArray& name : names) {
            const QPixmap one = LoadSkinBitmap(skin.module, name.constData(), 1.0);
            const QPixmap two = LoadSkinBitmap(skin.module, name.constData(), 2.0);
            QVERIFY2(!one.isNull(), name.constData());
            QCOMPARE(two.devicePixelRatio(), 2.0);
            // The 2x picture has twice the pixels each way but the same layout size: 13 x 13
            // becomes 26 x 26 pixels at ratio 2, which is 13 x 13 again. The layout therefore does
            // not depend on the screen's scale.
            QCOMPARE(two.size(), one.size() * 2);
            QCOMPARE(SizeOf(two), SizeOf(one));
        }
        // An unknown name or a null module gives a null pixmap, which the caller can test for.
        QVERIFY(LoadSkinBitmap(skin.module, "NOSUCH").isNull());
        QVERIFY(LoadSkinBitmap(nullptr, "BACKGROUND").isNull());
    }

    void facesOfOneButtonShareASizeAndDiffer() {
        for (const char* base : {"MIN", "EXIT", "LP", "XBS", "KPPOWER", "SAVE", "STOP"}) {
            std::vector<QImage> faces;
            for (const char* face : {"U", "D", "F", "X"})
                faces.push_back(SkinImage(skin.module, (QByteArray(base) + face).constData()));
            for (std::size_t i = 0; i < faces.size(); ++i) {
                QCOMPARE(faces[i].size(), faces[0].size());
                // Compares each pair once, six for four faces. If two faces were equal, a test
                // that recognises a state by its picture could not tell them apart.
                for (std::size_t j = i + 1; j < faces.size(); ++j)
                    QVERIFY2(faces[i] != faces[j], base);
            }
        }
        // Numbered frames are compared in size with frame 1 only. A frame of another size would
        // not fit a control that is sized once for all its frames.
        for (auto [base, count] : {std::pair{"OPENCLOSE", 5}, std::pair{"PLAYPAUSE", 6}})
            for (int i = 0; i < count; ++i)
                QCOMPARE(Size((QByteArray(base) + QByteArray::number(i)).constData()),
                         Size((QByteArray(base) + "1").constData()));
    }

    void sliderAndDisplayGeometry() {
        // Only the width is fixed here: twelve cells of 14 pixels, 168 in all. The height is
        // compared with itself and may be anything.
        QCOMPARE(Size("DISPLAY"), QSize(12 * 14, Size("DISPLAY").height()));
        QCOMPARE(Size("AMSLIDER"), QSize(200, 17));
        QCOMPARE(Size("PANSLIDER"), QSize(40, 17));
        QCOMPARE(Size("VOICESLIDER"), QSize(46, 10));
        // The small thumb fits the slider's height less its one-pixel margins.
        QCOMPARE(Size("VOICETHUMB"), QSize(9, 8));
        QCOMPARE(Size("VOLSLIDER"), QSize(17, 60));
        QCOMPARE(Size("BASSSLIDER"), QSize(17, 60));
        // A thumb is measured along its slider: by width on the horizontal ones here, by height on
        // the upright ones below.
        for (const char* thumb : {"AMTHUMB", "PANTHUMB"})
            QCOMPARE(Size(thumb).width(), 14);
        for (const char* thumb : {"VOLTHUMB", "BASSTHUMB"})
            QCOMPARE(Size(thumb).height(), 14);
    }

    // Every control of the main window lies inside the background and its outline, and
    // the controls that take the size of their pictures have the size the layout gives.
    void controlsFitTheOutline() {
        const QSize bg = Size("BACKGROUND");
        const QRegion outline = SkinOutline(bg.width(), bg.height());
        // The meter's picture comes from the program's own resources by number, not from the skin
        // module.
        const QSize meter = SizeOf(LoadProgramBitmap(1030));
        const QSize digits = Size("DISPLAY");
        // Each row pairs a place in the layout with the size its picture asks for. For the time
        // that is five digit cells less 3 pixels: a 168 pixel strip gives cells of 14, and 5 * 14
        // - 3 = 67.
        const struct {
            const char* name;
            SkinPlace place;
            QSize picture; // empty: the control takes the layout's size
        } places[] = {
            {"meter", SkinLayout::kMeterLeft, {meter.width() + 2, meter.height() / 2 + 2}},
            {"meter", SkinLayout::kMeterRight, {meter.width() + 2, meter.height() / 2 + 2}},
            {"time", SkinLayout::kTime, {5 * (digits.width() / 12) - 3, digits.height()}},
            {"position", SkinLayout::kPosition, {}},
            {"volume", SkinLayout::kVolume, {}},
            {"bass", SkinLayout::kBass, {}},
            {"pan", SkinLayout::kPan, {}},
            {"voice level", SkinLayout::kVoiceLevel, Size("VOICESLIDER")},
            {"MINU", SkinLayout::kMinimize, Size("MINU")},
            {"EXITU", SkinLayout::kExit, Size("EXITU")},
            {"LPU", SkinLayout::kRepeat, Size("LPU")},
            {"XBSU", SkinLayout::kExtraBass, Size("XBSU")},
            {"KPPOWERU", SkinLayout::kPower, Size("KPPOWERU")},
            {"OPENCLOSE1", SkinLayout::kOpenClose, Size("OPENCLOSE1")},
            {"SAVEU", SkinLayout::kSave, Size("SAVEU")},
            {"PLAYPAUSE1", SkinLayout::kPlayPause, Size("PLAYPAUSE1")},
            {"STOPU", SkinLayout::kStop, Size("STOPU")},
        };
        for (const auto& p : places) {
            const QRect r(p.place.x, p.place.y, p.place.width, p.place.height);
            // The position is part of the message because both meters carry the same name.
            const QByteArray what = QByteArray(p.name) + " at " + QByteArray::number(r.x()) + "," +
                                    QByteArray::number(r.y());
            QVERIFY2(!r.isEmpty(), what.constData());
            // A row written with {} holds an invalid QSize, which counts as empty, so its size is
            // not compared.
            if (!p.picture.isEmpty())
                QVERIFY2(p.picture == r.size(), what.constData());
            QVERIFY2(QRect(QPoint(0, 0), bg).contains(r), what.constData());
            // Qt's right and bottom are the last pixels inside, so these points belong to the
            // control: a 13 x 13 rectangle at (265, 10) ends at (277, 22).
            for (QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                QVERIFY2(outline.contains(corner), what.constData());
        }
        // The drag strip and the menu spot are on the visible surface too.
        QVERIFY(outline.contains(QRect(51, 13, 174, 17)));
        QVERIFY(outline.contains(QRect(22, 16, 16, 9)));
    }

    // The body's labels at 1x: their letters against what lies around them at least
    // 4.5:1 (WCAG's ratio for text), and at least 5 pixels high (or wide, upright).
    void labelsAreLegibleAtOneX() {
        // Always the 1x picture, whatever the screen, because the boxes below are in its pixels.
        const QImage body = LoadSkinBitmap(skin.module, "BACKGROUND", 1.0).toImage();
        const struct {
            const char* name;
            QRect box;
            // The text runs down the picture, so its letter height is measured across columns
            // instead of rows.
            bool upright;
        } labels[] = {
            {"LEVEL", {19, 39, 32, 9}, false},
            {"50", {61, 39, 14, 9}, false},
            {"100", {102, 39, 17, 9}, false},
            {"TIME", {134, 38, 27, 9}, false},
            {"L", {11, 52, 8, 9}, false},
            {"R", {11, 67, 8, 9}, false},
            {"VOICE CANCELLING PLAYER", {56, 28, 100, 8}, false},
            {"VOLUME", {219, 42, 9, 36}, true},
            {"BASS", {249, 46, 9, 28}, true},
            {"VOICE CUT", {134, 141, 48, 9}, false},
            {"CUT LEVEL", {19, 107, 48, 9}, false},
        };
        for (const auto& label : labels) {
            std::vector<double> lum;
            double text = 0;
            for (int y = label.box.top(); y <= label.box.bottom(); ++y)
                for (int x = label.box.left(); x <= label.box.right(); ++x) {
                    lum.push_back(Luminance(body.pixel(x, y)));
                    // The brightest pixel stands for the letters, so the measure is meant for
                    // light text on a darker ground.
                    text = std::max(text, lum.back());
                }
            // Letters cover less than half of their box: the median is the ground.
            std::nth_element(lum.begin(), lum.begin() + lum.size() / 2, lum.end());
            // The partial sort has lost the order of the pixels, so the second pass below reads
            // the image again. A 32 x 9 box holds 288 values, and the one at index 144 is taken.
            const double ground = lum[lum.size() / 2];
            // The text is never darker than the ground, so the ratio is at least 1. Luminances of
            // 0.5 and 0.05 give 0.55 / 0.10 = 5.5, which passes.
            const double contrast = (text + 0.05) / (ground + 0.05);
            QVERIFY2(contrast >= 4.5,
                     qPrintable(QString("%1: %2:1").arg(label.name).arg(contrast)));
            // The letters' extent across the line: the lines (or columns) holding
            // pixels at least half-way from the ground to the brightest.
            const double half = (text + ground) / 2;
            // Both are certain to be set, because the brightest pixel itself lies at or above the
            // half-way value.
            int first = INT_MAX, last = -1;
            for (int y = label.box.top(); y <= label.box.bottom(); ++y)
                for (int x = label.box.left(); x <= label.box.right(); ++x)
                    if (Luminance(body.pixel(x, y)) >= half) {
                        const int across = label.upright ? x : y;
                        first = std::min(first, across);
                        last = std::max(last, across);
                    }
            // Both end lines count, hence the 1: letters from row 41 to row 45 are 5 high.
            QVERIFY2(last - first + 1 >= 5,
                     qPrintable(QString("%1: %2 px").arg(label.name).arg(last - first + 1)));
        }
    }

    void cursorsWithHotSpots() {
        for (auto [name, hot] :
             {std::pair{"GUIHAND", QPoint(9, 2)}, std::pair{"GUIHAND2", QPoint(9, 2)},
              std::pair{"CURSOR2", QPoint(16, 16)}}) {
            // Starts with the opposite of the expected answer, so a call that never wrote to it
            // would fail the test. The missing cursor below does the same with true.
            bool found = false;
            const QCursor cursor = LoadSkinCursor(skin.module, name, &found, 1.0);
            QVERIFY2(found, name);
            // A bitmap cursor proves that the picture was used and not one of the system's shapes.
            QCOMPARE(cursor.shape(), Qt::BitmapCursor);
            QCOMPARE(cursor.hotSpot(), hot);
            // The hot spot is on the drawn arrow or finger, not on empty space.
            const QImage image = cursor.pixmap().toImage();
            // Looks one pixel below the hot spot, at (9, 3) for a hot spot of (9, 2), and accepts
            // any pixel that is not fully transparent.
            QVERIFY2(qAlpha(image.pixel(hot + QPoint(0, 1))) > 0, name);
        }
        bool found = true;
        // An unknown name gives the blank cursor, which would hide the pointer, so a caller needs
        // the found flag to choose something else.
        QCOMPARE(LoadSkinCursor(skin.module, "NOSUCH", &found).shape(), Qt::BlankCursor);
        QVERIFY(!found);
    }

    void programIcon() {
        const QIcon icon = LoadProgramIcon(1029);
        QVERIFY(!icon.isNull());
        // The smallest and the largest size needed must be in the icon itself; Qt would otherwise
        // scale another one. Sizes in between are left open.
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    }
};

// Pixmaps, cursors and icons need a running GUI application, which this main creates before the
// first test.
QTEST_MAIN(SkinImagesTest)
#include "test_skin_images.moc"
