// The key display: its text, what it draws from the skin's plate and digit strip,
// when it shows, and a skin module without its images.
#include "controls/KeyDisplay.h"
#include "tests/controls/ControlTestSupport.h"

#include <QTest>

// Drives a KeyDisplay through its setters and compares what it renders, pixel by pixel, with
// pieces cut from the skin's own images, so the expected pictures follow the skin. Each test gets
// a fresh parent window from init(), and the displays made as its children go when cleanup()
// deletes it. The drawing tests load the images first, then set an offset or a tempo, which decide
// together whether the display shows, how wide it is and where it stands.
class KeyDisplayTest : public QObject {
    Q_OBJECT

    SkinModule skin;
    MessageWindow* parent = nullptr;

private slots:
    // Runs before each test function and before each row of a data-driven one. The parent must be
    // shown, because a child's isVisible() is true only while its ancestors are visible too.
    void init() {
        QVERIFY(skin.module);
        parent = new MessageWindow;
        parent->resize(290, 152);
        parent->show();
    }
    void cleanup() { delete parent; }

    void offsetTexts_data() {
        QTest::addColumn<int>("semitones");
        QTest::addColumn<QString>("text");
        QTest::newRow("up") << 2 << "+2";
        QTest::newRow("top") << 12 << "+12";
        QTest::newRow("down") << -1 << "-1";
        QTest::newRow("bottom") << -12 << "-12";
        // Zero gets no sign, although offsets above it carry an explicit plus.
        QTest::newRow("original") << 0 << "0";
    }
    void offsetTexts() {
        QFETCH(int, semitones);
        QFETCH(QString, text);
        QCOMPARE(KeyDisplay::FormatOffset(semitones), text);
    }

    // The plate, and the offset's cells right-aligned in its three cells at (22, 2).
    void drawsTheOffsetIntoThePlate_data() {
        QTest::addColumn<int>("semitones");
        QTest::addColumn<QList<int>>("cells"); // strip cells, right-aligned
        // Strip cells 0 to 9 are the digits, 10 is the plus and 11 the minus, so -12 becomes {11,
        // 1, 2}.
        QTest::newRow("-12") << -12 << QList<int>{11, 1, 2};
        QTest::newRow("+2") << 2 << QList<int>{10, 2};
        QTest::newRow("+10") << 10 << QList<int>{10, 1, 0};
    }
    void drawsTheOffsetIntoThePlate() {
        QFETCH(int, semitones);
        QFETCH(QList<int>, cells);
        auto* d = new KeyDisplay(parent);
        QCOMPARE(d->LoadImages(skin.module), true);
        const QImage plate = SkinImage(skin.module, "KEYPLATE");
        const QImage strip = SkinImage(skin.module, "KEYDIGITS");
        QCOMPARE(d->size(), plate.size());
        // The strip is twelve equal cells side by side, so the cell size is taken from the image
        // instead of being fixed here.
        const int w = strip.width() / 12, h = strip.height();
        d->SetOffset(semitones);
        const QImage shown = Rendered(*d);
        QCOMPARE(shown.copy(0, 0, 22, plate.height()), plate.copy(0, 0, 22, plate.height()));
        // The number of cells left blank: {10, 2} gives 3 - 2 = 1, so the first cell must still
        // show bare plate and the two strip cells land at 22 + w and 22 + 2 * w.
        const int first = 3 - int(cells.size());
        if (first > 0)
            QCOMPARE(shown.copy(22, 2, first * w, h), plate.copy(22, 2, first * w, h));
        for (int i = 0; i < cells.size(); ++i)
            QCOMPARE(shown.copy(22 + (first + i) * w, 2, w, h), strip.copy(cells[i] * w, 0, w, h));
    }

    void showsOnlyWhileTheKeyIsMoved() {
        auto* d = new KeyDisplay(parent);
        QCOMPARE(d->LoadImages(skin.module), true);
        d->SetPosition(176, 12);
        // No offset has been set yet, so loading and placing alone must not show the display.
        QVERIFY(!d->isVisible());
        d->SetOffset(-3);
        QVERIFY(d->isVisible());
        QCOMPARE(d->pos(), QPoint(176, 12));
        // Shown, it leaves the mouse to the window beneath (the drag strip).
        QCOMPARE(parent->childAt(176 + 5, 12 + 5), nullptr);
        d->SetOffset(0);
        QVERIFY(!d->isVisible());
    }

    // The tempo's plate takes the key's place alone and sits left of it beside the key,
    // its percent right-aligned in the same digits; at 100 % it goes again.
    void showsTheTempoInItsOwnPlateBesideTheKey() {
        auto* d = new KeyDisplay(parent);
        QCOMPARE(d->LoadImages(skin.module), true);
        d->SetPosition(176, 12);
        const QImage key = SkinImage(skin.module, "KEYPLATE");
        const QImage tempo = SkinImage(skin.module, "TEMPOPLATE");
        const QImage strip = SkinImage(skin.module, "KEYDIGITS");
        QVERIFY(!tempo.isNull());
        const int w = strip.width() / 12, h = strip.height();
        // Both plates have their cells 22 pixels in from their own left edge, given here as left.
        // The result is a bool so that QVERIFY in the test function ends the test; a failing check
        // inside the lambda would leave only the lambda.
        auto digitsAt = [&](const QImage& shown, int left, QList<int> cells) {
            const int first = 3 - int(cells.size());
            for (int i = 0; i < cells.size(); ++i)
                if (shown.copy(left + 22 + (first + i) * w, 2, w, h) !=
                    strip.copy(cells[i] * w, 0, w, h))
                    return false;
            return true;
        };

        // The offset is still 0, so the tempo alone brings the display up. Its percent has no sign
        // cell: 80 is just {8, 0}.
        d->SetTempo(80);
        QVERIFY(d->isVisible());
        QCOMPARE(d->pos(), QPoint(176, 12));
        QCOMPARE(d->size(), tempo.size());
        QImage shown = Rendered(*d);
        QCOMPARE(shown.copy(0, 0, 22, tempo.height()), tempo.copy(0, 0, 22, tempo.height()));
        QVERIFY(digitsAt(shown, 0, {8, 0}));

        d->SetOffset(-2);
        d->SetTempo(125);
        // Where the key's plate starts inside the widened display: after the tempo's plate and a
        // gap of two pixels. Moving the display left by the same amount keeps the key's plate at
        // 176 in the parent.
        const int left = tempo.width() + 2;
        QCOMPARE(d->pos(), QPoint(176 - left, 12));
        QCOMPARE(d->width(), left + key.width());
        shown = Rendered(*d);
        QVERIFY(digitsAt(shown, 0, {1, 2, 5}));
        QCOMPARE(shown.copy(left, 0, 22, key.height()), key.copy(0, 0, 22, key.height()));
        QVERIFY(digitsAt(shown, left, {11, 2}));

        d->SetTempo(100);
        QCOMPARE(d->pos(), QPoint(176, 12));
        QCOMPARE(d->size(), key.size());
        d->SetOffset(0);
        QVERIFY(!d->isVisible());
    }

    void aModuleWithoutTheImagesShowsNoDisplay() {
        auto* d = new KeyDisplay(parent);
        QCOMPARE(d->LoadImages(skin.module, "NOSUCH", "KEYDIGITS"), false);
        // The offset is kept even though there is nothing to draw it with, and it stays 5 through
        // the loads that follow.
        d->SetOffset(5);
        QCOMPARE(d->Offset(), 5);
        QVERIFY(!d->isVisible());
        QVERIFY(d->size().isEmpty());
        QCOMPARE(d->LoadImages(skin.module, "KEYPLATE", "NOSUCH"), false);
        QVERIFY(!d->isVisible());
        // Without the tempo's plate the key shows alone.
        QCOMPARE(d->LoadImages(skin.module, "KEYPLATE", "KEYDIGITS", "NOSUCH"), true);
        // The key is on show from the offset of 5; the tempo must neither widen the display nor,
        // once the offset is 0, keep it visible.
        d->SetTempo(80);
        QVERIFY(d->isVisible());
        QCOMPARE(d->size(), SkinImage(skin.module, "KEYPLATE").size());
        d->SetOffset(0);
        QVERIFY(!d->isVisible());
    }
};

// QTEST_MAIN supplies main(). The .moc include after it is needed because a class with Q_OBJECT is
// defined in this source file.
QTEST_MAIN(KeyDisplayTest)
#include "test_key_display.moc"
