// karaphon-gallery [--scale N] [OUTPUT.png]
//
// Draws a sheet of the skin: the window (cut to its outline, with every control at its
// place) idle and playing, each button in each state, the indicator frames, the
// sliders at both ends and in the middle, time texts, meter steps, the cursors and the
// program icon.
// Runs without a display: QT_QPA_PLATFORM=offscreen.
#include "SkinLayout.h"
#include "controls/IndicatorButton.h"
#include "controls/KeyDisplay.h"
#include "controls/LevelDisplay.h"
#include "controls/SkinButton.h"
#include "controls/SkinOutline.h"
#include "controls/SkinSlider.h"
#include "controls/TimeDisplay.h"
#include "platform/qt/ResourceModule.h"
#include "platform/qt/SkinResources.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const QColor kSheet(0x1b, 0x1d, 0x20);
const QColor kPlate(0x2d, 0x31, 0x37);
const QColor kText(0xc8, 0xce, 0xd5);

// The main window's surface with the controls at their places.
class MockWindow : public QWidget {
public:
    explicit MockWindow(ResourceModule* module) {
        m_background = LoadSkinBitmap(module, "BACKGROUND");
        resize(SizeOf(m_background));
        auto meter = [&](LevelDisplay& m, SkinPlace at) {
            m.setParent(this);
            m.LoadBitmap(1030);
            m.SetPosition(at.x, at.y);
            m.SetFullScale(32768);
        };
        meter(meterLeft, SkinLayout::kMeterLeft);
        meter(meterRight, SkinLayout::kMeterRight);
        time.setParent(this);
        time.LoadDigits(module, "DISPLAY");
        // The size set here comes from the digit cells, so the strip has to be loaded before.
        time.SetPosition(true, SkinLayout::kTime.x, SkinLayout::kTime.y);
        auto slider = [&](SkinSlider& s, int kind, SkinPlace at, int lo, int hi, int pos) {
            s.setParent(this);
            s.setGeometry(at.x, at.y, at.width, at.height);
            s.SetThumbLength(kind == SLIDER_VOICE ? 9 : 14);
            s.LoadSkin(module, kind);
            s.LoadCursor(module, "GUIHAND");
            s.SetRange(lo, hi);
            s.SetPos(pos);
        };
        // With no file the range is empty, 0 to 0; ShowPlaying gives it a real one.
        slider(position, SLIDER_POSITION, SkinLayout::kPosition, 0, 0, 0);
        slider(volume, SLIDER_VOLUME, SkinLayout::kVolume, 0, 100, 50);
        slider(bass, SLIDER_BASS, SkinLayout::kBass, 50, 250, 250);
        slider(pan, SLIDER_PAN, SkinLayout::kPan, 0, 100, 50);
        slider(voice, SLIDER_VOICE, SkinLayout::kVoiceLevel, 0, 100, 100);
        auto button = [&](SkinButton& b, const char* base, SkinPlace at) {
            b.setParent(this);
            b.LoadBitmaps(module, base);
            b.SetPosition(at.x, at.y);
        };
        button(minimize, "MIN", SkinLayout::kMinimize);
        button(exit, "EXIT", SkinLayout::kExit);
        button(repeat, "LP", SkinLayout::kRepeat);
        button(extraBass, "XBS", SkinLayout::kExtraBass);
        button(power, "KPPOWER", SkinLayout::kPower);
        button(save, "SAVE", SkinLayout::kSave);
        button(stop, "STOP", SkinLayout::kStop);
        auto indicator = [&](IndicatorButton& b, const char* base, unsigned n, SkinPlace at) {
            b.setParent(this);
            b.LoadFrames(module, base, n);
            b.SetPosition(at.x, at.y);
        };
        indicator(openClose, "OPENCLOSE", 5, SkinLayout::kOpenClose);
        indicator(playPause, "PLAYPAUSE", 6, SkinLayout::kPlayPause);
        // As the window starts: power and extra bass on, no file.
        extraBass.SetState(BTN_DOWN);
        power.SetState(BTN_DOWN);
        openClose.SetState(1);
        save.SetState(BTN_DISABLED);
        playPause.SetState(0);
        stop.SetState(BTN_DISABLED);
    }

    // Changes a freshly built window into one in the middle of a file. Controls not named here,
    // such as power and extra bass, keep the state the constructor gave them.
    void ShowPlaying() {
        repeat.SetState(BTN_HOVER);
        openClose.SetState(3);
        save.SetState(BTN_UP);
        playPause.SetState(3);
        stop.SetState(BTN_UP);
        // The range has to grow from 0 to 0 before a position of 380, that is 38 %, can mean
        // anything.
        position.SetRange(0, 1000);
        position.SetPos(380);
        volume.SetPos(30);
        bass.SetPos(160);
        pan.SetPos(50);
        // 3725 seconds, past the full hour, so the display reads 02:05.
        time.SetTime(3600 + 2 * 60 + 5, true);
        meterLeft.SetLevel(24000, true);
        meterRight.SetLevel(29000, true);
    }

    // The controls are members and also children of this widget. Members are destroyed before the
    // QWidget base, and each leaves its parent as it goes, so the base finds none of them left to
    // delete.
    LevelDisplay meterLeft, meterRight;
    TimeDisplay time;
    SkinSlider position{Qt::Horizontal}, volume{Qt::Vertical}, bass{Qt::Vertical},
        pan{Qt::Horizontal}, voice{Qt::Horizontal};
    SkinButton minimize, exit, repeat, extraBass, power, save, stop;
    IndicatorButton openClose, playPause;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_background);
    }

private:
    QPixmap m_background;
};

// Lays out captioned cells left to right, row by row, on the sheet.
class Sheet {
public:
    // The width is in logical pixels, like every position kept here; the ratio matters only when
    // Render sizes the image.
    Sheet(int width, qreal ratio) : m_width(width), m_ratio(ratio) {}

    void Heading(const QString& text) {
        NewRow();
        // The heading stands at the left margin and leaves m_x there, so a NewRow right after it
        // adds no further space.
        m_items.push_back({QPoint(kMargin, m_y), text, QPixmap(), true});
        m_y += 22;
    }

    // Places a picture under its caption. The cell is as wide as the wider of the two, at least
    // 44, plus a gap of 14: a picture 20 wide with a caption 30 wide takes 58, and 16 such cells
    // fill a row of a sheet 1000 wide.
    void Cell(const QString& caption, const QPixmap& picture) {
        const QSize size = SizeOf(picture);
        // Must stay the same font and size as Render uses for captions, or the measured width no
        // longer fits the drawn text.
        QFont font("DejaVu Sans");
        font.setPixelSize(9);
        const int captionWidth = QFontMetrics(font).horizontalAdvance(caption);
        const int w = std::max({size.width(), captionWidth, 44}) + 14;
        // A cell wider than the whole row still gets placed: it starts at the left margin and runs
        // past the right one.
        if (m_x + w > m_width - kMargin)
            NewRow();
        m_items.push_back({QPoint(m_x, m_y), caption, picture, false});
        m_x += w;
        // Render puts the picture 14 below the cell's top, so 18 leaves 4 free beneath it.
        m_rowHeight = std::max(m_rowHeight, size.height() + 18);
    }

    void NewRow() {
        // A row without cells takes no height, so calling this twice, or straight after a heading,
        // does not open a gap.
        if (m_x > kMargin)
            m_y += m_rowHeight + 8;
        m_x = kMargin;
        m_rowHeight = 0;
    }

    QImage Render() {
        // Closes the last row, so that m_y lies below everything and can serve as the image's
        // height.
        NewRow();
        // The image is allocated in device pixels: at ratio 2 a sheet 1000 wide becomes 2000.
        // Setting the ratio on it then lets the painter go on in logical coordinates.
        QImage image(QSize(m_width, m_y + kMargin) * m_ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(m_ratio);
        // A new QImage holds undefined pixels, so the fill has to come before any drawing.
        image.fill(kSheet);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (const Item& item : m_items) {
            painter.setPen(kText);
            QFont font("DejaVu Sans");
            font.setPixelSize(item.heading ? 14 : 9);
            font.setBold(item.heading);
            painter.setFont(font);
            if (item.heading) {
                // drawText takes the baseline, not the top, hence the 14 added for a font 14
                // pixels high.
                painter.drawText(item.at + QPoint(0, 14), item.caption);
                continue;
            }
            painter.drawText(item.at + QPoint(0, 9), item.caption);
            painter.drawPixmap(item.at + QPoint(0, 14), item.picture);
        }
        return image;
    }

private:
    struct Item {
        QPoint at;
        QString caption;
        // Held by value, so the control a picture was taken from may be gone long before Render;
        // null for a heading.
        QPixmap picture;
        bool heading;
    };
    static constexpr int kMargin = 16;
    int m_width;
    qreal m_ratio;
    int m_x = kMargin;
    int m_y = kMargin;
    int m_rowHeight = 0;
    std::vector<Item> m_items;
};

// A control on a plate of the body's colour, so that its transparent corners show.
QPixmap OnPlate(QWidget& control, int pad = 4) {
    QWidget plate;
    plate.setAutoFillBackground(true);
    QPalette palette = plate.palette();
    palette.setColor(QPalette::Window, kPlate);
    plate.setPalette(palette);
    // Only the size is used; the control's own position gives way to the padding.
    const QRect geometry = control.geometry();
    control.setParent(&plate);
    control.move(pad, pad);
    plate.resize(geometry.width() + 2 * pad, geometry.height() + 2 * pad);
    // grab renders the plate and its child into a pixmap without showing a window.
    QPixmap picture = plate.grab();
    // The control belongs to the caller. Left as a child, it would be deleted by the plate's
    // destructor at the end of this function and then destroyed again by its owner.
    control.setParent(nullptr);
    return picture;
}

QPixmap CutToOutline(MockWindow& window) {
    const QPixmap surface = window.grab();
    QPixmap cut(surface.size());
    // surface.size() counts device pixels; taking over the ratio as well lets the clip region and
    // the drawing below use the window's logical coordinates.
    cut.setDevicePixelRatio(surface.devicePixelRatio());
    // What the outline cuts away keeps this colour and so merges with the sheet.
    cut.fill(kSheet);
    QPainter painter(&cut);
    painter.setClipRegion(SkinOutline(window.width(), window.height()));
    painter.drawPixmap(0, 0, surface);
    return cut;
}

QPixmap Enlarged(const QPixmap& picture, int factor) {
    // Scales the device pixels and keeps the ratio, so the picture covers factor times the space
    // on the sheet. The fast transformation repeats pixels instead of blending them, which keeps
    // their edges sharp.
    QPixmap big =
        picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    big.setDevicePixelRatio(picture.devicePixelRatio());
    return big;
}

} // namespace

int main(int argc, char** argv) {
    std::string output = "karaphon-gallery.png";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Qt reads QT_SCALE_FACTOR when the application object is made, so the arguments are
        // handled before that. The value after the option is consumed here and is not taken for
        // the output name.
        if (arg == "--scale" && i + 1 < argc)
            qputenv("QT_SCALE_FACTOR", argv[++i]);
        else if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s [--scale N] [OUTPUT.png]\n", argv[0]);
            return 0;
        } else
            output = arg;
    }
    // Has to exist before the first widget, pixmap or font measurement below.
    QApplication app(argc, argv);
    ResourceModule* module = ResourceModule::Load();
    if (!module) {
        std::fprintf(stderr, "karaphon-gallery: karaphon.rcc not found beside the program\n");
        return 1;
    }
    const qreal ratio = app.devicePixelRatio();
    Sheet sheet(1000, ratio);

    {
        sheet.Heading("The window");
        MockWindow idle(module);
        sheet.Cell("as it starts", CutToOutline(idle));
        MockWindow playing(module);
        playing.ShowPlaying();
        // Kept because it is shown twice, at its own size and enlarged.
        const QPixmap cut = CutToOutline(playing);
        sheet.Cell("playing, repeat on", cut);
        sheet.NewRow();
        sheet.Cell("playing, enlarged 2x", Enlarged(cut, 2));
    }

    sheet.Heading("Push buttons: U up, D down, F hover or latched, X disabled");
    for (const char* base : {"MIN", "EXIT", "LP", "XBS", "KPPOWER", "SAVE", "STOP"}) {
        // Indexed by state - 1, so the order must follow the button states, which have to run
        // without gaps from BTN_UP as 1 to BTN_DISABLED as 4.
        const char* names[] = {"U", "D", "F", "X"};
        for (int state = BTN_UP; state <= BTN_DISABLED; ++state) {
            SkinButton button;
            button.LoadBitmaps(module, base);
            button.SetPosition(0, 0);
            button.SetState(state);
            sheet.Cell(QString("%1 %2").arg(base, names[state - 1]), OnPlate(button));
        }
    }

    sheet.Heading("Indicator buttons: frames");
    // The counts must agree with those MockWindow passes for the same two names; the captions run
    // from OPENCLOSE0 to OPENCLOSE4 and from PLAYPAUSE0 to PLAYPAUSE5.
    for (auto [base, count] : {std::pair{"OPENCLOSE", 5u}, std::pair{"PLAYPAUSE", 6u}}) {
        sheet.NewRow();
        for (unsigned frame = 0; frame < count; ++frame) {
            IndicatorButton button;
            button.LoadFrames(module, base, count);
            button.SetPosition(0, 0);
            button.SetState(static_cast<int>(frame));
            sheet.Cell(QString("%1%2").arg(base).arg(frame), OnPlate(button));
        }
    }

    sheet.Heading("Sliders at minimum, middle and maximum");
    struct SliderCase {
        const char* name;
        int kind;
        Qt::Orientation orientation;
        QSize size;
    };
    for (const SliderCase& c : {SliderCase{"position", SLIDER_POSITION, Qt::Horizontal, {170, 17}},
                                SliderCase{"pan", SLIDER_PAN, Qt::Horizontal, {40, 17}},
                                SliderCase{"voice", SLIDER_VOICE, Qt::Horizontal, {46, 10}},
                                SliderCase{"volume", SLIDER_VOLUME, Qt::Vertical, {17, 60}},
                                SliderCase{"bass", SLIDER_BASS, Qt::Vertical, {17, 60}}}) {
        for (int pos : {0, 50, 100}) {
            SkinSlider slider(c.orientation);
            slider.resize(c.size);
            // The same thumb lengths as in MockWindow, so the sliders look here as they do in the
            // window.
            slider.SetThumbLength(c.kind == SLIDER_VOICE ? 9 : 14);
            slider.LoadSkin(module, c.kind);
            slider.SetRange(0, 100);
            slider.SetPos(pos);
            sheet.Cell(QString("%1 %2").arg(c.name).arg(pos), OnPlate(slider));
        }
    }

    sheet.Heading("Time display and level meter");
    // Both sides of a minute's change and of the hour's: 00:00, 00:59, 01:00, 59:59, and 3725
    // seconds as 02:05.
    for (std::int64_t seconds : {0, 59, 60, 3599, 3600 + 2 * 60 + 5}) {
        TimeDisplay display;
        display.LoadDigits(module, "DISPLAY");
        display.SetPosition(true, 0, 0);
        display.SetTime(seconds, true);
        sheet.Cell(QString("%1 s").arg(seconds), OnPlate(display));
    }
    sheet.NewRow();
    for (int level : {0, 8192, 16384, 31457, 31458, 32768}) {
        LevelDisplay meter;
        meter.LoadBitmap(1030);
        meter.SetPosition(0, 0);
        meter.SetFullScale(32768);
        // Full scale, 32768, is one more than a signed 16-bit value can hold, but fits the
        // unsigned type.
        meter.SetLevel(static_cast<std::uint16_t>(level), true);
        sheet.Cell(QString("level %1").arg(level), OnPlate(meter));
    }
    sheet.NewRow();
    for (int key : {2, -3, 12, -12}) {
        KeyDisplay display;
        display.LoadImages(module);
        display.SetOffset(key);
        sheet.Cell(QString("key %1").arg(KeyDisplay::FormatOffset(key)), OnPlate(display));
    }
    sheet.NewRow();
    // The DISPLAY strip and bitmap 1030 are what the time displays and meters above load, shown
    // here whole.
    sheet.Cell("DISPLAY strip", Enlarged(LoadSkinBitmap(module, "DISPLAY"), 2));
    sheet.Cell("KEYDIGITS strip", Enlarged(LoadSkinBitmap(module, "KEYDIGITS"), 2));
    sheet.Cell("bitmap 1030", Enlarged(LoadProgramBitmap(1030), 2));

    sheet.Heading("Cursors (hot spot in red)");
    for (const char* name : {"GUIHAND", "GUIHAND2", "CURSOR2"}) {
        const QCursor cursor = LoadSkinCursor(module, name);
        QPixmap picture = cursor.pixmap();
        // Sized in device pixels and then given the ratio, so that the picture and the hot spot
        // can both be drawn in logical coordinates.
        QPixmap marked(SizeOf(picture) * ratio);
        marked.setDevicePixelRatio(ratio);
        // A mid grey behind the cursor makes its transparent parts visible.
        marked.fill(QColor(0x80, 0x88, 0x90));
        QPainter painter(&marked);
        painter.drawPixmap(0, 0, picture);
        painter.setPen(Qt::red);
        painter.drawRect(QRectF(cursor.hotSpot(), QSizeF(0.5, 0.5)));
        // The painter must let go of the pixmap before Enlarged reads it.
        painter.end();
        sheet.Cell(name, Enlarged(marked, 2));
    }

    sheet.NewRow();
    const QIcon icon = LoadProgramIcon(1029);
    // The caption names the size asked for; QIcon may return a smaller picture, but does not
    // enlarge one.
    for (int size : {16, 24, 32, 48, 64})
        sheet.Cell(QString("icon %1").arg(size), icon.pixmap(QSize(size, size), ratio));

    const QImage image = sheet.Render();
    // The controls that loaded from the module ended with their scopes above, and the image is
    // already drawn. Freeing it before the save covers the failing path too.
    ResourceModule::Free(module);
    // The image format follows from the file name's suffix; an unknown suffix fails here just as
    // an unwritable path does.
    if (!image.save(QString::fromStdString(output))) {
        std::fprintf(stderr, "karaphon-gallery: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s\n", output.c_str());
    return 0;
}
