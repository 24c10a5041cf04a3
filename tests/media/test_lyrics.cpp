// The LRC reader on a table of what files in the wild hold, the lyrics model's
// timing, the tag reader on MP3, WAV and FLAC files made here, and the finder that
// picks an LRC file or the tags.
#include "media/LrcReader.h"
#include "media/Lyrics.h"
#include "media/LyricsFinder.h"
#include "media/TagReader.h"
#include "tests/support/TestFiles.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {

// One line per lyrics line: "start text", word times as {start:text}, a closing
// time as "end=ms"; the info tags first when set.
std::string Dump(const Lyrics& l) {
    std::ostringstream out;
    if (!l.title.empty())
        out << "ti=" << l.title << "|";
    if (!l.artist.empty())
        out << "ar=" << l.artist << "|";
    if (!l.album.empty())
        out << "al=" << l.album << "|";
    // A negative length means unknown and is left out, while a length of 0 would be printed. endMs
    // below follows the same rule.
    if (l.lengthMs >= 0)
        out << "len=" << l.lengthMs << "|";
    for (const LyricsLine& line : l.lines) {
        out << line.startMs << " " << line.text;
        for (const LyricsWord& w : line.words)
            out << " {" << w.startMs << ":" << w.text << "}";
        if (line.endMs >= 0)
            out << " end=" << line.endMs;
        out << "|";
    }
    if (!l.plainText.empty())
        out << "plain=" << l.plainText;
    return out.str();
}

// Copies the lines into an otherwise empty Lyrics, so title, artist and length stay out of the
// string. The length of an encoded song depends on the encoder's padding and could not be written
// as a fixed expectation.
std::string DumpLines(const Lyrics& l) {
    Lyrics lines;
    lines.lines = l.lines;
    return Dump(lines);
}

// One row of the table. The input is a std::string because it may hold zero bytes, and the name
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct LrcCase {
    const char* name;
    std::string input;
    std::string expected;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LrcCase& c) {
    return os << c.name;
}

class LrcTable : public ::testing::TestWithParam<LrcCase> {};

TEST_P(LrcTable, ReadsAsExpected) {
    EXPECT_EQ(Dump(LrcReader::Parse(GetParam().input)), GetParam().expected);
}

// The seed is fixed and the output of mt19937 is set by the standard, so the same 4000 bytes come
// out on each run and a failure can be repeated.
std::string Garbage() {
    std::mt19937 rng(7);
    std::string s(4000, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// A positive offset is subtracted: 10000 - 500 gives 9500, and 1000 - 2000 is held at 0. Word
// times of a repeated line move with it: the copy at 60000 turns 10500 into 60500. A word time
// that runs back, 10200 after 10500, is raised to 10500. Some literals are split because a hex
// escape swallows following hex digits, so the "e" after \x9F needs its own piece, as does a "0"
// after \0. The UTF-16 row passes its length, 20, since the string would otherwise end at the
// first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, LrcTable,
    ::testing::Values(
        LrcCase{"TwoAndThreeDigitFractionsAndNone",
                "[00:12.34]Hello\n[01:02.345]World\n[01:03]Again\n[00:04.5]Half",
                "4500 Half|12340 Hello|62345 World|63000 Again|"},
        LrcCase{"ColonBeforeHundredthsAndLongMinutes", "[00:01:50]A\n[120:00.00]B",
                "1500 A|7200000 B|"},
        LrcCase{"RepeatedTagsMakeOneLineEach", "[00:10.00][00:30.00]Chorus\n[00:20.00]Verse",
                "10000 Chorus|20000 Verse|30000 Chorus|"},
        LrcCase{"OutOfOrderLinesSortedStably", "[00:20.00]B\n[00:10.00]A\n[00:20.00]C",
                "10000 A|20000 B|20000 C|"},
        LrcCase{"InfoTags",
                "[ti: The Song ]\n[AR:Someone]\n[al:Album]\n[length: 03:25]\n"
                "[by:nobody]\n[00:01.00]x",
                "ti=The Song|ar=Someone|al=Album|len=205000|1000 x|"},
        LrcCase{"PositiveOffsetShowsEarlier", "[00:10.00]A\n[offset:+500]", "9500 A|"},
        LrcCase{"NegativeOffsetShowsLater", "[offset:-250]\n[00:10.00]A", "10250 A|"},
        LrcCase{"OffsetNeverBeforeTheStart", "[offset:2000]\n[00:01.00]A", "0 A|"},
        LrcCase{"DamagedOffsetIgnored", "[offset:12ms]\n[00:01.00]A", "1000 A|"},
        LrcCase{"BlankTimedLinesArePauses", "[00:10.00]A\n[00:12.00]\n\n[00:15.00]  B  \n",
                "10000 A|12000 |15000 B|"},
        LrcCase{"WordTimesWithClosingTime",
                "[00:10.00]<00:10.00>Hel <00:10.50>lo <00:11.00>world<00:12.00>",
                "10000 Hel lo world {10000:Hel } {10500:lo } {11000:world} end=12000|"},
        LrcCase{"TextBeforeTheFirstWordTimeStartsWithTheLine", "[00:10.00]I <00:10.40>sing",
                "10000 I sing {10000:I } {10400:sing}|"},
        LrcCase{"RepeatedLineKeepsItsWordTiming", "[00:10.00][01:00.00]<00:10.00>a <00:10.50>b",
                "10000 a b {10000:a } {10500:b}|60000 a b {60000:a } {60500:b}|"},
        LrcCase{"WordTimesNeverRunBackwards", "[00:10.00]<00:10.50>a <00:10.20>b",
                "10000 a b {10500:a } {10500:b}|"},
        LrcCase{"OffsetMovesWordTimes", "[offset:100]\n[00:01.00]<00:01.00>a <00:01.50>b<00:02.00>",
                "900 a b {900:a } {1400:b} end=1900|"},
        LrcCase{"Utf8WithByteOrderMark",
                "\xEF\xBB\xBF[ti:Gr\xC3\xBC\xC3\x9F"
                "e]\n[00:01.00]\xC3\xA9t\xC3\xA9",
                "ti=Gr\xC3\xBC\xC3\x9F"
                "e|1000 \xC3\xA9t\xC3\xA9|"},
        LrcCase{"InvalidUtf8ReadAsWindows1252",
                "[00:01.00]Gr\xFC\xDF"
                "e \x93x\x94 \x80",
                "1000 Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x82\xAC|"},
        LrcCase{"Utf16LittleEndianWithMark",
                std::string("\xFF\xFE[\0"
                            "0\0"
                            "0\0:\0"
                            "0\0"
                            "1\0]\0"
                            "A\0\xE9\0",
                            20),
                "1000 A\xC3\xA9|"},
        LrcCase{"CrLfAndCrLineEnds", "[00:01.00]A\r\n[00:02.00]B\r[00:03.00]C\r\n",
                "1000 A|2000 B|3000 C|"},
        LrcCase{"DamagedLinesSkippedTheRestKept",
                "[00:1x.00]bad digit\n[00:02.00]Good\n[00:03.00 unclosed\n[00:75.00]bad seconds\n"
                "untimed text\n[00:04.00]Wo<00:0x.00>rd\n[00:05.0000]four digits\n[:01.00]no min\n"
                "[00:06.00]Fine",
                "2000 Good|6000 Fine|"},
        LrcCase{"BracketAfterTimesIsText", "[00:05.00][Chorus] la", "5000 [Chorus] la|"},
        LrcCase{"AngleBracketThatIsNoTimeIsText", "[00:01.00]I <3 you <b>", "1000 I <3 you <b>|"},
        LrcCase{"OnlyPausesIsNoLyrics", "[ti:T]\n[00:01.00]\n[00:02.00]", "ti=T|"},
        LrcCase{"PlainTextIsNoLyrics", "Just some words\nwithout any times\n", ""},
        LrcCase{"GarbageIsNoLyrics", Garbage(), ""}, LrcCase{"EmptyFile", "", ""}),
    [](const ::testing::TestParamInfo<LrcCase>& info) { return std::string(info.param.name); });

TEST(LyricsTiming, LineAtFindsTheLineBeingSung) {
    const Lyrics l = LrcReader::Parse("[00:01.00]a\n[00:02.00]b\n[00:02.00]c\n[00:05.00]d");
    const std::pair<std::int64_t, int> cases[] = {{0, -1},   {999, -1}, {1000, 0}, {1999, 0},
                                                  {2000, 2}, {4999, 2}, {5000, 3}, {99999, 3}};
    for (const auto& [t, line] : cases)
        EXPECT_EQ(l.LineAt(t), line) << t;
    EXPECT_EQ(Lyrics().LineAt(100), -1);
}

TEST(LyricsTiming, WipeGoesThroughEachWordInItsTime) {
    const Lyrics l = LrcReader::Parse("[00:10.00]<00:10.00>aa <00:11.00>bb <00:13.00>cc<00:13.50>\n"
                                      "[00:20.00]<00:20.00>dd <00:21.00>ee\n[00:21.20]next\n"
                                      "[00:30.00]<00:30.00>ff\n[01:00.00]x");
    const std::tuple<int, std::int64_t, double> cases[] = {
        {0, 9000, 0.0},
        {0, 10000, 0.0},
        {0, 10500, 0.5},
        {0, 11000, 1.0},
        {0, 12000, 1.5},
        {0, 13250, 2.5},
        {0, 13500, 3.0},
        {0, 19999, 3.0},
        // A last word without a closing time ends where the next line starts ...
        {1, 21100, 1.5},
        // ... or after at most a second and a half before a long gap.
        {3, 30750, 0.5},
        {3, 31500, 1.0},
        // Lines without word times.
        {2, 21500, 0.0},
        {-1, 0, 0.0},
        {9, 0, 0.0}};
    for (const auto& [line, t, sung] : cases)
        EXPECT_NEAR(l.WordsSungAt(line, t), sung, 1e-9) << line << " at " << t;
}

TEST(LrcFile, ReadsAFileAndRefusesAMissingOne) {
    TempDir dir;
    WriteFile(dir.Path("a.lrc"), Bytes{'[', '0', '0', ':', '0', '1', ']', 'x'});
    Lyrics l;
    std::string reason;
    ASSERT_TRUE(LrcReader::ReadFile(dir.Path("a.lrc"), l, reason));
    EXPECT_EQ(Dump(l), "1000 x|");
    // A failed read has to return false and also fill in the reason.
    EXPECT_FALSE(LrcReader::ReadFile(dir.Path("missing.lrc"), l, reason));
    EXPECT_FALSE(reason.empty());
}

// Songs made here: two seconds of a quiet tone, as WAV and through lame as MP3.
std::string MakeWav(const TempDir& dir, const std::string& name, int seconds = 2) {
    std::vector<std::int16_t> samples;
    // Each value is pushed twice, once per channel, so a second takes 44100 pairs. A step of 0.05
    // radians a sample is a tone of about 351 Hz.
    for (int i = 0; i < 44100 * seconds; ++i) {
        const auto v = static_cast<std::int16_t>(3000 * std::sin(i * 0.05));
        samples.push_back(v);
        samples.push_back(v);
    }
    const std::string path = dir.Path(name);
    WriteFile(path, Wav16(samples));
    return path;
}

// Leaves the source WAV beside the MP3 under the name with ".src.wav" added. The single quotes let
// a name hold spaces, as "My Song.mp3" does, but not a single quote. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value; if lame is absent or fails,
// the path is still returned and later steps fail as well.
std::string MakeMp3(const TempDir& dir, const std::string& name) {
    const std::string wav = MakeWav(dir, name + ".src.wav");
    const std::string mp3 = dir.Path(name);
    const std::string cmd = "lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return mp3;
}

using SyltFrame = TagLib::ID3v2::SynchronizedLyricsFrame;

// Entries go into the frame in the order given, unsorted, so a test can hand the reader times that
// run backwards. The tag takes ownership of the frame in addFrame, which is why it is created with
// new and not deleted here.
void AddSylt(TagLib::ID3v2::Tag* tag, SyltFrame::TimestampFormat format,
             const std::vector<std::pair<unsigned, const char*>>& entries,
             SyltFrame::Type type = SyltFrame::Lyrics) {
    auto* frame = new SyltFrame(TagLib::String::UTF8);
    frame->setTimestampFormat(format);
    frame->setType(type);
    SyltFrame::SynchedTextList list;
    for (const auto& [t, text] : entries)
        list.append(SyltFrame::SynchedText(t, TagLib::String(text, TagLib::String::UTF8)));
    frame->setSynchedText(list);
    tag->addFrame(frame);
}

// As in AddSylt, the tag owns the frame once it is added.
void AddUslt(TagLib::ID3v2::Tag* tag, const char* text) {
    auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag->addFrame(frame);
}

TEST(TagReader, Mp3TitleArtistLengthAndSyltLines) {
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "song.mp3");
    {
        // The inner block closes the file before TagReader opens it. Passing true to ID3v2Tag
        // creates the tag where the file has none; without it the result could be null.
        TagLib::MPEG::File f(mp3.c_str());
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
        tag->setTitle(TagLib::String("Tit\xC3\xA9l", TagLib::String::UTF8));
        tag->setArtist("Singer");
        // A chord track first: only lyrics count.
        AddSylt(tag, SyltFrame::AbsoluteMilliseconds, {{0, "Am"}}, SyltFrame::Chord);
        // The later entry is given first, so the expected order below shows that the reader sorts
        // by time.
        AddSylt(tag, SyltFrame::AbsoluteMilliseconds, {{1500, "second"}, {250, "first"}});
        AddUslt(tag, "ignored while SYLT is there");
        ASSERT_TRUE(f.save());
    }
    Lyrics l;
    ASSERT_TRUE(TagReader::Read(mp3, l));
    EXPECT_EQ(l.title, "Tit\xC3\xA9l");
    EXPECT_EQ(l.artist, "Singer");
    // An MP3 holds whole frames of about 26 ms plus the encoder's padding, so the length is near
    // 2000 ms but not exact.
    EXPECT_NEAR(static_cast<double>(l.lengthMs), 2000, 100);
    // Had the chord track been read, "Am" at 0 would appear here.
    EXPECT_EQ(DumpLines(l), "250 first|1500 second|");
}

TEST(TagReader, SyltSyllablesAndMpegFrameTimes) {
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "song.mp3");
    {
        TagLib::MPEG::File f(mp3.c_str());
        // 44.1 kHz MPEG-1 Layer III: 1152 samples a frame, so 10 frames = 261 ms.
        AddSylt(f.ID3v2Tag(true), SyltFrame::AbsoluteMpegFrames,
                {{10, "Hel"}, {20, "lo "}, {30, "you"}, {40, "\nNew "}, {50, "line"}});
        ASSERT_TRUE(f.save());
    }
    Lyrics l;
    ASSERT_TRUE(TagReader::Read(mp3, l));
    // A time is n * 1152 * 1000 / 44100 with the fraction cut off: 30 frames are 783.67 ms and
    // give 783, 50 give 1306. Entries join into one line, with a word for each, until one begins
    // with a newline; that newline starts the next line and is not kept in its text.
    EXPECT_EQ(DumpLines(l), "261 Hello you {261:Hel} {522:lo } {783:you}|"
                            "1044 New line {1044:New } {1306:line}|");
}

TEST(TagReader, UnsyncedLyricsAsPlainTextOrAsTheLrcTheyHold) {
    TempDir dir;
    const std::string plain = MakeMp3(dir, "plain.mp3");
    const std::string lrc = MakeMp3(dir, "lrc.mp3");
    {
        TagLib::MPEG::File f(plain.c_str());
        AddUslt(f.ID3v2Tag(true), "First verse\nSecond verse");
        ASSERT_TRUE(f.save());
        TagLib::MPEG::File g(lrc.c_str());
        // The text has LRC times, so the reader has to parse it into lines, though the frame is
        // the unsynchronized kind.
        AddUslt(g.ID3v2Tag(true), "[00:01.00]Timed\n[00:02.00]Text");
        ASSERT_TRUE(g.save());
    }
    Lyrics l;
    ASSERT_TRUE(TagReader::Read(plain, l));
    EXPECT_EQ(l.GetKind(), Lyrics::Kind::Plain);
    EXPECT_EQ(l.plainText, "First verse\nSecond verse");
    // l still holds the plain lyrics of the first file, so this also checks that a read replaces
    // the earlier result.
    ASSERT_TRUE(TagReader::Read(lrc, l));
    EXPECT_EQ(l.GetKind(), Lyrics::Kind::Timed);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[1].text, "Text");
}

TEST(TagReader, WavAndFlacLyricsFields) {
    TempDir dir;
    const std::string wav = MakeWav(dir, "song.wav");
    {
        TagLib::RIFF::WAV::File f(wav.c_str());
        f.ID3v2Tag()->setTitle("Wave");
        // The entry carries a time, so it must come back as a line and not as plain text.
        AddSylt(f.ID3v2Tag(), SyltFrame::AbsoluteMilliseconds, {{100, "wav line"}});
        ASSERT_TRUE(f.save());
    }
    Lyrics l;
    ASSERT_TRUE(TagReader::Read(wav, l));
    EXPECT_EQ(l.title, "Wave");
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].text, "wav line");

    const std::string flac = dir.Path("song.flac");
    // The FLAC is encoded from the tagged WAV but is given its own fields below, and l is reused,
    // so "Flac" must replace "Wave".
    const std::string cmd = "flac --silent -o '" + flac + "' '" + wav + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    {
        TagLib::FLAC::File f(flac.c_str());
        TagLib::PropertyMap props;
        props.insert("TITLE", TagLib::String("Flac"));
        props.insert("LYRICS", TagLib::String("Words\nwithout times"));
        f.setProperties(props);
        ASSERT_TRUE(f.save());
    }
    ASSERT_TRUE(TagReader::Read(flac, l));
    EXPECT_EQ(l.title, "Flac");
    EXPECT_EQ(l.plainText, "Words\nwithout times");
}

// A tag may bring as much as a lyrics file, no more: the window would lay out the rest.
TEST(TagReader, LyricsTagsAreCappedLikeAFile) {
    TempDir dir;
    const std::string wav = MakeWav(dir, "song.wav");
    const std::string flac = dir.Path("song.flac");
    const std::string cmd = "flac --silent -o '" + flac + "' '" + wav + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // A text of exactly the cap is kept whole; one byte more and the text is dropped altogether,
    // not shortened, while the read itself still succeeds. The second round overwrites the LYRICS
    // field in the same file.
    for (const std::size_t size :
         {std::size_t(LrcReader::kMaxFileBytes), std::size_t(LrcReader::kMaxFileBytes + 1)}) {
        {
            TagLib::FLAC::File f(flac.c_str());
            TagLib::PropertyMap props;
            props.insert("LYRICS", TagLib::String(std::string(size, 'a')));
            f.setProperties(props);
            ASSERT_TRUE(f.save());
        }
        Lyrics l;
        ASSERT_TRUE(TagReader::Read(flac, l));
        EXPECT_EQ(l.plainText.size(), size <= LrcReader::kMaxFileBytes ? size : 0u) << size;
    }
    // SYLT entries count together.
    const std::string mp3 = MakeMp3(dir, "song.mp3");
    {
        TagLib::MPEG::File f(mp3.c_str());
        // Either entry alone stays under the cap, but the two together pass it: for a cap of 1000
        // they would be 501 + 501 = 1002.
        const std::string half(LrcReader::kMaxFileBytes / 2 + 1, 'b');
        AddSylt(f.ID3v2Tag(true), SyltFrame::AbsoluteMilliseconds,
                {{100, half.c_str()}, {200, half.c_str()}});
        ASSERT_TRUE(f.save());
    }
    Lyrics l;
    ASSERT_TRUE(TagReader::Read(mp3, l));
    // Both entries are gone, including the first, which would have fitted by itself.
    EXPECT_TRUE(l.lines.empty());
}

TEST(TagReader, NoTagsAndNoAudioFile) {
    TempDir dir;
    Lyrics l;
    // A readable song without tags is a success with nothing in it. The title stays empty here,
    // since taking it from the file name is left to LyricsFinder::Load.
    ASSERT_TRUE(TagReader::Read(MakeWav(dir, "bare.wav"), l));
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_TRUE(l.title.empty());
    WriteFile(dir.Path("junk.mp3"), Bytes(300, 0x55));
    // Whether the reader opens this junk is left free: it may refuse the file or accept it, as
    // long as no lyrics come out.
    EXPECT_FALSE(TagReader::Read(dir.Path("junk.mp3"), l) && !l.IsEmpty());
    EXPECT_FALSE(TagReader::Read(dir.Path("missing.mp3"), l));
}

// Writes the bytes as they are, with no line end added; an empty text makes an empty file.
void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

TEST(LyricsFinder, LrcBesideTheSongInAnyCase) {
    TempDir dir;
    const std::string song = dir.Path("Song.mp3");
    WriteText(song, "");
    EXPECT_EQ(LyricsFinder::FindLrcFile(song), "");
    WriteText(dir.Path("Song.LrC"), "");
    // A longer name that begins with the song's must not match.
    WriteText(dir.Path("Songs.lrc"), "");
    WriteText(dir.Path("song.lrc"), ""); // another name: case matters outside the extension
    EXPECT_EQ(LyricsFinder::FindLrcFile(song), dir.Path("Song.LrC"));
    // With both spellings present, the lower-case extension is preferred over .LrC.
    WriteText(dir.Path("Song.lrc"), "");
    EXPECT_EQ(LyricsFinder::FindLrcFile(song), dir.Path("Song.lrc"));
    // A directory with a fitting name is not a lyrics file. Other.wav itself is not created.
    std::filesystem::create_directory(dir.Path("Other.lrc"));
    EXPECT_EQ(LyricsFinder::FindLrcFile(dir.Path("Other.wav")), "");
}

TEST(LyricsFinder, LrcWinsOverTagsWhichNameTheSong) {
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, "My Song.mp3");
    {
        TagLib::MPEG::File f(mp3.c_str());
        // This call creates the tag, so the next one can fetch it without asking for creation.
        f.ID3v2Tag(true)->setArtist("Tag Artist");
        AddUslt(f.ID3v2Tag(), "plain words");
        ASSERT_TRUE(f.save());
    }
    Lyrics l = LyricsFinder::Load(mp3);
    EXPECT_EQ(l.GetKind(), Lyrics::Kind::Plain);
    EXPECT_EQ(l.title, "My Song"); // the file name where the tags give none
    EXPECT_EQ(l.artist, "Tag Artist");

    WriteText(dir.Path("My Song.lrc"), "[ti:Lrc Title]\n[ar:Lrc Artist]\n[00:01.00]timed");
    l = LyricsFinder::Load(mp3);
    // The artist stays the tag's although the LRC file names another, while the title comes from
    // the LRC file because the tags have none; it also goes before the file name. The length is
    // taken from the result, as it depends on the encoder, but a negative one would still fail
    // because Dump leaves it out. No plain= part follows, so the tag's words gave way to the timed
    // lines.
    EXPECT_EQ(Dump(l),
              "ti=Lrc Title|ar=Tag Artist|len=" + std::to_string(l.lengthMs) + "|1000 timed|");

    // A garbage LRC file leaves the tags' lyrics; a song without either has none.
    WriteText(dir.Path("My Song.lrc"), Garbage());
    // The garbage has replaced the good LRC file under the same name. It yields no lines, so the
    // finder has to go on to the tags and not stop at the file it found.
    EXPECT_EQ(LyricsFinder::Load(mp3).plainText, "plain words");
    const std::string bare = MakeWav(dir, "bare.wav");
    WriteText(dir.Path("bare.lrc"), Garbage());
    // Neither source gives lyrics here, yet the title is still filled from the file name.
    l = LyricsFinder::Load(bare);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.title, "bare");
}

} // namespace
