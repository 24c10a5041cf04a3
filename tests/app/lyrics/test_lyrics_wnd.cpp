// The lyrics window on the offscreen platform, judged by its pictures: the current
// line highlighted between its neighbours, the wipe through a line's words, and the
// jump after a seek; and the window's own behaviour (plain text, an emptied window,
// F11, its remembered place). The same program also runs at a scale of 200 %.
#include "app/lyrics/LyricsLineView.h"
#include "app/lyrics/LyricsPlainView.h"
#include "app/lyrics/LyricsWnd.h"
#include "app/lyrics/ReportedClock.h"
#include "media/LrcReader.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// The view's rows, top to bottom, as parts of its height.
constexpr double kUnits = 5.9;
constexpr double kPreviousTop = 0.5 / kUnits, kCurrentTop = 1.5 / kUnits,
                 kCurrentBottom = 3.4 / kUnits, kNextBottom = 5.4 / kUnits;

bool Near(QRgb c, QColor want, int tolerance = 24) {
    return std::abs(qRed(c) - want.red()) <= tolerance &&
           std::abs(qGreen(c) - want.green()) <= tolerance &&
           std::abs(qBlue(c) - want.blue()) <= tolerance;
}
const QColor kAmber(0xff, 0xae, 0x34), kUnsung(0xe9, 0xed, 0xf1), kComing(0xaa, 0xb2, 0xbb),
    kDimmed(0x5d, 0x64, 0x6d);

struct Extent {
    int count = 0;
    int minX = 1 << 30;
    int maxX = -1;
    double Width() const { return count ? maxX - minX + 1 : 0; }
};

// The view's picture, cut from a grab of the whole window.
class Shot {
public:
    explicit Shot(LyricsWnd& wnd) {
        QApplication::processEvents();
        const QPixmap pm = wnd.grab();
        dpr = pm.devicePixelRatio();
        const QRect r = wnd.View()->geometry();
        image = pm.toImage()
                    .convertToFormat(QImage::Format_RGB32)
                    .copy(QRect((r.topLeft() * dpr), (r.size() * dpr)));
    }
    // Pixels near colour within the rows from top to bottom (parts of the height).
    Extent Find(QColor colour, double top, double bottom) const {
        Extent e;
        const int y0 = static_cast<int>(top * image.height());
        const int y1 = static_cast<int>(bottom * image.height());
        for (int y = y0; y < y1; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (Near(row[x], colour)) {
                    ++e.count;
                    e.minX = std::min(e.minX, x);
                    e.maxX = std::max(e.maxX, x);
                }
            }
        }
        return e;
    }
    Extent Current(QColor colour) const { return Find(colour, kCurrentTop, kCurrentBottom); }
    QImage image;
    double dpr = 1;
};

class LyricsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        wnd.SetClock(&clock);
        wnd.resize(800, 480);
    }
    void Show(const std::string& lrc) {
        wnd.SetLyrics(LrcReader::Parse(lrc));
        wnd.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    }
    void At(double ms) {
        clock.Report(ms, false);
        wnd.Tick();
    }
    LyricsLineView* Lines() const { return dynamic_cast<LyricsLineView*>(wnd.View()); }

    ReportedClock clock;
    LyricsWnd wnd{nullptr};
};

const char kSong[] = "[ti:Title]\n[ar:Artist]\n[00:01.00]one\n[00:02.00]WWWWWWW\n"
                     "[00:03.00]two\n[00:04.00]three\n[00:05.00]four\n";

TEST_F(LyricsWindow, CurrentLineHighlightedBetweenTheLinesAroundIt) {
    Show(kSong);
    At(2500);
    ASSERT_NE(Lines(), nullptr);
    EXPECT_EQ(Lines()->CurrentLine(), 1);
    const Shot wide(wnd);
    // The current line, all amber without word times, wide as its text.
    const Extent amber = wide.Current(kAmber);
    EXPECT_GT(amber.Width(), 0.4 * wide.image.width());
    // Amber nowhere else; the line before dimmed, the next two in their own grey.
    EXPECT_EQ(wide.Find(kAmber, 0, kCurrentTop).count, 0);
    EXPECT_EQ(wide.Find(kAmber, kCurrentBottom, 1).count, 0);
    EXPECT_GT(wide.Find(kDimmed, kPreviousTop, kCurrentTop).count, 0);
    EXPECT_GT(wide.Find(kComing, kCurrentBottom, kNextBottom).count, 0);

    At(1500);
    const Shot narrow(wnd);
    const Extent one = narrow.Current(kAmber);
    EXPECT_GT(one.count, 0);
    EXPECT_LT(one.Width(), amber.Width() / 2);
    // Before the first line nothing is current; the first lines are coming.
    At(500);
    const Shot before(wnd);
    EXPECT_EQ(before.Find(kAmber, 0, 1).count, 0);
    EXPECT_GT(before.Find(kComing, kCurrentBottom, kNextBottom).count, 0);
}

TEST_F(LyricsWindow, WordTimesFillTheLineWordByWord) {
    Show("[00:10.00]<00:10.00>AA <00:11.00>BB <00:12.00>CC <00:13.00>DD<00:14.00>\n"
         "[00:20.00]next");
    At(12000); // two of four words sung
    const Shot half(wnd);
    const Extent sung = half.Current(kAmber);
    const Extent unsung = half.Current(kUnsung);
    ASSERT_GT(sung.count, 0);
    ASSERT_GT(unsung.count, 0);
    const double left = std::min(sung.minX, unsung.minX);
    const double whole = std::max(sung.maxX, unsung.maxX) - left;
    EXPECT_NEAR((sung.maxX - left) / whole, 0.5, 0.1);
    EXPECT_GE(unsung.minX, sung.maxX - 2 * half.dpr); // the unsung words to the right

    // Within a word the wipe moves on smoothly.
    At(12500);
    const Shot later(wnd);
    EXPECT_GT(later.Current(kAmber).maxX, sung.maxX + 0.05 * whole);
    At(14000);
    const Shot done(wnd);
    EXPECT_EQ(done.Current(kUnsung).count, 0);
    At(9000);
    const Shot none(wnd);
    EXPECT_EQ(none.Current(kAmber).count, 0);
}

// The paints of a widget and the part of it each drew.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
    std::vector<QRect> rects;
};

// While a word is sung the view draws again only the strip the wipe has crossed, and
// what is on the screen then is the picture drawn whole.
TEST_F(LyricsWindow, AWipeDrawsOnlyTheStripItCrossed) {
    Show("[00:10.00]<00:10.00>AAA <00:11.00>BBB <00:12.00>CCC<00:13.00>\n"
         "[00:20.00]next\n");
    At(11000);
    QApplication::processEvents();
    PaintLog log(Lines());
    const int steps = 200;
    for (int i = 1; i <= steps; ++i) {
        At(11000 + i * 0.25); // far finer than a pixel of the wipe
        QApplication::processEvents();
    }
    ASSERT_FALSE(log.rects.empty());
    EXPECT_LT(log.rects.size(), std::size_t(steps) / 2);
    for (const QRect& r : log.rects)
        EXPECT_LT(r.width(), Lines()->width() / 20);
    for (int i = 1; i <= 400; ++i) {
        At(11050 + i * 2.5);
        QApplication::processEvents();
    }
    for (const QRect& r : log.rects)
        EXPECT_LT(r.width(), Lines()->width() / 20);
    const QImage onScreen =
        wnd.screen()->grabWindow(wnd.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // (At other scales the offscreen screen gives its picture at another size.)
    if (wnd.devicePixelRatio() == 1) {
        ASSERT_EQ(onScreen.size(), whole.size());
        EXPECT_TRUE(onScreen == whole);
    }
    // A new line is drawn whole.
    log.rects.clear();
    At(20000);
    QApplication::processEvents();
    ASSERT_FALSE(log.rects.empty());
    EXPECT_EQ(log.rects.back(), Lines()->rect());
}

TEST_F(LyricsWindow, FollowsASeekAndARunningClockByItself) {
    Show(kSong);
    clock.Report(1500, false);
    // No Tick from here on: the window's frames read the clock.
    QTRY_COMPARE_WITH_TIMEOUT(Lines()->CurrentLine(), 0, 10000);
    clock.Report(4200, false);
    QTRY_COMPARE_WITH_TIMEOUT(Lines()->CurrentLine(), 3, 10000);
    const Shot three(wnd);
    const Extent seeked = three.Current(kAmber);
    clock.Report(2000, false);
    QTRY_COMPARE_WITH_TIMEOUT(Lines()->CurrentLine(), 1, 10000);
    EXPECT_GT(Shot(wnd).Current(kAmber).Width(), 2 * seeked.Width());
    // Playing, it moves on between reports.
    clock.Report(2900, true);
    QTRY_COMPARE_WITH_TIMEOUT(Lines()->CurrentLine(), 2, 10000);
}

TEST_F(LyricsWindow, PlainLyricsScrollAndClearEmpties) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Line " + std::to_string(i) + "\n";
    Lyrics plain;
    plain.plainText = text;
    plain.title = "Plain";
    wnd.SetLyrics(plain);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    QApplication::processEvents();
    auto* view = dynamic_cast<LyricsPlainView*>(wnd.View());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TextBox()->toPlainText().toStdString(), text);
    EXPECT_GT(view->TextBox()->verticalScrollBar()->maximum(), 0);

    wnd.SetLyrics(LrcReader::Parse(kSong));
    At(2500);
    wnd.Clear();
    wnd.Tick();
    const Shot empty(wnd);
    EXPECT_EQ(empty.Find(kAmber, 0, 1).count, 0);
    EXPECT_EQ(empty.Find(kUnsung, 0, 1).count, 0);
    EXPECT_EQ(wnd.windowTitle(), "Lyrics");
}

// Untimed words keep margins, follow the song by the share of it played, and stay
// where the user scrolls them for a while; a paragraph of megabytes is laid out in
// pieces.
TEST_F(LyricsWindow, PlainLyricsFollowTheSongUnlessTheUserScrolls) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "Line " + std::to_string(i) + "\n";
    Lyrics plain;
    plain.plainText = text;
    plain.lengthMs = 100000;
    wnd.SetLyrics(plain);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    QApplication::processEvents();
    auto* view = dynamic_cast<LyricsPlainView*>(wnd.View());
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = view->TextBox()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    At(0);
    EXPECT_EQ(bar->value(), 0);
    const Extent text0 = Shot(wnd).Find(kUnsung, 0, 1);
    EXPECT_GT(text0.minX, 0.03 * wnd.width() * Shot(wnd).dpr);
    At(50000);
    EXPECT_NEAR(bar->value(), bar->maximum() / 2, 1);
    At(100000);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The user scrolls: the text stays there for ten seconds of the song.
    At(20000);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int put = bar->value();
    EXPECT_FALSE(view->Following());
    At(25000);
    EXPECT_EQ(bar->value(), put);
    At(30500);
    EXPECT_TRUE(view->Following());
    EXPECT_NEAR(bar->value(), bar->maximum() * 305 / 1000, 1);
    // A seek back ends the hold too.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    At(5000);
    EXPECT_NEAR(bar->value(), bar->maximum() / 20, 1);

    // Four megabytes without a line break: broken into paragraphs, nothing lost.
    Lyrics huge;
    huge.plainText.reserve(LrcReader::kMaxFileBytes);
    while (huge.plainText.size() + 5 <= LrcReader::kMaxFileBytes)
        huge.plainText += "word ";
    wnd.SetLyrics(huge);
    QApplication::processEvents();
    view = dynamic_cast<LyricsPlainView*>(wnd.View());
    ASSERT_NE(view, nullptr);
    const QString shown = view->TextBox()->toPlainText();
    EXPECT_GT(view->TextBox()->blockCount(), 1000);
    EXPECT_EQ(QString(shown).replace(u'\n', u' ').simplified(),
              QString::fromStdString(huge.plainText).simplified());
}

TEST_F(LyricsWindow, F11FillsTheScreenAndBack) {
    Show(kSong);
    QTest::keyClick(&wnd, Qt::Key_F11);
    QTRY_VERIFY_WITH_TIMEOUT(wnd.isFullScreen(), 10000);
    QTest::keyClick(&wnd, Qt::Key_F11);
    QTRY_VERIFY_WITH_TIMEOUT(!wnd.isFullScreen(), 10000);
    QTest::keyClick(&wnd, Qt::Key_F11);
    QTRY_VERIFY_WITH_TIMEOUT(wnd.isFullScreen(), 10000);
    QTest::keyClick(&wnd, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!wnd.isFullScreen(), 10000);
}

// A wrapped line's two parts share the current row and the first next row.
constexpr double kPartsSplit = 2.95 / kUnits, kPartsBottom = 4.4 / kUnits;

// The rows of text in a band of the picture: top and bottom of the pixels of a colour.
std::pair<int, int> Rows(const Shot& shot, QColor colour, double top, double bottom) {
    int first = -1, last = -1;
    const int y0 = static_cast<int>(top * shot.image.height());
    const int y1 = static_cast<int>(bottom * shot.image.height());
    for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.image.constScanLine(y));
        for (int x = 0; x < shot.image.width(); ++x) {
            if (Near(row[x], colour)) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// A line too long for the view wraps at its spaces, in the size of a short line, two
// parts at a time; the wipe runs from one part into the next.
TEST_F(LyricsWindow, LongLinesWrapInTheSizeOfShortOnes) {
    std::string lrc = "[00:01.00]Hx\n[00:02.00]";
    for (int i = 0; i < 24; ++i)
        lrc += "<00:" + std::to_string(10 + i) + ".00>Hx ";
    lrc += "<00:40.00>\n[00:50.00]after\n";
    Show(lrc);
    At(1500);
    const Shot shortLine(wnd);
    const auto [shortTop, shortBottom] = Rows(shortLine, kAmber, kCurrentTop, kCurrentBottom);
    ASSERT_GE(shortTop, 0);
    At(2000); // before the first word: nothing sung yet
    const Shot start(wnd);
    ASSERT_GT(Lines()->CurrentParts(), 2);
    // The first part in the size of the short line, the second below it.
    const auto [top, bottom] = Rows(start, kUnsung, kCurrentTop, kPartsSplit);
    ASSERT_GE(top, 0);
    EXPECT_NEAR(bottom - top, shortBottom - shortTop, 2 * start.dpr);
    const auto [lowTop, lowBottom] = Rows(start, kUnsung, kPartsSplit, kPartsBottom);
    EXPECT_GT(lowTop, bottom);
    EXPECT_NEAR(lowBottom - lowTop, bottom - top, 2 * start.dpr);
    // Every part fits the view, with the margins of a line.
    const Extent all = start.Find(kUnsung, kCurrentTop, kNextBottom);
    EXPECT_GT(all.minX, 0.03 * start.image.width());
    EXPECT_LT(all.maxX, 0.97 * start.image.width());

    // Near the end of the line: the first shown part sung whole, the wipe in the next.
    At(32500);
    const Shot late(wnd);
    const Extent upper = late.Find(kAmber, kCurrentTop, kPartsSplit);
    const Extent upperUnsung = late.Find(kUnsung, kCurrentTop, kPartsSplit);
    EXPECT_GT(upper.count, 0);
    EXPECT_EQ(upperUnsung.count, 0);
    const double lower = kPartsSplit;
    EXPECT_GT(late.Find(kAmber, lower, kPartsBottom).count, 0);
    EXPECT_GT(late.Find(kUnsung, lower, kPartsBottom).count, 0);
    // The line after still shows below.
    EXPECT_GT(late.Find(kComing, kPartsBottom, 1).count, 0);

    // One word time over many words: the break still comes at a space.
    Show("[00:01.00]<00:01.00>many words in one timed piece that is far too long for one "
         "line of the view<00:09.00>\n");
    At(5000);
    QApplication::processEvents();
    ASSERT_GT(Lines()->CurrentParts(), 1);
    for (int k = 0; k < Lines()->CurrentParts(); ++k) {
        const QString part = Lines()->PartText(k);
        EXPECT_FALSE(part.startsWith(u' ')) << part.toStdString();
        EXPECT_TRUE(k + 1 == Lines()->CurrentParts() || part.endsWith(u' ')) << part.toStdString();
    }
}

// Before a line that comes after a break of more than five seconds, and before a first
// line that starts late, the line shows early with dots counting down to its start.
TEST_F(LyricsWindow, ACountdownBeforeTheFirstLineAndAfterABreak) {
    Show("[00:10.00]first\n[00:11.00]<00:11.00>one <00:11.50>two<00:12.00>\n"
         "[00:16.00]near\n[00:25.00]late\n");
    struct Case {
        double ms;
        int line, coming, dots;
    };
    const Case cases[] = {
        {5000, -1, -1, 0}, // too early
        {6500, -1, 0, 4},  // the first line shows, four seconds ahead
        {9100, -1, 0, 1},  //
        {10000, 0, -1, 0}, // sung
        {13000, 1, -1, 0}, // four seconds to the next line: no break
        {16500, 2, -1, 0}, // "near" has no end: no countdown after it
    };
    for (const Case& c : cases) {
        At(c.ms);
        EXPECT_EQ(Lines()->CurrentLine(), c.line) << c.ms;
        EXPECT_EQ(Lines()->ComingLine(), c.coming) << c.ms;
        EXPECT_EQ(Lines()->CountdownDots(), c.dots) << c.ms;
    }
    At(8500); // two dots, amber, in the row above the line shown early
    const Shot dots(wnd);
    EXPECT_GT(dots.Find(kAmber, kPreviousTop, kCurrentTop).count, 0);
    EXPECT_EQ(dots.Current(kAmber).count, 0);
    EXPECT_GT(dots.Current(kUnsung).count, 0);

    // After a line whose end its word times give.
    Show("[00:01.00]<00:01.00>a <00:01.50>b<00:02.00>\n[00:09.00]next\n");
    At(4900);
    EXPECT_EQ(Lines()->ComingLine(), -1);
    At(5500);
    EXPECT_EQ(Lines()->ComingLine(), 1);
    EXPECT_EQ(Lines()->CountdownDots(), 4);
}

// One line of a hundred thousand word times: each word is measured once and each frame
// draws two parts of it, so the window goes on (it took minutes when every word
// measured the whole line sung so far).
TEST_F(LyricsWindow, AHugeLineIsLaidOutOnceAndDrawnInParts) {
    std::string lrc = "[00:00.00]";
    for (int i = 0; i < 100000; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "<%02d:%02d.%02d>w ", i / 6000, i / 100 % 60, i % 100);
        lrc += t;
    }
    Show(lrc);
    for (const double ms : {0.0, 5.0, 30000.0, 30005.0, 999005.0}) {
        At(ms);
        QApplication::processEvents();
    }
    EXPECT_GT(Lines()->CurrentParts(), 1000);
    EXPECT_GT(Shot(wnd).Current(kAmber).count, 0);
}

TEST(LyricsWindowPlace, SizeAndPlaceRemembered) {
    TempDir dir;
    QSettings settings(QString::fromStdString(dir.Path("settings.ini")), QSettings::IniFormat);
    {
        LyricsWnd wnd(&settings);
        wnd.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
        wnd.setGeometry(130, 110, 520, 330);
        QApplication::processEvents();
        // Still shown when it goes, as when the player ends.
    }
    LyricsWnd again(&settings);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), QSize(520, 330));
    EXPECT_EQ(again.geometry().topLeft(), QPoint(130, 110));
}

TEST(ReportedClock, RunsOnFromTheLastReportOnlyWhilePlaying) {
    auto now = ReportedClock::Clock::time_point{};
    ReportedClock clock([&] { return now; });
    clock.Report(1000, true);
    now += std::chrono::milliseconds(250);
    EXPECT_DOUBLE_EQ(clock.PlayedMs(), 1250);
    clock.Report(1300, false);
    now += std::chrono::seconds(5);
    EXPECT_DOUBLE_EQ(clock.PlayedMs(), 1300);
    clock.Report(0, true);
    EXPECT_DOUBLE_EQ(clock.PlayedMs(), 0);
}

} // namespace
