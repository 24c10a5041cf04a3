// The skinned slider: its thumb and channel geometry, painting, the hand cursor's
// boxes and the scroll notifications to its parent.
#include "controls/FramePacer.h"
#include "controls/SkinSlider.h"
#include "tests/controls/ControlTestSupport.h"

#include <QTest>

namespace {

// Drives a skinned slider through synthetic mouse, key and wheel input and compares its geometry,
// pixels, cursor and reports with exact expected values. Each test builds its slider under a
// parent window made fresh for that test, mostly through a shared maker that also records every
// scroll notification with the value the slider held at that moment. Tests then read the recorded
// list, the thumb rectangle or a rendered image. Where repaints are counted, the pending frame has
// to be settled before each reading of the count, or a late repaint would fall into the wrong
// step.
struct CountingSlider : SkinSlider {
    using SkinSlider::SkinSlider;
    int paints = 0;
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        SkinSlider::paintEvent(e);
    }
};

// Lets the waiting frame come and its repaints be done.
void Settle() {
    // Painting is paced, so a repaint asked for may not have happened yet when SetPos returns. On
    // a timeout the macro returns from this helper only; the calling test goes on.
    QTRY_COMPARE(FramePacer::Pending(), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class SkinSliderTest : public QObject {
    Q_OBJECT

    SkinModule skin;
    // Owns every slider made on it; deleting it in cleanup() ends them all, so tests never delete
    // a slider themselves.
    QWidget* parent = nullptr;
    // What the sliders reported: the code, and the slider's value when it came.
    struct Report {
        unsigned code;
        int value;
    };
    std::vector<Report> reports;

    // Builds a slider ready for use. The signal is connected last, after range and position are
    // set, so reports holds only what the test itself causes.
    SkinSlider* Make(int kind, Qt::Orientation orientation, QRect place, int lo, int hi, int pos) {
        auto* s = new SkinSlider(orientation, parent);
        s->setGeometry(place);
        s->SetThumbLength(14);
        s->LoadSkin(skin.module, kind);
        s->LoadCursor(skin.module, "GUIHAND");
        // With a page of 0, a click on the channel still reports its code but leaves the position
        // alone; tests that need page steps set their own size.
        s->SetPageSize(0);
        s->SetRange(lo, hi);
        s->SetPos(pos);
        s->show();
        connect(s, &SkinSlider::scrolled, this, [this, s](int code) {
            // Reads the value inside the handler, not afterwards, which is what lets tests prove
            // that the slider had already changed when its parent was told.
            reports.push_back({unsigned(code), s->value()});
        });
        return s;
    }
    // 170 pixels less the 14 of the thumb leave 156 of travel, so position 50 of 100 puts the
    // thumb at x 78.
    SkinSlider* Position(int pos = 50) {
        return Make(SLIDER_POSITION, Qt::Horizontal, {15, 88, 170, 17}, 0, 100, pos);
    }
    SkinSlider* Volume(int pos = 50) {
        return Make(SLIDER_VOLUME, Qt::Vertical, {230, 30, 17, 60}, 0, 100, pos);
    }
    static bool HandShown(QWidget* w) {
        // A widget without a cursor of its own returns its parent's from cursor(), so the
        // attribute is checked too. A cursor made from a picture has the shape Qt::BitmapCursor.
        return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::BitmapCursor;
    }
    std::vector<unsigned> Codes() const {
        std::vector<unsigned> codes;
        for (const Report& r : reports)
            codes.push_back(r.code);
        return codes;
    }

private slots:
    void init() {
        QVERIFY(skin.module);
        // The test object lives through all the tests, so reports from the one before would
        // otherwise still be here.
        reports.clear();
        parent = new QWidget;
        parent->resize(290, 152);
        parent->show();
    }
    void cleanup() { delete parent; }

    // The song's position moves the slider with every played block; it is drawn again
    // only when the thumb moves by a whole pixel, whether the position comes from the
    // player or from the user's keys.
    void repaintsOnlyWhenTheThumbMoves() {
        auto* s = new CountingSlider(Qt::Horizontal, parent);
        s->setGeometry(15, 88, 170, 17);
        s->LoadSkin(skin.module, SLIDER_POSITION);
        s->SetRange(0, 15600); // 156 pixels of travel: 100 positions a pixel
        s->SetPos(0);
        s->show();
        Settle();
        const int before = s->paints;
        // 126 calls that end exactly at 1000: the thumb goes from x 0 to x 10, and only those ten
        // pixel steps may paint.
        for (int pos = 0; pos <= 1000; pos += 8) {
            s->SetPos(pos);
            Settle();
        }
        QCOMPARE(s->GetThumbRect().x(), 10);
        QCOMPARE(s->paints, before + 10);
        s->SetLineSize(20);
        s->setFocus();
        // Taking the focus may cause a repaint of its own; it is settled before the count is read
        // so that the keys are not charged with it.
        Settle();
        const int focused = s->paints;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(s, Qt::Key_Right);
            Settle();
        }
        QCOMPARE(s->GetPos(), 1100);
        // Five steps of 20 go from 1000 to 1100, which is one pixel. The count is compared before
        // grab(), since grabbing paints as well.
        QCOMPARE(s->paints, focused + 1);
        QCOMPARE(s->grab().toImage(), [&] {
            SkinSlider fresh(Qt::Horizontal, parent);
            fresh.setGeometry(15, 88, 170, 17);
            fresh.LoadSkin(skin.module, SLIDER_POSITION);
            fresh.SetRange(0, 15600);
            fresh.SetPos(1100);
            return fresh.grab().toImage();
        }());
    }

    void thumbIsFourteenLongAndPlacedByPosition_data() {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QRect>("thumb");
        QTest::newRow("h min") << false << 0 << QRect(0, 1, 14, 15);
        QTest::newRow("h mid") << false << 50 << QRect(78, 1, 14, 15);
        QTest::newRow("h max") << false << 100 << QRect(156, 1, 14, 15);
        // Vertically the travel is 60 - 14 = 46 pixels, and the minimum lies at the top.
        QTest::newRow("v min at top") << true << 0 << QRect(1, 0, 15, 14);
        QTest::newRow("v max at bottom") << true << 100 << QRect(1, 46, 15, 14);
    }
    void thumbIsFourteenLongAndPlacedByPosition() {
        QFETCH(bool, vertical);
        QFETCH(int, pos);
        QFETCH(QRect, thumb);
        SkinSlider* s = vertical ? Volume(pos) : Position(pos);
        QCOMPARE(s->GetThumbRect(), thumb);
        // The channel runs along the travel.
        const QRect channel = s->GetChannelRect();
        if (vertical)
            QVERIFY(channel.height() > 40 && channel.width() < 10);
        else
            QVERIFY(channel.width() > 150 && channel.height() < 10);
    }

    // Background cut to the window, channel and thumb from their rectangles.
    void paintsBackgroundChannelAndThumb() {
        SkinSlider* s = Position(0);
        const QImage shown = Rendered(*s);
        const QImage back = SkinImage(skin.module, "AMSLIDER");
        const QImage thumb = SkinImage(skin.module, "AMTHUMB");
        const QImage channel = SkinImage(skin.module, "AMCHANNEL");
        QCOMPARE(back.width(), 200);
        QCOMPARE(shown.width(), 170);
        // The background is 200 wide and the window 170. Equal pixels in the window's last column
        // show that the picture is cut, not scaled.
        QCOMPARE(shown.pixel(169, 0), back.pixel(169, 0));
        QCOMPARE(shown.pixel(7, 8), thumb.pixel(7, 7)); // thumb at (0, 1)
        const QRect c = s->GetChannelRect();
        // Row 2 of the channel picture is expected 6 below the rectangle's top, because the
        // picture is drawn 4 pixels down from it. Column 80 is well clear of the thumb at the left
        // end.
        QCOMPARE(shown.pixel(c.x() + 80, c.y() + 4 + 2), channel.pixel(80, 2));
        // After a move the thumb is drawn at its new place.
        s->SetPos(100);
        QCOMPARE(Rendered(*s).pixel(156 + 7, 8), thumb.pixel(7, 7));
        // The thumb's old place must look as it does on a slider that started at 100, so no trace
        // of the thumb stays behind.
        QCOMPARE(Rendered(*s).pixel(7, 8), Rendered(*Position(100)).pixel(7, 8));
    }

    void kindOutsideOneToFivePaintsNothing() {
        // The nearest values on either side of the valid range.
        for (int kind : {0, 6}) {
            SkinSlider* s = Make(kind, Qt::Horizontal, {15, 88, 170, 17}, 0, 100, 50);
            const QImage shown = Rendered(*s);
            QImage blank(shown.size(), shown.format());
            blank.fill(Qt::transparent);
            QCOMPARE(shown, blank);
        }
    }

    // Thumb of the middle position: x 78 to right 92, top 1, bottom 16.
    void handCursorBoxes_data() {
        QTest::addColumn<bool>("press");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("hand");
        // While hovering, the hand shows for x 79 to 92 and y 2 to 15: the left and top edges are
        // outside, while x 92, one past the thumb's last column, is inside.
        QTest::newRow("move left+1") << false << QPoint(79, 8) << true;
        QTest::newRow("move left") << false << QPoint(78, 8) << false;
        QTest::newRow("move right") << false << QPoint(92, 8) << true;
        QTest::newRow("move right+1") << false << QPoint(93, 8) << false;
        QTest::newRow("move top line") << false << QPoint(85, 1) << false;
        QTest::newRow("move below top") << false << QPoint(85, 2) << true;
        QTest::newRow("move bottom") << false << QPoint(85, 16) << false;
        // The box for a press lies three pixels further left than the one for hovering: x 76 to
        // 89.
        QTest::newRow("press left-2") << true << QPoint(76, 8) << true;
        QTest::newRow("press left-3") << true << QPoint(75, 8) << false;
        QTest::newRow("press right-3") << true << QPoint(89, 8) << true;
        QTest::newRow("press right-2") << true << QPoint(90, 8) << false;
        QTest::newRow("press top line") << true << QPoint(85, 1) << false;
    }
    void handCursorBoxes() {
        QFETCH(bool, press);
        QFETCH(QPoint, at);
        QFETCH(bool, hand);
        SkinSlider* s = Position(50);
        QCOMPARE(s->GetThumbRect(), QRect(78, 1, 14, 15));
        if (press) {
            PressLeft(s, at);
            // Checked while the button is still down, before the release can affect the cursor.
            QCOMPARE(HandShown(s), hand);
            ReleaseLeft(s, at);
        } else {
            Hover(s, at);
            QCOMPARE(HandShown(s), hand);
        }
    }

    // Drag: thumb track for every move, then thumb position and end of tracking; the
    // slider's value is already the reported one when the parent sees a message.
    void dragReportsTrackPositionAndEnd() {
        SkinSlider* s = Position(50);
        PressLeft(s, {85, 8});
        // 39 pixels are a quarter of the 156 of travel, so the position rises by exactly 25, from
        // 50 to 75, with no rounding. A move carries no button of its own, only the one held down.
        SendMouse(s, QEvent::MouseMove, {85 + 39, 8}, Qt::NoButton, Qt::LeftButton);
        ReleaseLeft(s, {85 + 39, 8});
        QCOMPARE(Codes(), (std::vector<unsigned>{TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
        for (const Report& r : reports)
            QCOMPARE(r.value, 75);
        QCOMPARE(s->GetPos(), 75);
    }

    void keysStepAndEndTracking_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("pos");
        // The line size is left at its default, which steps by 1; the page rows rely on the size
        // of 10 set in the test.
        QTest::newRow("right") << int(Qt::Key_Right) << uint(TB_LINEDOWN) << 51;
        QTest::newRow("left") << int(Qt::Key_Left) << uint(TB_LINEUP) << 49;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << uint(TB_PAGEDOWN) << 60;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << uint(TB_PAGEUP) << 40;
        QTest::newRow("home") << int(Qt::Key_Home) << uint(TB_TOP) << 0;
        QTest::newRow("end") << int(Qt::Key_End) << uint(TB_BOTTOM) << 100;
    }
    void keysStepAndEndTracking() {
        QFETCH(int, key);
        QFETCH(uint, code);
        QFETCH(int, pos);
        SkinSlider* s = Position(50);
        s->SetPageSize(10);
        QTest::keyClick(s, Qt::Key(key));
        // Must come before reports[0] is read: if the list is empty, this comparison fails and
        // leaves the test.
        QCOMPARE(Codes(), (std::vector<unsigned>{code, TB_ENDTRACK}));
        QCOMPARE(reports[0].value, pos);
    }

    // A vertical slider counts from the top: Down steps toward the bottom.
    void verticalCountsFromTheTop() {
        SkinSlider* s = Volume(50);
        const int y = s->GetThumbRect().y();
        QTest::keyClick(s, Qt::Key_Down);
        QCOMPARE(reports.at(0).code, TB_LINEDOWN);
        QCOMPARE(s->GetPos(), 51);
        // One position is 0.46 of a pixel here, so the thumb may stay on the same pixel but must
        // not go up.
        QVERIFY(s->GetThumbRect().y() >= y);
        PressLeft(s, {8, 2}); // above the thumb: a page toward 0, size 0 moves nothing
        ReleaseLeft(s, {8, 2});
        // Entries 0 and 1 are the key's step and its end of tracking, so 2 is the first one from
        // the click.
        QCOMPARE(reports.at(2).code, TB_PAGEUP);
        QCOMPARE(s->GetPos(), 51);
        QCOMPARE(reports.back().code, TB_ENDTRACK);
    }

    void setPosSendsNothingAndLargePositionsSurvive() {
        SkinSlider* s = Make(SLIDER_POSITION, Qt::Horizontal, {15, 88, 170, 17}, 0, 5000000, 0);
        // The signal is already connected here, so an empty list means that SetPos is silent; the
        // key press below then shows that reports do arrive. The value is far beyond 16 bits and
        // must come through whole.
        s->SetPos(4000000);
        QVERIFY(reports.empty());
        QTest::keyClick(s, Qt::Key_Right);
        QCOMPARE(reports.at(0).value, 4000001);
    }

    void wheelStepsALine() {
        SkinSlider* s = Position(50);
        // An angle of 120 is one notch of a usual wheel, turned away from the user. It steps
        // toward the minimum, from 50 to 49.
        QWheelEvent wheel(QPointF(85, 8), s->mapToGlobal(QPointF(85, 8)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(s, &wheel);
        QCOMPARE(Codes(), (std::vector<unsigned>{TB_LINEUP, TB_ENDTRACK}));
        QCOMPARE(s->GetPos(), 49);
    }
};

QTEST_MAIN(SkinSliderTest)
#include "test_skin_slider.moc"
