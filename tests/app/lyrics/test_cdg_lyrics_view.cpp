// The lyrics window showing CD+G graphics: the screen due at the played time, at once
// after a seek backwards, and the picture kept in shape in full screen.
#include "app/lyrics/CdgLyricsView.h"
#include "app/lyrics/LyricsWnd.h"
#include "app/lyrics/ReportedClock.h"
#include "controls/CdgView.h"
#include "media/Lyrics.h"
#include "tests/support/CdgPackets.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace cdgpackets;

namespace {

// Colour 1 of the table, loaded afresh each second: red, green, blue, white.
constexpr std::uint16_t kSecondColours[] = {0xF00, 0x0F0, 0x00F, 0xFFF};

std::vector<std::uint8_t> ColourPerSecond() {
    std::vector<Packet> packets = {MemoryPreset(1)};
    // The packet that ends second s is number 300 * s - 1.
    for (std::size_t s = 1; s <= std::size(kSecondColours); ++s) {
        while (packets.size() < 300 * s - 1)
            packets.push_back(Timing());
        packets.push_back(Colours(false, {0, kSecondColours[s - 1], 0, 0, 0, 0, 0, 0}));
    }
    return Stream(packets);
}

// The centre of the picture as the window shows it.
QRgb Centre(LyricsWnd& wnd, CdgLyricsView& view) {
    QApplication::processEvents();
    const QImage shot = wnd.grab().toImage();
    const QPoint at = view.Graphics()->mapTo(&wnd, view.Graphics()->PictureRect().center());
    return shot.pixel(at * shot.devicePixelRatio()) & 0xFFFFFF;
}

TEST(CdgLyricsView, ShowsTheScreenOfThePlayedTimeAndFollowsSeeks) {
    ReportedClock clock;
    LyricsWnd wnd(nullptr);
    auto* view = new CdgLyricsView;
    view->Load(ColourPerSecond());
    wnd.SetView(view);
    wnd.SetClock(&clock);
    wnd.resize(700, 500);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));

    struct Step {
        double ms;
        QRgb colour;
    } steps[] = {
        {10, 0x000000},   {999, 0x000000},  {1000, 0xFF0000}, {2500, 0x00FF00},
        {3000, 0x0000FF}, {1200, 0xFF0000}, {9000, 0xFFFFFF}, {0, 0x000000},
    };
    for (const Step& s : steps) {
        clock.Report(s.ms, false);
        wnd.Tick();
        EXPECT_EQ(view->Graphics()->Decoder().Position(),
                  CdgDecoder::PacketsAtMs(s.ms) < 1200 ? CdgDecoder::PacketsAtMs(s.ms) : 1200u);
        EXPECT_EQ(Centre(wnd, *view), s.colour) << s.ms << " ms";
    }
}

// In full screen the graphics fill the screen alone, in shape: the title and artist
// above them come back with the normal window.
TEST(CdgLyricsView, FullScreenShowsTheWholePictureInShape) {
    LyricsWnd wnd(nullptr);
    Lyrics tags;
    tags.title = "Title";
    tags.artist = "Artist";
    wnd.SetLyrics(tags);
    auto* view = new CdgLyricsView;
    view->Load(ColourPerSecond());
    wnd.SetView(view);
    wnd.resize(500, 500);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    EXPECT_TRUE(wnd.HeaderShown());
    QTest::keyClick(&wnd, Qt::Key_F11);
    ASSERT_TRUE(wnd.isFullScreen());
    QTRY_COMPARE(wnd.size(), wnd.screen()->size());
    QApplication::processEvents();
    EXPECT_FALSE(wnd.HeaderShown());
    EXPECT_EQ(view->geometry(), wnd.rect());
    const QRect picture = view->Graphics()->PictureRect();
    const QSize area = view->Graphics()->size();
    EXPECT_TRUE(QRect(QPoint(), area).contains(picture));
    EXPECT_TRUE(picture.width() >= 0.9 * area.width() || picture.height() >= 0.9 * area.height());
    EXPECT_NEAR(double(picture.width()) / picture.height(), 300.0 / 216.0, 0.01);
    QTest::keyClick(&wnd, Qt::Key_Escape);
    QTRY_VERIFY(!wnd.isFullScreen());
    EXPECT_TRUE(wnd.HeaderShown());
}

TEST(CdgLyricsView, AFileThatCannotBeReadShowsNothing) {
    CdgLyricsView view;
    EXPECT_FALSE(view.Open("/nonexistent/Song.cdg"));
    EXPECT_EQ(view.Graphics()->Decoder().PacketCount(), 0u);
}

} // namespace
