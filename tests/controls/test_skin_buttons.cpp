// The push button's and the indicator button's states, faces, capture and clicks.
#include "controls/IndicatorButton.h"
#include "controls/SkinButton.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/support/RecordingUi.h"

#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

// Drives the push button and the indicator button with synthetic mouse, hover and tool tip events,
// then checks the state, the drawn picture, the mouse grab and the number of clicks reported. A
// fresh parent window is made for each test, and the helpers add a ready-made button to it whose
// activated signal raises one shared counter. The usual path is to build, send events, compare
// state and picture, and read the click count last, since reading it runs the event loop that
// delivers the reports.
class SkinButtonTest : public QObject {
    Q_OBJECT

    SkinModule skin;
    // Made before the parent window and deleted after it, so it exists for as long as a child
    // button does.
    RecordingUi* ui = nullptr;
    // Owns the buttons the helpers make. Buttons a test puts on the stack detach themselves when
    // their scope ends, before cleanup runs.
    QWidget* parent = nullptr;

    // The exit button as the main window sets it up.
    SkinButton* MakeButton(bool hover) {
        // The parent deletes it, so a test must not.
        auto* b = new SkinButton(parent);
        connect(b, &SkinButton::activated, this, [this] { ++clicks; });
        b->LoadBitmaps(skin.module, "EXIT");
        b->LoadCursor(skin.module, "GUIHAND2");
        // The bitmaps must be loaded by now, because the size comes from the face. The tool tip
        // text comes after this call, because the tool takes the rectangle the button has at that
        // moment.
        b->SetPosition(265, 10);
        b->SetToolTipText(skin.module, 67, true);
        b->SetHover(hover ? true : false);
        b->show();
        return b;
    }
    // Starts on frame 1, an enabled frame. State n shows the picture PLAYPAUSEn, for n from 0 to
    // 5.
    IndicatorButton* MakePlayPause() {
        auto* b = new IndicatorButton(parent);
        connect(b, &SkinButton::activated, this, [this] { ++clicks; });
        b->LoadFrames(skin.module, "PLAYPAUSE", 6);
        b->LoadCursor(skin.module, "GUIHAND2");
        b->SetPosition(232, 115);
        b->SetState(1);
        b->show();
        return b;
    }
    // Compares whole images, so a wrong size fails just as a wrong pixel does.
    bool Shows(QWidget* b, const char* face) {
        return Rendered(*b) == SkinImage(skin.module, face);
    }
    // The clicks reported once the event loop has run.
    std::size_t clicks = 0;
    // The buttons report a click from the event loop and not during the release, so the queue has
    // to run before the count is right. The count grows over the whole test and is not reset by
    // reading it.
    std::size_t Clicks() {
        QCoreApplication::processEvents();
        return clicks;
    }

private slots:
    // Qt Test runs this before each test function and each data row, so neither clicks nor windows
    // carry over.
    void init() {
        QVERIFY(skin.module);
        ui = new RecordingUi;
        clicks = 0;
        parent = new QWidget;
        parent->resize(290, 152);
        // A child widget becomes visible only with its parent, so the parent is shown before any
        // button is added.
        parent->show();
    }
    void cleanup() {
        // The parent goes first and takes its buttons with it, while the recording object still
        // exists.
        delete parent;
        delete ui;
    }

    void hoverOnAndOffThenClickInside() {
        SkinButton* b = MakeButton(true);
        QVERIFY(Shows(b, "EXITU"));
        Hover(b, {5, 5});
        QCOMPARE(b->GetState(), BTN_HOVER);
        QVERIFY(Shows(b, "EXITF"));
        // Hovering takes the mouse grab. That is how the button still receives the move that
        // leaves it and can fall back to U.
        QCOMPARE(QWidget::mouseGrabber(), b);
        Hover(b, {20, 5});
        QCOMPARE(b->GetState(), BTN_UP);
        QVERIFY(QWidget::mouseGrabber() == nullptr);
        Hover(b, {5, 5});
        QEvent leave(QEvent::Leave); // leaving the window where no grab is granted
        QCoreApplication::sendEvent(b, &leave);
        QCOMPARE(b->GetState(), BTN_UP);
        QVERIFY(QWidget::mouseGrabber() == nullptr);
        Hover(b, {5, 5});
        PressLeft(b, {5, 5});
        QCOMPARE(b->GetState(), BTN_DOWN);
        QVERIFY(Shows(b, "EXITD"));
        ReleaseLeft(b, {5, 5});
        // The state is U and not hover although the pointer is still inside: a release ends in U,
        // and hovering starts again with the next move.
        QCOMPARE(b->GetState(), BTN_UP);
        QVERIFY(QWidget::mouseGrabber() == nullptr);
        // Only the press and release count. The three hovers before them report nothing.
        QCOMPARE(Clicks(), std::size_t(1));
    }

    void edgesCountAsInside() {
        SkinButton* b = MakeButton(true);
        // The inside test takes 0 to 13 inclusive on both axes. The last pixel of the face is 12,
        // so 13 is one past it and still counts, while 14 does not.
        Hover(b, {13, 13}); // right and bottom edge of a 13 x 13 button
        QCOMPARE(b->GetState(), BTN_HOVER);
        Hover(b, {14, 13});
        QCOMPARE(b->GetState(), BTN_UP);
        Hover(b, {0, -1});
        QCOMPARE(b->GetState(), BTN_UP);
    }

    void releaseOutsideWithHoverPostsNothing() {
        SkinButton* b = MakeButton(true);
        Hover(b, {5, 5});
        PressLeft(b, {5, 5});
        // A move has no button of its own, hence NoButton; the held left button goes in the flags.
        // At x = 40 the pointer is far past the 13 pixel face, and the grab keeps the events
        // coming.
        SendMouse(b, QEvent::MouseMove, {40, 5}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(b->GetState(), BTN_DOWN);
        ReleaseLeft(b, {40, 5});
        QCOMPARE(b->GetState(), BTN_UP);
        // With hover on, the place of the release decides: outside the face the button goes up
        // without a report.
        QCOMPARE(Clicks(), std::size_t(0));
    }

    // Dragging off the button keeps D only while the flags are exactly "left button";
    // Alt is not among the flags.
    void dragOutsideWithFlags_data() {
        // Flags and states travel as plain ints and are cast back to Qt's types where the move is
        // sent.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("state");
        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::NoModifier) << BTN_DOWN;
        QTest::newRow("left+alt") << int(Qt::LeftButton) << int(Qt::AltModifier) << BTN_DOWN;
        QTest::newRow("left+shift") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << BTN_UP;
        QTest::newRow("left+ctrl") << int(Qt::LeftButton) << int(Qt::ControlModifier) << BTN_UP;
        QTest::newRow("left+right")
            << int(Qt::LeftButton | Qt::RightButton) << int(Qt::NoModifier) << BTN_UP;
    }
    void dragOutsideWithFlags() {
        QFETCH(int, buttons);
        QFETCH(int, modifiers);
        QFETCH(int, state);
        SkinButton* b = MakeButton(true);
        Hover(b, {5, 5});
        PressLeft(b, {5, 5});
        SendMouse(b, QEvent::MouseMove, {40, 5}, Qt::NoButton, Qt::MouseButtons(buttons),
                  Qt::KeyboardModifiers(modifiers));
        QCOMPARE(b->GetState(), state);
        // The grab and the D state go together. A row that ends in U must also have given the
        // mouse back, or the button would go on swallowing events meant for other widgets.
        QCOMPARE(QWidget::mouseGrabber() == b, state == BTN_DOWN);
    }

    // With hover off the release is not checked against the face, so (200, 100) still reports one
    // click. With hover on, the same gesture reports none.
    void hoverOffPostsWhereverReleased() {
        SkinButton* b = MakeButton(false);
        Hover(b, {5, 5});
        QCOMPARE(b->GetState(), BTN_UP); // no hover tracking
        PressLeft(b, {5, 5});
        // Hovering took no grab here, so the press itself has to take it.
        QCOMPARE(QWidget::mouseGrabber(), b);
        ReleaseLeft(b, {200, 100});
        QCOMPARE(b->GetState(), BTN_UP);
        QVERIFY(QWidget::mouseGrabber() == nullptr);
        QCOMPARE(Clicks(), std::size_t(1));
    }

    void doubleClickPostsTwoClicks() {
        SkinButton* b = MakeButton(true);
        Hover(b, {5, 5});
        PressLeft(b, {5, 5});
        ReleaseLeft(b, {5, 5});
        // Qt sends press, release, double click, release, with no second press event. The double
        // click must therefore act as a press, or the second release would have nothing to finish.
        DoubleClickLeft(b, {5, 5});
        QCOMPARE(b->GetState(), BTN_DOWN);
        ReleaseLeft(b, {5, 5});
        QCOMPARE(Clicks(), std::size_t(2));
    }

    void rightButtonDoesNothing() {
        SkinButton* b = MakeButton(false);
        // Each event type is sent alone, so a handler that forgot to check which button was used
        // would show up as a grab, a changed state or a click.
        for (QEvent::Type type :
             {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick})
            SendMouse(b, type, {5, 5}, Qt::RightButton, Qt::RightButton);
        QCOMPARE(b->GetState(), BTN_UP);
        QCOMPARE(Clicks(), std::size_t(0));
        QVERIFY(QWidget::mouseGrabber() == nullptr);
    }

    void setStateDisablesOnlyForFour() {
        SkinButton* b = MakeButton(true);
        b->SetState(BTN_DISABLED);
        QVERIFY(Shows(b, "EXITX"));
        QVERIFY(!b->isEnabled());
        PressLeft(b, {5, 5}); // a disabled window gets no mouse messages
        ReleaseLeft(b, {5, 5});
        QCOMPARE(b->GetState(), BTN_DISABLED);
        QCOMPARE(Clicks(), std::size_t(0));
        // A state without a face of its own falls back to the X picture but leaves the button
        // enabled. It also shows that leaving BTN_DISABLED enables the button again.
        b->SetState(7);
        QVERIFY(Shows(b, "EXITX"));
        QVERIFY(b->isEnabled());
        b->SetState(BTN_HOVER);
        QVERIFY(Shows(b, "EXITF"));
    }

    // The space bar goes through QAbstractButton and emits clicked, while activated stays silent.
    // Code connected only to activated does not hear the keyboard.
    void keyboardGivesTheStandardClickNotTheNotification() {
        SkinButton* b = MakeButton(false);
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        QTest::keyClick(b, Qt::Key_Space);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(Clicks(), std::size_t(0));
    }

    void sizeAndToolTipFollowTheFace() {
        SkinButton* b = MakeButton(true);
        const QSize face = SkinImage(skin.module, "EXITU").size();
        QCOMPARE(b->geometry(), QRect(QPoint(265, 10), face));
        QVERIFY(b->ToolTip().HasTool());
        QCOMPARE(b->ToolTip().Text(), QString::fromStdString(skin.module->String(67)));
        // The rectangle is in the button's own coordinates, so it starts at (0, 0) and not at
        // (265, 10).
        QCOMPARE(b->ToolTip().ToolRect(), QRect(QPoint(0, 0), face));
        QVERIFY(b->ToolTip().IsActive());

        // Text set before the position: the tool keeps the empty rectangle.
        SkinButton early(parent);
        early.LoadBitmaps(skin.module, "MIN");
        early.SetToolTipText(skin.module, 2, true);
        early.SetPosition(250, 10);
        QVERIFY(early.ToolTip().ToolRect().isEmpty());
        // An empty module string or a null text changes nothing.
        SkinButton none(parent);
        none.SetToolTipText(skin.module, 9999, true);
        none.SetToolTipText(nullptr, true);
        QVERIFY(!none.ToolTip().HasTool());
    }

    // The tip shows over the tool's rectangle while active, and not once deactivated.
    void toolTipShowsOnlyWhileActive() {
        SkinButton* b = MakeButton(true);
        // The help event is sent straight to the button, so no hover delay has to pass.
        QHelpEvent inside(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(b, &inside);
        // QToolTip shows and hides with timers of its own, so these checks poll instead of looking
        // once.
        QTRY_COMPARE(QToolTip::text(), QString::fromStdString(skin.module->String(67)));
        const QString other = "Quit";
        // False replaces the text and switches the tip off in one call; the next call with true
        // brings it back.
        b->SetToolTipText(&other, false);
        QCoreApplication::sendEvent(b, &inside);
        QTRY_VERIFY(!QToolTip::isVisible());
        b->SetToolTipText(&other, true);
        QCoreApplication::sendEvent(b, &inside);
        QTRY_COMPARE(QToolTip::text(), other);
        // A disabled button explains nothing, nor does a disabled indicator.
        b->SetState(BTN_DISABLED);
        QCoreApplication::sendEvent(b, &inside);
        QTRY_VERIFY(!QToolTip::isVisible());
        // Enabling the button is enough to bring the tip back, because the text and the active
        // flag outlive the disabled state.
        b->SetState(BTN_UP);
        QCoreApplication::sendEvent(b, &inside);
        QTRY_COMPARE(QToolTip::text(), other);
        IndicatorButton* play = MakePlayPause();
        play->SetToolTipText(&other, true);
        play->SetState(0);
        QHelpEvent onPlay(QEvent::ToolTip, QPoint(5, 5), play->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(play, &onPlay);
        // The tip of the first button is still up with the same text, so the event has to take it
        // down, not merely show nothing new.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void missingFacesGiveNoSize() {
        SkinButton b(parent);
        QCOMPARE(b.LoadBitmaps(skin.module, "NOSUCH"), false);
        b.SetPosition(10, 10);
        QCOMPARE(b.size(), QSize(0, 0));
        // LoadCursor answers true even for an unknown name, so unlike LoadBitmaps its result does
        // not tell whether the resource was found.
        QCOMPARE(b.LoadCursor(skin.module, "NOSUCH"), true);
    }

    // The click is reported from the event loop, when the button is back up, so a
    // toggle latching F gives the sequence D, U, F.
    void clickIsReportedFromTheEventLoop() {
        QWidget owner;
        owner.resize(290, 152);
        owner.show();
        auto* b = new SkinButton(&owner);
        std::vector<int> seen;
        connect(b, &SkinButton::activated, this, [&] {
            // The state is noted before it is changed, so the list holds what an owner finds on
            // arrival.
            seen.push_back(b->GetState());
            b->SetState(BTN_HOVER);
        });
        b->LoadBitmaps(skin.module, "LP");
        b->SetPosition(185, 87);
        b->show();
        PressLeft(b, {4, 4});
        ReleaseLeft(b, {4, 4});
        // The release has returned and nothing is reported yet. A report made inside the release
        // could have its new state overwritten when the button goes up.
        QVERIFY(seen.empty());
        QCOMPARE(b->GetState(), BTN_UP);
        QCoreApplication::processEvents();
        // One entry also proves that the click was reported once only.
        QCOMPARE(seen, std::vector<int>{BTN_UP});
        QCOMPARE(b->GetState(), BTN_HOVER);
        QVERIFY(Shows(b, "LPF"));
    }

    void indicatorPressShowsThePressedFrameOfTheFace_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("pressed");
        QTest::newRow("first face") << 1 << 2;
        QTest::newRow("second face") << 3 << 4;
        // A press on frame 2 goes on to 4 and does not stay at 2; in these rows only frame 1 leads
        // to 2.
        QTest::newRow("pressed frame") << 2 << 4;
    }
    void indicatorPressShowsThePressedFrameOfTheFace() {
        QFETCH(int, from);
        QFETCH(int, pressed);
        IndicatorButton* b = MakePlayPause();
        b->SetState(from);
        PressLeft(b, {5, 5});
        QCOMPARE(b->GetState(), pressed);
        const QByteArray name = "PLAYPAUSE" + QByteArray::number(pressed);
        QVERIFY(Shows(b, name.constData()));
        ReleaseLeft(b, {100, 100}); // outside: the click is posted all the same
        // Unlike the push button, the indicator does not go back by itself. It holds the pressed
        // frame until its owner sets another.
        QCOMPARE(b->GetState(), pressed);
        QCOMPARE(Clicks(), std::size_t(1));
        QVERIFY(QWidget::mouseGrabber() == nullptr);
    }

    void indicatorDoubleClickPressesTwice() {
        IndicatorButton* b = MakePlayPause();
        PressLeft(b, {5, 5});
        ReleaseLeft(b, {5, 5});
        b->SetState(3); // the owner's answer to the first click
        DoubleClickLeft(b, {5, 5});
        QCOMPARE(b->GetState(), 4);
        ReleaseLeft(b, {5, 5});
        QCOMPARE(Clicks(), std::size_t(2));
    }

    void indicatorFramesAndFrameZero() {
        IndicatorButton* b = MakePlayPause();
        QCOMPARE(b->FrameCount(), 6u);
        QCOMPARE(b->size(), SkinImage(skin.module, "PLAYPAUSE1").size());
        // Starting at 0 disables the button first, so the later frames also prove that it is
        // enabled again.
        for (int frame = 0; frame < 6; ++frame) {
            b->SetState(frame);
            const QByteArray name = "PLAYPAUSE" + QByteArray::number(frame);
            QVERIFY2(Shows(b, name.constData()), name.constData());
            QCOMPARE(b->isEnabled(), frame != 0);
        }
        b->SetState(0);
        // Frame 0 is disabled, so the press never arrives and the frame stays 0.
        PressLeft(b, {5, 5});
        QCOMPARE(b->GetState(), 0);
        b->SetState(8); // not a loaded frame: nothing is drawn
        // A pixel value of 0 is fully transparent, so the state is accepted but leaves the widget
        // empty.
        QVERIFY(Rendered(*b).pixel(5, 5) == 0);
    }

    void indicatorLoadFramesLimits() {
        IndicatorButton b(parent);
        QCOMPARE(b.LoadFrames(skin.module, "OPENCLOSE", 12), true);
        // The count ends at MAX_FRAMES after a request for twelve, and the load still answers
        // true.
        QCOMPARE(b.FrameCount(), MAX_FRAMES);
        IndicatorButton missing(parent);
        QCOMPARE(missing.LoadFrames(skin.module, "NOSUCH", 5), false);
        missing.SetPosition(3, 3);
        QCOMPARE(missing.size(), QSize(0, 0));
    }
};

// Supplies main with a QApplication, which the widgets need.
QTEST_MAIN(SkinButtonTest)
#include "test_skin_buttons.moc"
