// The Qt user-interface services: posted messages from any thread, window timers,
// message boxes.
#include "platform/qt/FrameBeat.h"
#include "platform/qt/QtUi.h"
#include "tests/controls/ControlTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Notes the moment each message arrives, on the beat's clock.
class TimedWindow : public MessageWindow {
public:
    std::vector<std::int64_t> at;

protected:
    bool event(QEvent* event) override {
        const std::size_t before = messages.size();
        const bool handled = MessageWindow::event(event);
        if (messages.size() > before)
            at.push_back(FrameBeat::NowNs());
        return handled;
    }
};

} // namespace

class QtUiTest : public QObject {
    Q_OBJECT

private slots:
    void postFromAnotherThreadArrivesInTheEventLoop() {
        QtUi ui;
        MessageWindow window;
        std::thread engine(
            [&] { QCOMPARE(ui.PostMessage(HwndOf(&window), WM_USER + 1, 7, -3), true); });
        engine.join();
        QVERIFY(window.messages.empty());
        QCoreApplication::processEvents();
        QCOMPARE(window.messages.size(), std::size_t(1));
        QCOMPARE(window.messages[0].message, WM_USER + 1);
        QCOMPARE(window.messages[0].wParam, std::uintptr_t(7));
        QCOMPARE(window.messages[0].lParam, std::intptr_t(-3));
        QCOMPARE(ui.PostMessage(nullptr, WM_USER, 0, 0), false);
    }

    void theMainWindowsPostsFromAnotherThreadKeepTheirOrderThroughAFullRing() {
        QtUi ui;
        MessageWindow window;
        ui.SetMainWindow(HwndOf(&window));
        // More than the ring holds: the rest take Qt's own queue, and all arrive.
        constexpr int kPosts = 3000;
        std::thread engine([&] {
            for (int i = 0; i < kPosts; ++i)
                ui.PostMessage(ui.MainWindow(), WM_USER + 1, std::uintptr_t(i), 0);
        });
        engine.join();
        QVERIFY(QTest::qWaitFor([&] { return window.messages.size() == kPosts; }, 5000));
        // The ring's messages come in the order posted.
        std::size_t inOrder = 1;
        while (inOrder < window.messages.size() &&
               window.messages[inOrder].wParam == window.messages[inOrder - 1].wParam + 1)
            ++inOrder;
        QVERIFY(inOrder >= 1000);

        // A message still waiting when the window stops being the main one is dropped.
        std::thread late([&] { ui.PostMessage(HwndOf(&window), WM_USER + 2, 0, 0); });
        late.join();
        ui.SetMainWindow(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(window.messages.back().message, WM_USER + 1);
    }

    // A ring filled faster than the window takes it: an event (the end of a song)
    // keeps its place after every state posted before it and before every one posted
    // after it, and the newest state is the last to arrive; nothing takes Qt's queue.
    void aFullRingKeepsTheOrderOfEventsAndTheNewestState() {
        constexpr unsigned kState = WM_USER + 1;
        constexpr unsigned kEvent = WM_USER + 13;
        QtUi ui;
        ui.SetStateMessage(kState);
        MessageWindow window;
        ui.SetMainWindow(HwndOf(&window));
        std::thread engine([&] {
            for (int i = 0; i < 2000; ++i) {
                if (i == 1500)
                    ui.PostMessage(ui.MainWindow(), kEvent, 7, 0);
                ui.PostMessage(ui.MainWindow(), kState, std::uintptr_t(i), 0);
            }
        });
        engine.join();
        QVERIFY(QTest::qWaitFor(
            [&] { return !window.messages.empty() && window.messages.back().wParam == 1999; },
            60000));
        QCoreApplication::processEvents();
        QVERIFY(window.messages.size() <= 1024);
        int events = 0;
        long last = -1;
        for (const MessageWindow::Message& m : window.messages) {
            if (m.message == kEvent) {
                ++events;
                QVERIFY(last < 1500);
                continue;
            }
            QVERIFY(long(m.wParam) > last);
            QCOMPARE(long(m.wParam) >= 1500, events == 1);
            last = long(m.wParam);
        }
        QCOMPARE(events, 1);
        QCOMPARE(last, 1999L);
        ui.SetMainWindow(nullptr);
    }

    // While states flow they wait for the pace instead of waking the window one by one;
    // an event still wakes it at once and brings the states before it, in order.
    void statesComeAtThePaceAndEventsAtOnce() {
        constexpr unsigned kState = WM_USER + 1;
        constexpr unsigned kEvent = WM_USER + 13;
        QtUi ui;
        ui.SetStateMessage(kState);
        ui.SetStatePace(60 * 60 * 1000); // no pace tick during the test
        MessageWindow window;
        ui.SetMainWindow(HwndOf(&window));
        const auto post = [&](unsigned message, int from, int count) {
            std::thread engine([&] {
                for (int i = from; i < from + count; ++i)
                    ui.PostMessage(ui.MainWindow(), message, std::uintptr_t(i), 0);
            });
            engine.join();
        };
        post(kState, 0, 1); // the first state of a song wakes the window
        QCOMPARE(ui.WakeCount(), 1ul);
        QTRY_COMPARE(window.messages.size(), std::size_t(1));
        post(kState, 1, 50);
        QCoreApplication::processEvents();
        QCOMPARE(ui.WakeCount(), 1ul);
        QCOMPARE(window.messages.size(), std::size_t(1));
        post(kEvent, 51, 1);
        QCOMPARE(ui.WakeCount(), 2ul);
        QTRY_COMPARE(window.messages.size(), std::size_t(52));
        for (std::size_t i = 0; i < window.messages.size(); ++i) {
            QCOMPARE(window.messages[i].wParam, std::uintptr_t(i));
            QCOMPARE(window.messages[i].message, i == 51 ? kEvent : kState);
        }
        ui.SetMainWindow(nullptr);
    }

    // Once states stop for a whole pace, the next one wakes the window again.
    void aStateAfterAPauseWakesTheWindow() {
        constexpr unsigned kState = WM_USER + 1;
        QtUi ui;
        ui.SetStateMessage(kState);
        ui.SetStatePace(1);
        MessageWindow window;
        ui.SetMainWindow(HwndOf(&window));
        std::thread([&] { ui.PostMessage(ui.MainWindow(), kState, 1, 0); }).join();
        QTRY_COMPARE(window.messages.size(), std::size_t(1));
        QVERIFY(ui.StatesPaced());
        // The pace ticks with nothing to bring and ends.
        QTRY_VERIFY(!ui.StatesPaced());
        std::thread([&] { ui.PostMessage(ui.MainWindow(), kState, 2, 0); }).join();
        QCOMPARE(ui.WakeCount(), 2ul);
        QTRY_COMPARE(window.messages.size(), std::size_t(2));
        ui.SetMainWindow(nullptr);
    }

    // The device reports a period at a time, so a frame may bring no state; the pace
    // goes on through such a frame and the next state still needs no wake.
    void thePaceOutlastsAFrameWithoutStates() {
        constexpr unsigned kState = WM_USER + 1;
        QtUi ui;
        ui.SetStateMessage(kState);
        ui.SetStatePace(1000); // a pace long enough that no load outlasts the quiet ones
        MessageWindow window;
        ui.SetMainWindow(HwndOf(&window));
        std::thread([&] { ui.PostMessage(ui.MainWindow(), kState, 1, 0); }).join();
        QTRY_COMPARE(window.messages.size(), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(ui.QuietPaces() >= 1, 60000);
        std::thread([&] { ui.PostMessage(ui.MainWindow(), kState, 2, 0); }).join();
        QCOMPARE(ui.WakeCount(), 1ul);
        QTRY_COMPARE_WITH_TIMEOUT(window.messages.size(), std::size_t(2), 60000);
        ui.SetMainWindow(nullptr);
    }

    // A state marked with a later time waits for it and holds back what follows, so
    // that states reported together are handled as far apart as they were meant; a
    // window timer's tick goes between those due before and after it, and an event
    // takes the states waiting before it along at once.
    void statesWaitForTheirTimeAndGoAroundTimerTicks() {
        constexpr unsigned kState = WM_USER + 1;
        constexpr unsigned kEvent = WM_USER + 13;
        using namespace std::chrono;
        QtUi ui;
        ui.SetStateMessage(kState);
        ui.SetStatePace(60 * 60 * 1000); // no pace ticks: the wake and the timer bring them
        TimedWindow window;
        ui.SetMainWindow(HwndOf(&window));
        ui.SetTimer(HwndOf(&window), 1, 50);
        const std::int64_t t0 = FrameBeat::NowNs(); // the tick is due by t0 + 50 ms
        const std::int64_t due[] = {t0 + 40'000'000, t0 + 60'000'000, 0};
        std::thread([&] {
            for (int i = 0; i < 3; ++i)
                ui.PostMessageAt(ui.MainWindow(), kState, std::uintptr_t(i), 0, due[i]);
        }).join();
        // The window comes to them late, when all three and the tick are due.
        std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(t0 + 70'000'000)));
        QTRY_VERIFY_WITH_TIMEOUT(window.messages.size() >= 4, 60000);
        ui.KillTimer(HwndOf(&window), 1);
        const std::vector<unsigned> order = {window.messages[0].message, window.messages[1].message,
                                             window.messages[2].message,
                                             window.messages[3].message};
        QCOMPARE(order, (std::vector<unsigned>{kState, WM_TIMER, kState, kState}));
        QCOMPARE(window.messages[2].wParam, std::uintptr_t(1));
        QCOMPARE(window.messages[3].wParam, std::uintptr_t(2));
        QVERIFY(window.at[0] >= due[0]);
        QVERIFY(window.at[2] >= due[1]);

        // Only the event's own wake can bring this state before its time.
        window.messages.clear();
        std::thread([&] {
            ui.PostMessageAt(ui.MainWindow(), kState, 3, 0, FrameBeat::NowNs() + 400'000'000);
            ui.PostMessage(ui.MainWindow(), kEvent, 4, 0);
        }).join();
        QTRY_COMPARE_WITH_TIMEOUT(window.messages.size(), std::size_t(2), 60000);
        QCOMPARE(window.messages[0].message, kState);
        QCOMPARE(window.messages[1].message, kEvent);
        ui.SetMainWindow(nullptr);
    }

    // Window timers tick on the screen's beat: never more than once a frame, and never
    // before their time.
    void timersTickOnTheBeatAndNeverEarly() {
        QtUi ui;
        MessageWindow window;
        const long long start = FrameBeat::NowNs();
        ui.SetTimer(HwndOf(&window), 1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.messages.size() >= 10, 60000);
        const double rate = QGuiApplication::primaryScreen()->refreshRate();
        const auto frame = static_cast<long long>(1e9 / (rate >= 1.0 ? rate : 60.0));
        QVERIFY(FrameBeat::NowNs() - start >= 9 * frame);
        ui.KillTimer(HwndOf(&window), 1);
        window.messages.clear();
        const long long slow = FrameBeat::NowNs();
        ui.SetTimer(HwndOf(&window), 2, 100);
        QTRY_VERIFY_WITH_TIMEOUT(window.messages.size() >= 3, 60000);
        QVERIFY(FrameBeat::NowNs() - slow >= 300'000'000LL);
        ui.KillTimer(HwndOf(&window), 2);
    }

    // What a beat's work asks for within the grace (the repaints the states bring) is
    // done in the same wake, before the event loop turns again.
    void workAskedWithinTheGraceGoesInTheSameWake() {
        QObject first;
        QObject second;
        std::vector<std::string> order;
        FrameBeat::Schedule(
            &first,
            [&] {
                order.push_back("first");
                QTimer::singleShot(0, &first, [&] { order.push_back("loop"); });
                // A grace longer than any period: at once, wherever the beat stands.
                FrameBeat::Schedule(
                    &second, [&] { order.push_back("second"); }, nullptr, 1'000'000'000'000LL);
            },
            nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(3), 60000);
        QCOMPARE(order, (std::vector<std::string>{"first", "second", "loop"}));
    }

    void timersTickUntilKilledOrTheWindowEnds() {
        QtUi ui;
        auto* window = new MessageWindow;
        ui.SetTimer(HwndOf(window), 5, 1);
        ui.SetTimer(HwndOf(window), 5, 1); // re-arming keeps one timer
        QCOMPARE(ui.TimerCount(), std::size_t(1));
        QTRY_VERIFY(window->messages.size() >= 2);
        QCOMPARE(window->messages[0].message, WM_TIMER);
        QCOMPARE(window->messages[0].wParam, std::uintptr_t(5));
        ui.KillTimer(HwndOf(window), 5);
        QCOMPARE(ui.TimerCount(), std::size_t(0));
        const std::size_t seen = window->messages.size();
        QTest::qWait(20);
        QCOMPARE(window->messages.size(), seen);
        ui.SetTimer(HwndOf(window), 1, 1);
        delete window;
        QCOMPARE(ui.TimerCount(), std::size_t(0));
        QTest::qWait(10); // nothing is sent to the destroyed window
    }

    void messageBoxButtonsIconAndAnswer() {
        QtUi ui;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            icon = box->icon();
            buttons = int(box->buttons().size());
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(
            ui.MessageBox(nullptr, "Replace it?", "Tovik Karaphon", MB_YESNO | MB_ICONQUESTION),
            IDNO);
        QCOMPARE(caption, QString("Tovik Karaphon"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(buttons, 2);
    }

    // A box belongs to its owner, or to the main window when it names none (the
    // application's box does), and stays above an owner kept on top; before there is
    // a main window it stands alone.
    void aBoxIsOwnedByTheMainWindowAndStaysAboveIt() {
        QtUi ui;
        QWidget main;
        main.setWindowFlag(Qt::WindowStaysOnTopHint);
        main.show();
        struct Seen {
            QWidget* owner;
            bool above;
        };
        std::vector<Seen> seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back(
                    {box->parentWidget(), bool(box->windowFlags() & Qt::WindowStaysOnTopHint)});
                box->accept();
            }
        });
        poll.start(5);
        ui.AppMessageBox("Not a correct MP3 type.");
        ui.SetMainWindow(HwndOf(&main));
        ui.AppMessageBox("Not a correct MP3 type.");
        ui.MessageBox(nullptr, "Unsupported file format!", "Tovik Karaphon", MB_OK);
        QWidget other;
        ui.MessageBox(HwndOf(&other), "Owned elsewhere", "Tovik Karaphon", MB_OK);
        ui.SetMainWindow(nullptr);
        QCOMPARE(seen.size(), std::size_t(4));
        QCOMPARE(seen[0].owner, nullptr);
        for (int i : {1, 2}) {
            QCOMPARE(seen[i].owner, &main);
            QVERIFY(seen[i].above);
        }
        QCOMPARE(seen[3].owner, &other);
        QVERIFY(!seen[3].above);
    }
};

QTEST_MAIN(QtUiTest)
#include "test_qt_ui.moc"
