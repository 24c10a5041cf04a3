#include "media/TagReader.h"

#include "media/LrcReader.h"
#include "media/ZipSong.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>

#include <algorithm>

namespace {

std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

bool StartsLine(const std::string& s) {
    return !s.empty() && (s[0] == '\n' || s[0] == '\r');
}

std::string StripBreaks(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }),
            s.end());
    return s;
}

// Samples in one MPEG frame, for SYLT times counted in frames.
int SamplesPerFrame(const TagLib::MPEG::Properties* props) {
    if (!props)
        return 0;
    if (props->layer() == 1)
        return 384;
    if (props->layer() == 2 || props->version() == TagLib::MPEG::Header::Version1)
        return 1152;
    return 576;
}

// The timed lyrics of a SYLT frame. Entries that begin with a line break start a
// new line and the others are its syllables; without any such entry each entry is
// a line.
Lyrics FromSylt(const TagLib::ID3v2::SynchronizedLyricsFrame& frame,
                const TagLib::MPEG::Properties* props) {
    using Frame = TagLib::ID3v2::SynchronizedLyricsFrame;
    double msPerUnit = 1.0;
    if (frame.timestampFormat() == Frame::AbsoluteMpegFrames) {
        const int spf = SamplesPerFrame(props);
        if (spf == 0 || !props || props->sampleRate() <= 0)
            return {};
        msPerUnit = 1000.0 * spf / props->sampleRate();
    }
    struct Entry {
        std::int64_t ms;
        std::string text;
    };
    std::vector<Entry> entries;
    std::size_t bytes = 0;
    for (const auto& e : frame.synchedText()) {
        entries.push_back({static_cast<std::int64_t>(e.time * msPerUnit), Utf8(e.text)});
        // No more than a lyrics file may hold, as for the other tags.
        bytes += entries.back().text.size();
        if (bytes > LrcReader::kMaxFileBytes)
            return {};
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.ms < b.ms; });
    const bool syllables = std::any_of(entries.begin() + (entries.empty() ? 0 : 1), entries.end(),
                                       [](const Entry& e) { return StartsLine(e.text); });
    Lyrics lyrics;
    for (const Entry& e : entries) {
        if (!syllables || StartsLine(e.text) || lyrics.lines.empty()) {
            LyricsLine line;
            line.startMs = e.ms;
            lyrics.lines.push_back(std::move(line));
        }
        LyricsLine& line = lyrics.lines.back();
        const std::string text = StripBreaks(e.text);
        if (syllables && !text.empty())
            line.words.push_back({e.ms, text});
        line.text += text;
    }
    for (LyricsLine& line : lyrics.lines) {
        // One syllable is no wipe worth drawing; plain lines have no word times.
        if (line.words.size() < 2)
            line.words.clear();
    }
    if (std::none_of(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const LyricsLine& l) { return !l.text.empty(); }))
        lyrics.lines.clear();
    return lyrics;
}

// Unsynchronised text, or the timed lines of the LRC text it turns out to be. A tag
// may bring no more than a lyrics file may hold: the window lays out what it is given.
void SetUntimed(Lyrics& lyrics, const std::string& text) {
    if (text.size() > LrcReader::kMaxFileBytes)
        return;
    Lyrics lrc = LrcReader::Parse(text);
    if (!lrc.lines.empty())
        lyrics.lines = std::move(lrc.lines);
    else
        lyrics.plainText = text;
}

// SYLT lyrics first (of the frames holding lyrics, the first), then USLT.
bool ReadId3Lyrics(const TagLib::ID3v2::Tag* tag, const TagLib::MPEG::Properties* props,
                   Lyrics& lyrics) {
    if (!tag)
        return false;
    const auto& frames = tag->frameListMap();
    if (const auto it = frames.find("SYLT"); it != frames.end()) {
        for (const TagLib::ID3v2::Frame* f : it->second) {
            const auto* sylt = dynamic_cast<const TagLib::ID3v2::SynchronizedLyricsFrame*>(f);
            // SYLT frames can also hold other timed text, such as chords or events, which must not
            // be shown as lyrics.
            if (!sylt || sylt->type() != TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics)
                continue;
            Lyrics timed = FromSylt(*sylt, props);
            if (!timed.lines.empty()) {
                lyrics.lines = std::move(timed.lines);
                return true;
            }
        }
    }
    if (const auto it = frames.find("USLT"); it != frames.end()) {
        for (const TagLib::ID3v2::Frame* f : it->second) {
            const auto* uslt = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(f);
            if (!uslt)
                continue;
            SetUntimed(lyrics, Utf8(uslt->text()));
            // A frame that leaves the lyrics empty does not end the search.
            if (!lyrics.IsEmpty())
                return true;
        }
    }
    return false;
}

} // namespace

bool TagReader::Read(const std::string& path, Lyrics& tags) {
    tags = Lyrics();
    if (ZipSong::IsZipName(path))
        return ReadZipped(path, tags);
    // Read-only: a song opened for writing, even unwritten, tells every watcher of its
    // folder that it changed (the library follows its folders).
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen())
        return false;
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    return ReadRef(ref, tags);
}

bool TagReader::ReadZipped(const std::string& path, Lyrics& tags) {
    // The song member's own tags, from memory; TagLib tells its type by its content.
    ZipSong zip;
    std::vector<std::uint8_t> bytes;
    if (!zip.Open(path) || !zip.ReadMember(zip.Contents().song, ZipSong::kMaxSongBytes, bytes))
        return false;
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size())));
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    return ReadRef(ref, tags);
}

bool TagReader::ReadRef(TagLib::FileRef& ref, Lyrics& tags) {
    if (ref.isNull())
        return false;
    if (const TagLib::Tag* tag = ref.tag()) {
        tags.title = Utf8(tag->title());
        tags.artist = Utf8(tag->artist());
        tags.album = Utf8(tag->album());
    }
    if (const TagLib::AudioProperties* props = ref.audioProperties()) {
        if (props->lengthInMilliseconds() > 0)
            tags.lengthMs = props->lengthInMilliseconds();
    }
    TagLib::File* file = ref.file();
    bool found = false;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        found =
            mpeg->hasID3v2Tag() && ReadId3Lyrics(mpeg->ID3v2Tag(), mpeg->audioProperties(), tags);
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        found = wav->hasID3v2Tag() && ReadId3Lyrics(wav->ID3v2Tag(), nullptr, tags);
    if (!found) {
        const TagLib::PropertyMap props = file->properties();
        for (const char* key : {"LYRICS", "UNSYNCEDLYRICS"}) {
            const auto it = props.find(key);
            if (it != props.end() && !it->second.isEmpty()) {
                SetUntimed(tags, Utf8(it->second.toString("\n")));
                if (!tags.IsEmpty())
                    break;
            }
        }
    }
    return true;
}
