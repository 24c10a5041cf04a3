// The CD+G decoder against the pictures its instructions must give, pixel for pixel,
// from packets built by the tests; the timeline's seeks; the finder of a song's file.
#include "media/CdgDecoder.h"
#include "media/CdgFinder.h"
#include "tests/support/CdgPackets.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace cdgpackets;

namespace {

constexpr int W = 300, H = 216;

// The expected memory: a plain 300 x 216 grid of colour indices.
struct Image {
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(W * H, 0);
    std::uint8_t& at(int x, int y) { return px[std::size_t(y * W + x)]; }
    std::uint8_t at(int x, int y) const { return px[std::size_t(y * W + x)]; }
    void Fill(int x0, int y0, int x1, int y1, int c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                at(x, y) = std::uint8_t(c);
    }
};

// The first differing pixel, or "" when the memory is the image.
std::string Diff(const CdgScreen& s, const Image& want) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (s.Pixel(x, y) != want.at(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(s.Pixel(x, y)) + ", want " + std::to_string(want.at(x, y));
    return "";
}

CdgScreen Played(const std::vector<Packet>& packets) {
    CdgScreen s;
    for (const Packet& p : packets)
        s.Apply(p.data());
    return s;
}

// A tile with distinct rows: row r has the bits of (r * 5 + 1) & 63.
TileRows Pattern() {
    TileRows rows{};
    for (int r = 0; r < 12; ++r)
        rows[std::size_t(r)] = std::uint8_t((r * 5 + 1) & 63);
    return rows;
}

void DrawTile(Image& img, int c0, int c1, int row, int column, const TileRows& rows,
              bool exclusiveOr) {
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool set = rows[std::size_t(y)] & (0x20 >> x);
            std::uint8_t& p = img.at(column * 6 + x, row * 12 + y);
            const int c = set ? c1 : c0;
            p = std::uint8_t(exclusiveOr ? (p ^ c) : c);
        }
}

TEST(CdgScreen, MemoryAndBorderPresets) {
    Image want;
    want.Fill(0, 0, W, H, 5);
    EXPECT_EQ(Diff(Played({MemoryPreset(5)}), want), "");

    // The border is one tile deep: 6 pixels at the sides, 12 at top and bottom.
    want.Fill(0, 0, W, 12, 9);
    want.Fill(0, 204, W, H, 9);
    want.Fill(0, 12, 6, 204, 9);
    want.Fill(294, 12, W, 204, 9);
    EXPECT_EQ(Diff(Played({MemoryPreset(5), BorderPreset(9)}), want), "");
}

TEST(CdgScreen, MemoryPresetRepeatsDoNotWipeWhatFollowsTheFirst) {
    const TileRows rows = Pattern();
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        bool tileSurvives;
    } cases[] = {
        {"repeats after a tile are skipped",
         {MemoryPreset(2, 0), Tile(3, 4, 5, 6, rows), MemoryPreset(2, 1), MemoryPreset(2, 2)},
         true},
        {"a new run clears",
         {MemoryPreset(2, 0), MemoryPreset(2, 1), Tile(3, 4, 5, 6, rows), MemoryPreset(2, 0)},
         false},
        {"first of a run lost: the next one clears",
         {MemoryPreset(2, 0), MemoryPreset(2, 15), Tile(3, 4, 5, 6, rows), MemoryPreset(2, 1)},
         false},
        {"another colour is no repeat",
         {MemoryPreset(2, 0), Tile(3, 4, 5, 6, rows), MemoryPreset(7, 1)},
         false},
        {"equal repeat numbers are no repeat",
         {MemoryPreset(2, 1), Tile(3, 4, 5, 6, rows), MemoryPreset(2, 1)},
         false},
    };
    for (const Case& c : cases) {
        const CdgScreen s = Played(c.packets);
        const int lastColour = c.packets.back()[4];
        Image want;
        want.Fill(0, 0, W, H, c.tileSurvives ? 2 : lastColour);
        if (c.tileSurvives)
            DrawTile(want, 3, 4, 5, 6, rows, false);
        EXPECT_EQ(Diff(s, want), "") << c.name;
    }
}

TEST(CdgScreen, TileBlocksNormalAndXor) {
    const TileRows rows = Pattern();
    TileRows other{};
    for (int r = 0; r < 12; ++r)
        other[std::size_t(r)] = std::uint8_t(63 - r * 4);
    Image want;
    want.Fill(0, 0, W, H, 1);
    DrawTile(want, 2, 7, 1, 1, rows, false);
    DrawTile(want, 0, 15, 17, 49, other, false); // the last tile of the border
    DrawTile(want, 3, 12, 1, 1, other, true);
    DrawTile(want, 5, 6, 8, 20, rows, true); // over the preset colour
    const CdgScreen s = Played({
        MemoryPreset(1),
        Tile(2, 7, 1, 1, rows),
        Tile(0, 15, 17, 49, other),
        Tile(3, 12, 1, 1, other, true),
        Tile(5, 6, 8, 20, rows, true),
    });
    EXPECT_EQ(Diff(s, want), "");

    // XOR with the same tile twice gives back what was there.
    const CdgScreen twice = Played({MemoryPreset(1), Tile(2, 7, 1, 1, rows),
                                    Tile(4, 9, 1, 1, other, true), Tile(4, 9, 1, 1, other, true)});
    Image once;
    once.Fill(0, 0, W, H, 1);
    DrawTile(once, 2, 7, 1, 1, rows, false);
    EXPECT_EQ(Diff(twice, once), "");
}

// The upper two bits of every byte belong to other subcode channels and are ignored;
// packets of another command, unknown instructions and tiles outside the memory
// change nothing.
TEST(CdgScreen, SkipsWhatIsNotAGraphicsInstruction) {
    const TileRows rows = Pattern();
    Packet dirtyTile = Tile(2, 7, 3, 4, rows);
    for (std::size_t i = 0; i < 20; ++i)
        dirtyTile[i] |= 0xC0;
    Image want;
    want.Fill(0, 0, W, H, 6);
    DrawTile(want, 2, 7, 3, 4, rows, false);
    EXPECT_EQ(Diff(Played({MemoryPreset(6), dirtyTile}), want), "");

    Packet otherCommand = MemoryPreset(9);
    otherCommand[0] = 0x0A;
    Packet bigRow = Tile(1, 2, 18, 0, rows), bigColumn = Tile(1, 2, 0, 50, rows);
    bigRow[6] = 18; // the five row bits say 18
    const std::vector<Packet> ignored = {otherCommand, Graphics(3, {9}), Graphics(63, {9, 9, 9}),
                                         bigRow,       bigColumn,        Timing()};
    CdgScreen s = Played({MemoryPreset(6), dirtyTile});
    for (const Packet& p : ignored) {
        EXPECT_FALSE(s.Apply(p.data()));
        EXPECT_EQ(Diff(s, want), "");
    }
    // A row byte of 32 + 3 is row 3: only five bits are read.
    Packet wideRow = Tile(8, 9, 3, 4, rows);
    wideRow[6] = 32 + 3;
    EXPECT_TRUE(s.Apply(wideRow.data()));
    DrawTile(want, 8, 9, 3, 4, rows, false);
    EXPECT_EQ(Diff(s, want), "");
}

// Memory with a distinct colour in every tile, so any misplaced pixel shows.
std::vector<Packet> Checkerboard(Image& img) {
    std::vector<Packet> packets;
    const TileRows rows = Pattern();
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 50; ++col) {
            const int c0 = (row + col) % 16, c1 = (row * 3 + col * 7 + 5) % 16;
            packets.push_back(Tile(c0, c1, row, col, rows));
            DrawTile(img, c0, c1, row, col, rows, false);
        }
    return packets;
}

TEST(CdgScreen, ScrollPresetAndCopyInBothDirections) {
    struct Case {
        int h, v; // 0 none, 1 right/down, 2 left/up
    };
    const Case cases[] = {{1, 0}, {2, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 2}, {1, 2}, {2, 1}, {0, 0}};
    for (const bool copy : {false, true})
        for (const Case& c : cases) {
            Image before;
            std::vector<Packet> packets = Checkerboard(before);
            packets.push_back(Scroll(copy, 13, c.h, 0, c.v, 0));
            const int dx = c.h == 1 ? 6 : c.h == 2 ? -6 : 0;
            const int dy = c.v == 1 ? 12 : c.v == 2 ? -12 : 0;
            Image want;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int sx = x - dx, sy = y - dy;
                    const bool uncovered = sx < 0 || sx >= W || sy < 0 || sy >= H;
                    want.at(x, y) = uncovered && !copy ? 13 : before.at((sx + W) % W, (sy + H) % H);
                }
            EXPECT_EQ(Diff(Played(packets), want), "")
                << (copy ? "copy" : "preset") << " h " << c.h << " v " << c.v;
        }
}

TEST(CdgScreen, ScrollOffsetsPlaceTheWindow) {
    Image mem;
    std::vector<Packet> packets = Checkerboard(mem);
    struct Case {
        int h, v, wantH, wantV;
    } cases[] = {{0, 0, 0, 0}, {3, 7, 3, 7}, {5, 11, 5, 11}, {7, 15, 5, 11}, {0, 11, 0, 11}};
    for (const Case& c : cases) {
        std::vector<Packet> p = packets;
        p.push_back(Scroll(true, 0, 0, c.h, 0, c.v));
        const CdgScreen s = Played(p);
        ASSERT_EQ(s.HorizontalOffset(), c.wantH);
        ASSERT_EQ(s.VerticalOffset(), c.wantV);
        bool same = true;
        for (int y = 0; y < CdgScreen::kWindowHeight && same; ++y)
            for (int x = 0; x < CdgScreen::kWindowWidth && same; ++x)
                same = s.WindowPixel(x, y) == mem.at(x + c.wantH, y + c.wantV);
        EXPECT_TRUE(same) << c.h << ", " << c.v;
        EXPECT_EQ(Diff(s, mem), "") << "an offset alone moves no memory";
    }
    // A scroll that moves the memory also sets the offsets.
    const CdgScreen s = Played({Scroll(false, 0, 2, 4, 1, 9)});
    EXPECT_EQ(s.HorizontalOffset(), 4);
    EXPECT_EQ(s.VerticalOffset(), 9);
}

TEST(CdgScreen, ColourTablesAndTransparency) {
    const std::array<std::uint16_t, 8> low = {0x000, 0xFFF, 0xF00, 0x0F0,
                                              0x00F, 0xA5C, 0x123, 0x8E7};
    const std::array<std::uint16_t, 8> high = {0x321, 0xC5A, 0x7E8, 0xFF0,
                                               0x0FF, 0xF0F, 0x888, 0x001};
    CdgScreen s = Played({Colours(false, low), Colours(true, high)});
    for (int i = 0; i < 16; ++i) {
        const std::uint16_t rgb = i < 8 ? low[std::size_t(i)] : high[std::size_t(i - 8)];
        EXPECT_EQ(s.Colour12(i), rgb) << i;
        const std::uint32_t r = (rgb >> 8) * 0x11, g = ((rgb >> 4) & 0xF) * 0x11,
                            b = (rgb & 0xF) * 0x11;
        EXPECT_EQ(s.Argb(i), 0xFF000000u | r << 16 | g << 8 | b) << i;
    }
    // Reloading half the table leaves the other half.
    const std::array<std::uint16_t, 8> grey = {0x111, 0x222, 0x333, 0x444,
                                               0x555, 0x666, 0x777, 0x999};
    s.Apply(Colours(false, grey).data());
    EXPECT_EQ(s.Colour12(5), 0x666);
    EXPECT_EQ(s.Colour12(13), 0xF0F);

    EXPECT_EQ(s.TransparentIndex(), CdgScreen::kNoTransparent);
    s.Apply(Transparent(13).data());
    EXPECT_EQ(s.TransparentIndex(), 13);
    EXPECT_EQ(s.Argb(13), 0x00FF00FFu);
    EXPECT_EQ(s.Argb(12), 0xFF00FFFFu);
    s.Apply(Transparent(2 | 0x30).data()); // only four bits name the colour
    EXPECT_EQ(s.TransparentIndex(), 2);
    EXPECT_EQ(s.Argb(13) >> 24, 0xFFu);
}

TEST(CdgDecoder, PacketsDueAtATime) {
    struct Case {
        std::int64_t samples;
        int rate;
        std::size_t packets;
    } cases[] = {
        {0, 44100, 0},
        {146, 44100, 0},
        {147, 44100, 1},
        {44100, 44100, 300},
        {44099, 44100, 299},
        {48000 * 60, 48000, 18000},
        {-5, 44100, 0},
        {100, 0, 0},
        {std::int64_t(1) << 50, 8000,
         (std::size_t(1) << 50) / 8000 * 300 + ((std::size_t(1) << 50) % 8000) * 300 / 8000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CdgDecoder::PacketsAt(c.samples, c.rate), c.packets) << c.samples;
    // In milliseconds: k / 300 s gives k although it is no exact binary fraction.
    for (int k = 0; k < 3000; ++k)
        ASSERT_EQ(CdgDecoder::PacketsAtMs(k * 1000.0 / 300), std::size_t(k)) << k;
    EXPECT_EQ(CdgDecoder::PacketsAtMs(3.3), 0u);
    EXPECT_EQ(CdgDecoder::PacketsAtMs(-20), 0u);
    EXPECT_EQ(CdgDecoder::PacketsAtMs(std::nan("")), 0u);
}

// A stream that draws a picture and then moves it: whole-tile scrolls both ways (by
// copy and with a fill), and offsets set before the words are drawn, as songs do.
std::vector<Packet> ScrollingSong(std::vector<std::size_t>& checkAt) {
    std::vector<Packet> p = {
        Colours(false, {0x000, 0xF00, 0x0F0, 0x00F, 0xFF0, 0x0FF, 0xF0F, 0xFFF}),
        Colours(true, {0x800, 0x080, 0x008, 0x880, 0x088, 0x808, 0x888, 0x444}),
        MemoryPreset(2),
        BorderPreset(5),
    };
    const auto words = [&](int seed) {
        for (int row = 1; row < 17; row += 2)
            for (int col = 1 + (row + seed) % 3; col < 49; col += 4) {
                TileRows rows{};
                for (int y = 0; y < 12; ++y)
                    rows[std::size_t(y)] = std::uint8_t((y * 11 + col + seed) & 0x3F);
                p.push_back(Tile(2, (row + col + seed) % 14 + 1, row, col, rows));
            }
    };
    const auto wait = [&](std::size_t until) {
        while (p.size() < until)
            p.push_back(Timing());
        checkAt.push_back(until);
    };
    words(0);
    wait(300);
    p.push_back(Scroll(true, 0, 1, 0, 0, 0)); // a tile right, by copy
    wait(600);
    p.push_back(Scroll(false, 4, 0, 0, 2, 0)); // a tile up, the strip filled
    wait(900);
    p.push_back(Scroll(true, 0, 2, 0, 0, 0)); // left, then down
    p.push_back(Scroll(true, 0, 0, 0, 1, 0));
    wait(1200);
    p.push_back(MemoryPreset(6));
    p.push_back(Scroll(false, 6, 0, 3, 0, 0)); // then the words 3 pixels right
    words(1);
    wait(1500);
    p.push_back(MemoryPreset(3));
    p.push_back(Scroll(false, 3, 0, 0, 0, 7)); // and 7 down
    words(2);
    wait(1800);
    return p;
}

// The picture shown is FFmpeg's for the same packets: all 300 x 216 pixels, the border
// on every side, moved by the offsets. FFmpeg's own decoder gives the frames.
TEST(CdgScreen, ShowsWhatFfmpegShowsForTheSamePackets) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    std::vector<std::size_t> checkAt;
    const std::vector<Packet> packets = ScrollingSong(checkAt);
    constexpr std::size_t kFrame = std::size_t(W) * H * 3;
    CdgScreen screen;
    std::size_t applied = 0;
    for (const std::size_t n : checkAt) {
        // The stream up to there: FFmpeg's last frame is its picture after them all.
        const std::string cdg = dir.Path("song.cdg"), raw = dir.Path("frames.rgb");
        const std::vector<Packet> head(packets.begin(), packets.begin() + std::ptrdiff_t(n));
        const std::vector<std::uint8_t> bytes = Stream(head);
        WriteFile(cdg, Bytes(bytes.begin(), bytes.end()));
        const std::string cmd =
            "ffmpeg -v error -nostdin -y -i '" + cdg + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Bytes frames = ReadFileBytes(raw);
        ASSERT_GE(frames.size(), kFrame);
        const std::uint8_t* frame = frames.data() + (frames.size() / kFrame - 1) * kFrame;
        for (; applied < n; ++applied)
            screen.Apply(packets[applied].data());
        int wrong = 0;
        std::string first;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::uint32_t argb = screen.Argb(screen.DisplayPixel(x, y));
                const std::uint8_t* rgb = frame + (std::size_t(y) * W + std::size_t(x)) * 3;
                const bool same = rgb[0] == ((argb >> 16) & 0xFF) &&
                                  rgb[1] == ((argb >> 8) & 0xFF) && rgb[2] == (argb & 0xFF);
                if (!same && wrong++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        EXPECT_EQ(wrong, 0) << "after " << n << " packets, first at " << first;
    }
}

// What a viewer must redraw: a tile's place in the picture (moved by the offsets),
// the whole picture for a tile that reaches past its edge and for anything else but a
// timing packet (nothing then), and after a seek back.
TEST(CdgDecoder, TellsWhatPartOfThePictureChanged) {
    const TileRows rows{};
    const std::vector<Packet> packets = {
        Scroll(false, 0, 0, 5, 0, 11), // the picture moves 5 right, 11 down
        Tile(1, 2, 4, 10, rows),       // memory (60, 48): shown at (65, 59)
        Tile(1, 2, 0, 0, rows),        // memory (0, 0): shown at (5, 11)
        Timing(),
        Tile(1, 2, 17, 0, rows, true), // memory (0, 204): past the bottom, so all
        Tile(1, 2, 4, 48, rows),       // memory (288, 48): shown at (293, 59) to the edge
        Colours(false, {}),
    };
    CdgDecoder decoder;
    decoder.Load(Stream(packets));
    using Area = CdgDecoder::Area;
    const auto expect = [&](std::size_t upTo, Area want) {
        decoder.SeekToPacket(upTo);
        const Area got = decoder.TakeChanged();
        EXPECT_EQ(got.Empty(), want.Empty()) << upTo;
        using Edges = std::array<int, 4>;
        if (!want.Empty()) {
            EXPECT_EQ((Edges{got.left, got.top, got.right, got.bottom}),
                      (Edges{want.left, want.top, want.right, want.bottom}))
                << upTo;
        }
        EXPECT_TRUE(decoder.TakeChanged().Empty()) << "taken once";
    };
    const Area whole{0, 0, CdgScreen::kWidth, CdgScreen::kHeight};
    expect(0, whole); // a new stream
    expect(1, whole); // a scroll
    expect(2, {65, 59, 71, 71});
    expect(4, {5, 11, 11, 23}); // with the timing packet after it
    expect(5, whole);
    expect(6, {293, 59, 299, 71});
    expect(7, whole); // colours
    expect(2, whole); // back
}

// Every seek, in any order, gives the screen of a replay from the start.
TEST(CdgDecoder, SeeksAnywhereMatchAReplayFromTheStart) {
    const std::vector<Packet> packets = SongLike(4 * CdgDecoder::kSnapshotInterval + 123, 7);
    CdgDecoder d;
    d.Load(Stream(packets));
    ASSERT_EQ(d.PacketCount(), packets.size());
    const std::size_t n = packets.size(), k = CdgDecoder::kSnapshotInterval;
    const std::size_t targets[] = {n,     10, k,         k - 1, 3 * k + 5, 2 * k,
                                   k + 1, 0,  3 * k + 4, n - 1, 2,         2 * k + 7};
    for (const std::size_t t : targets) {
        CdgScreen fresh;
        for (std::size_t i = 0; i < t; ++i)
            fresh.Apply(packets[i].data());
        const std::uint64_t before = d.Generation();
        const CdgScreen& got = d.SeekToPacket(t);
        EXPECT_EQ(d.Position(), t);
        EXPECT_TRUE(got == fresh) << "after a seek to packet " << t;
        if (t != 0) {
            EXPECT_NE(d.Generation(), before);
        }
    }
    EXPECT_EQ(d.SnapshotCount(), n / k + 1);
}

TEST(CdgDecoder, ShortAndTruncatedStreamsKeepTheirLastScreen) {
    const TileRows rows = Pattern();
    std::vector<std::uint8_t> bytes = Stream({MemoryPreset(4), Tile(1, 2, 3, 4, rows)});
    const Packet wipe = MemoryPreset(9);
    bytes.insert(bytes.end(), wipe.begin(), wipe.begin() + 23); // cut short by one byte
    CdgDecoder d;
    d.Load(bytes);
    EXPECT_EQ(d.PacketCount(), 2u);
    Image want;
    want.Fill(0, 0, W, H, 4);
    DrawTile(want, 1, 2, 3, 4, rows, false);
    EXPECT_EQ(Diff(d.SeekToPacket(300 * 600), want), "");
    EXPECT_EQ(d.Position(), 2u);

    // Nothing at all: the blank screen, black.
    CdgDecoder empty;
    EXPECT_EQ(empty.PacketCount(), 0u);
    EXPECT_EQ(Diff(empty.SeekToPacket(1000), Image{}), "");
    EXPECT_EQ(empty.Screen().Argb(0), 0xFF000000u);
}

TEST(CdgDecoder, OpensFilesAndSaysWhyNot) {
    TempDir dir;
    const std::vector<Packet> packets = SongLike(777, 3);
    WriteFile(dir.Path("Song.cdg"), Stream(packets));
    CdgDecoder d;
    ASSERT_TRUE(d.Open(dir.Path("Song.cdg")));
    EXPECT_EQ(d.LastError(), CdgDecoder::Error::None);
    EXPECT_EQ(d.PacketCount(), 777u);
    EXPECT_TRUE(d.SeekToPacket(777) == Played(packets));

    EXPECT_FALSE(d.Open(dir.Path("missing.cdg")));
    EXPECT_EQ(d.LastError(), CdgDecoder::Error::Open);
    EXPECT_EQ(d.ErrorReason(), "No such file or directory");
    EXPECT_EQ(d.PacketCount(), 0u);

    EXPECT_FALSE(d.Open(dir.Dir().string())); // a directory opens but cannot be read
    EXPECT_EQ(d.LastError(), CdgDecoder::Error::Read);
    EXPECT_EQ(d.ErrorReason(), "Is a directory");
}

TEST(CdgFinder, FindsTheGraphicsBesideTheSong) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::string> files; // beside "Song.mp3"
        std::string want;               // "" for none
    } cases[] = {
        {"lower case", {"Song.cdg"}, "Song.cdg"},
        {"upper case", {"Song.CDG"}, "Song.CDG"},
        {"mixed case", {"Song.cDg"}, "Song.cDg"},
        {"lower case wins", {"Song.CDG", "Song.cdg"}, "Song.cdg"},
        {"then byte order", {"Song.cdG", "Song.CDG"}, "Song.CDG"},
        {"the name must match exactly", {"song.cdg", "Song 2.cdg", "Song.cdg.bak"}, ""},
        {"another extension", {"Song.lrc", "Song.cd"}, ""},
        {"a directory is no file", {"Song.cdg/"}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.Path("Song.mp3"), {1});
        for (const std::string& f : c.files) {
            if (f.back() == '/')
                fs::create_directory(dir.Path(f.substr(0, f.size() - 1)));
            else
                WriteFile(dir.Path(f), {1});
        }
        EXPECT_EQ(FindCdgBeside(dir.Path("Song.mp3")), c.want.empty() ? "" : dir.Path(c.want))
            << c.name;
    }
    // A song without an extension, and one named with a relative path.
    TempDir dir;
    WriteFile(dir.Path("Track.CDG"), {1});
    EXPECT_EQ(FindCdgBeside(dir.Path("Track")), dir.Path("Track.CDG"));
    const fs::path here = fs::current_path();
    fs::current_path(dir.Dir());
    EXPECT_EQ(FindCdgBeside("Track.mp3"), "Track.CDG");
    fs::current_path(here);
    EXPECT_EQ(FindCdgBeside(""), "");
}

} // namespace
