// The time display's text and drawing, and the level meter's steps, pixels and decay.
#include "controls/FramePacer.h"
#include "controls/LevelDisplay.h"
#include "controls/TimeDisplay.h"
#include "platform/qt/QtUi.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/support/RecordingUi.h"

#include <QTest>

namespace {

// Lit pixels in line 0 of a drawn meter: brighter than any of the unlit row's.
int LitPixels(const QImage& image) {
    int lit = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, 0);
        if (qAlpha(p) != 0 && qRed(p) + qGreen(p) + qBlue(p) > 180)
            ++lit;
    }
    return lit;
}

struct CountingDisplay : TimeDisplay {
    using TimeDisplay::TimeDisplay;
    int paints = 0;
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        TimeDisplay::paintEvent(e);
    }
};

struct CountingWidget : QWidget {
    using QWidget::QWidget;
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
};

struct CountingMeter : LevelDisplay {
    using LevelDisplay::LevelDisplay;
    int paints = 0;
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        LevelDisplay::paintEvent(e);
    }
};

// Lets the waiting frame come and its repaints be done.
void Settle() {
    // The order matters: a control's change may wait for the next frame, and only when that frame
    // has come is a paint event posted for the two calls below to deliver.
    QTRY_COMPARE(FramePacer::Pending(), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TimeAndMeterTest : public QObject {
    Q_OBJECT

    SkinModule skin;
    MessageWindow* parent = nullptr;

    LevelDisplay* Meter() {
        auto* m = new LevelDisplay(parent);
        m->LoadBitmap(1030);
        m->SetPosition(20, 50);
        m->SetFullScale(32768);
        m->SetLevel(0, true);
        m->show();
        return m;
    }
    static void Tick(LevelDisplay* m, unsigned id = IDT_METER_DECAY) {
        SendWindowMessage(m, WM_TIMER, id, 0);
    }

private slots:
    // What asks the pacer, any number of times in a frame, is painted once by the
    // next frame: a widget over its window and an opaque one alike.
    void thePacerPaintsWhatAskedOnceAFrame() {
        for (const bool opaque : {false, true}) {
            auto* w = new CountingWidget(parent);
            w->setGeometry(5, 5, 30, 10);
            w->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
            w->show();
            Settle();
            const int before = w->paints;
            FramePacer::Update(w);
            FramePacer::Update(w);
            QCOMPARE(FramePacer::Pending(), 1);
            Settle();
            QCOMPARE(w->paints, before + 1);
            delete w;
        }
    }

    void init() {
        QVERIFY(skin.module);
        parent = new MessageWindow;
        parent->resize(290, 152);
        parent->show();
    }
    // Takes the controls created with new along, as they are children of this window. Controls on
    // a test's stack are gone before this runs.
    void cleanup() { delete parent; }

    void timeTexts_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "00:00";
        QTest::newRow("59") << qint64(59) << "00:59";
        QTest::newRow("60") << qint64(60) << "01:00";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        QTest::newRow("an hour wraps") << qint64(3600) << "00:00";
        QTest::newRow("1h 2m 5s") << qint64(3725) << "02:05";
        QTest::newRow("past 32 bits") << qint64(5000000000LL) << "53:20";
        QTest::newRow("negative") << qint64(-5) << "00:00";
    }
    void timeTexts() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TimeDisplay::FormatTime(seconds), text);
    }

    // 02:05 from the strip: two cells, the colon's left 11 pixels, two cells; the
    // window is 5 cells less 3 pixels wide, as wide as the text.
    void drawsTheTextFromTheStrip() {
        auto* d = new TimeDisplay(parent);
        QCOMPARE(d->LoadDigits(skin.module, "DISPLAY"), true);
        QCOMPARE(d->CellWidth(), 14);
        d->SetPosition(true, 140, 52);
        QCOMPARE(d->geometry(), QRect(140, 52, 67, d->CellHeight()));
        d->SetTime(3725, true);
        const QImage shown = Rendered(*d);
        const QImage strip = SkinImage(skin.module, "DISPLAY");
        const int h = d->CellHeight();
        auto cell = [&](int c, int w) { return strip.copy(c * 14, 0, w, h); };
        QCOMPARE(shown.copy(0, 0, 14, h), cell(0, 14));
        QCOMPARE(shown.copy(14, 0, 14, h), cell(2, 14));
        QCOMPARE(shown.copy(28, 0, 11, h), cell(11, 11));
        QCOMPARE(shown.copy(39, 0, 14, h), cell(0, 14));
        QCOMPARE(shown.copy(53, 0, 14, h), cell(5, 14));
    }

    void setTimeWithoutRedrawLeavesTheScreen() {
        auto* d = new CountingDisplay(parent);
        d->LoadDigits(skin.module, "DISPLAY");
        d->SetPosition(true, 140, 52);
        d->show();
        QCoreApplication::processEvents();
        const int before = d->paints;
        d->SetTime(42, false);
        QCoreApplication::processEvents();
        QCOMPARE(d->paints, before);
        QCOMPARE(d->GetTime(), std::int64_t(42));
        d->SetTime(43, true);
        QTRY_VERIFY(d->paints > before);
    }

    // The time comes with every played block (172 a second at 44.1 kHz); the display
    // is drawn again only when its text changes.
    void displayRepaintsOnlyWhenTheTextChanges() {
        auto* d = new CountingDisplay(parent);
        d->LoadDigits(skin.module, "DISPLAY");
        d->SetPosition(true, 140, 52);
        d->show();
        Settle();
        const int before = d->paints;
        for (int block = 0; block < 3 * 172; ++block) {
            d->SetTime(block / 172, true);
            Settle();
        }
        QCOMPARE(d->paints, before + 2); // 00:01 and 00:02
        d->SetTime(3600 + 2, true);      // minutes count modulo 60: the same text
        d->SetTime(2, true);
        Settle();
        QCOMPARE(d->paints, before + 2);
        d->SetTime(-1, true); // shown as 00:00
        Settle();
        QCOMPARE(d->paints, before + 3);
        QCOMPARE(Rendered(*d), [&] {
            auto* zero = new TimeDisplay(parent);
            zero->LoadDigits(skin.module, "DISPLAY");
            zero->SetPosition(true, 140, 52);
            return Rendered(*zero);
        }());
    }

    void displayWithoutStripAndClicks() {
        auto* d = new TimeDisplay(parent);
        QCOMPARE(d->LoadDigits(skin.module, "NOSUCH"), false);
        d->SetPosition(true, 140, 52);
        QVERIFY(d->size().isEmpty());
        auto* shown = new TimeDisplay(parent);
        shown->LoadDigits(skin.module, "DISPLAY");
        shown->SetPosition(true, 140, 52);
        shown->SetToolTipText(skin.module, 7, true);
        QCOMPARE(shown->ToolTip().Text(), QString::fromStdString(skin.module->String(7)));
        shown->show();
        PressLeft(shown, {5, 5});
        ReleaseLeft(shown, {5, 5});
        QCOMPARE(shown->GetTime(), std::int64_t(0));
        QCOMPARE(parent->mousePresses, 0);
    }

    void meterBitmapIsExact() {
        const QImage meter = ProgramImage(1030);
        QCOMPARE(meter.size(), QSize(96, 22));
        QVERIFY(!meter.hasAlphaChannel());
        // Unlit cells: the lit colour above them dimmed to 22 %, dark beside the panel
        // (#07090b), between near-black gaps.
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 96; ++x) {
                const bool column = y < 10 && x % 4 == 3;
                const QRgb lit = meter.pixel(x, 11);
                const auto dim = [](int v) { return (v * 22 + 50) / 100; };
                QCOMPARE(meter.pixel(x, y),
                         column ? qRgb(10, 10, 10)
                                : qRgb(dim(qRed(lit)), dim(qGreen(lit)), dim(qBlue(lit))));
                QVERIFY(qRed(meter.pixel(x, y)) + qGreen(meter.pixel(x, y)) +
                            qBlue(meter.pixel(x, y)) <=
                        120);
            }
        QCOMPARE(meter.pixel(0, 11), qRgb(0, 0, 255));
        QCOMPARE(meter.pixel(32, 11), qRgb(0, 255, 0));
        QCOMPARE(meter.pixel(74, 11), qRgb(255, 255, 0));
        QCOMPARE(meter.pixel(95, 11), qRgb(255, 35, 0));
        for (int y = 12; y < 22; ++y)
            for (int x = 0; x < 96; ++x)
                QCOMPARE(meter.pixel(x, y), meter.pixel(x, 11));
        for (int x = 1; x < 96; ++x) { // smooth: no jump between neighbours
            const QRgb a = meter.pixel(x - 1, 11), b = meter.pixel(x, 11);
            QVERIFY(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                        std::abs(qBlue(a) - qBlue(b)) <=
                    20);
        }
    }

    void levelsToStepsAndLitPixels_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("16384") << 16384 << 12 << 48;
        QTest::newRow("31457") << 31457 << 23 << 92;
        QTest::newRow("31458") << 31458 << 24 << 96;
        QTest::newRow("full scale") << 32768 << 25 << 96;
        QTest::newRow("above full scale") << 65535 << 49 << 96;
    }
    void levelsToStepsAndLitPixels() {
        QFETCH(int, level);
        QFETCH(int, steps);
        QFETCH(int, lit);
        LevelDisplay* m = Meter();
        QCOMPARE(m->size(), QSize(98, 13));
        m->SetLevel(std::uint16_t(level), true);
        QCOMPARE(m->Shown(), steps);
        const QImage shown = Rendered(*m);
        QCOMPARE(LitPixels(shown), lit);
        // The lit part is the bottom row from its start, the rest the top row's start.
        const QImage meter = ProgramImage(1030);
        if (lit > 0)
            QCOMPARE(shown.pixel(lit - 1, 5), meter.pixel(lit - 1, 16));
        if (lit < 96)
            QCOMPARE(shown.pixel(lit + 3, 5), meter.pixel(3, 5));
        // The two extra pixels on the right and at the bottom stay undrawn.
        QCOMPARE(qAlpha(shown.pixel(96, 0)), 0);
        QCOMPARE(qAlpha(shown.pixel(97, 5)), 0);
        QCOMPARE(qAlpha(shown.pixel(10, 11)), 0);
    }

    void risesAtOnceAndIgnoresLowerOrSilentLevels() {
        LevelDisplay* m = Meter();
        m->SetLevel(8192, true);
        QCOMPARE(m->Shown(), 6);
        m->SetLevel(16384, true);
        QCOMPARE(m->Shown(), 12);
        m->SetLevel(4096, true);
        QCOMPARE(m->Shown(), 12);
        m->SetLevel(32000, false);
        QCOMPARE(m->Shown(), 12);
        LevelDisplay noScale(parent);
        noScale.SetLevel(30000, true);
        QCOMPARE(noScale.Shown(), 0);
    }

    void decaysOneStepPerTickOfTimerOne() {
        RecordingUi ui;
        LevelDisplay* m = Meter();
        m->SetTimerInterval(30);
        QCOMPARE(ui.Timers().size(), std::size_t(1));
        QCOMPARE(ui.Timers()[0].window, HwndOf(m));
        QCOMPARE(ui.Timers()[0].id, IDT_METER_DECAY);
        QCOMPARE(ui.Timers()[0].ms, 30u);
        m->SetLevel(31458, true);
        m->SetLevel(0, true); // a quiet block does not clear the meter
        QCOMPARE(m->Shown(), 24);
        Tick(m);
        QCOMPARE(m->Shown(), 23);
        QCOMPARE(LitPixels(Rendered(*m)), 92);
        Tick(m, 2); // another timer is not the decay
        QCOMPARE(m->Shown(), 23);
        for (int i = 0; i < 23; ++i)
            Tick(m);
        QCOMPARE(m->Shown(), 0);
        QCOMPARE(ui.Kills().size(), std::size_t(0));
        // The tick that finds the meter dark stops the timer until a level lights it.
        Tick(m);
        QCOMPARE(m->Shown(), 0);
        QCOMPARE(ui.Kills().size(), std::size_t(1));
        QCOMPARE(ui.Kills()[0].window, HwndOf(m));
        QCOMPARE(ui.Kills()[0].id, IDT_METER_DECAY);
        m->SetLevel(0, true);
        QCOMPARE(ui.Timers().size(), std::size_t(1));
        m->SetLevel(8192, true);
        QCOMPARE(ui.Timers().size(), std::size_t(2));
        QCOMPARE(ui.Timers()[1].id, IDT_METER_DECAY);
        QCOMPARE(ui.Timers()[1].ms, 30u);
        Tick(m);
        QCOMPARE(m->Shown(), 5);
        m->SetTimerInterval(0);
        QCOMPARE(ui.Kills().size(), std::size_t(2));
    }

    // Each step that changes the lit width is drawn once, the decay included; levels
    // that change no pixel are not drawn at all.
    void meterRepaintsOnlyWhenTheLitWidthChanges() {
        RecordingUi ui;
        auto* m = new CountingMeter(parent);
        m->LoadBitmap(1030);
        m->SetPosition(20, 50);
        m->SetFullScale(32768);
        m->show();
        Settle();
        const int before = m->paints;
        for (int block = 0; block < 50; ++block) {
            m->SetLevel(0, true);
            Settle();
        }
        QCOMPARE(m->paints, before);
        m->SetLevel(8192, true);
        Settle();
        QCOMPARE(m->paints, before + 1);
        for (int block = 0; block < 50; ++block) {
            m->SetLevel(8192 - block, true);
            Settle();
        }
        QCOMPARE(m->paints, before + 1);
        // Past full scale the whole row is lit already: 49 steps down to 24 look alike.
        m->SetLevel(65535, true);
        Settle();
        QCOMPARE(m->Shown(), 49);
        QCOMPARE(m->paints, before + 2);
        while (m->Shown() > 24) {
            Tick(m);
            Settle();
        }
        QCOMPARE(m->paints, before + 2);
        int expected = m->paints;
        for (int step = 23; step >= 0; --step) {
            Tick(m);
            Settle();
            QCOMPARE(m->paints, ++expected);
            QCOMPARE(LitPixels(Rendered(*m)), 4 * step);
            ++expected; // the rendering is a paint too
        }
        Tick(m); // already dark
        Settle();
        QCOMPARE(m->paints, expected);
    }

    // With Qt's timers: a running timer takes the meter down, a stopped one leaves it lit.
    void stoppedTimerKeepsTheMeterLit() {
        QtUi ui;
        SetUi(&ui);
        LevelDisplay* m = Meter();
        m->SetTimerInterval(2);
        m->SetLevel(31458, true);
        QTRY_COMPARE(m->Shown(), 0);
        m->SetTimerInterval(0);
        QCOMPARE(ui.TimerCount(), std::size_t(0));
        m->SetLevel(31458, true);
        QTest::qWait(60);
        QCOMPARE(m->Shown(), 24);
        SetUi(nullptr);
    }

    void mouseOverTheMeterDoesNothing() {
        LevelDisplay* m = Meter();
        m->SetLevel(16384, true);
        Hover(m, {5, 5});
        PressLeft(m, {5, 5});
        ReleaseLeft(m, {5, 5});
        QCOMPARE(m->Shown(), 12);
        QCOMPARE(parent->mousePresses, 0);
    }

    void meterWithoutBitmap() {
        LevelDisplay m(parent);
        QCOMPARE(m.LoadBitmap(9999), false);
        m.SetPosition(3, 4);
        QCOMPARE(m.geometry(), QRect(3, 4, 2, 2));
    }
};

QTEST_MAIN(TimeAndMeterTest)
#include "test_time_and_meter.moc"
