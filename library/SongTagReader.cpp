/*
 * Reads a song's tags and length through TagLib and refuses data that has no playable sound
 * properties. ReadFile and ReadBytes each wrap their source in a stream and share Read, which lets
 * OpenFormat choose the TagLib class by extension and then checks the result before copying
 * fields. ReadMp3Start goes its own way because it holds just the beginning of the data and may
 * have to work out the length itself. The TagLib file objects do not own their stream, so the
 * stream must outlive them.
 */
#include "library/SongTagReader.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xingheader.h>

#include <memory>

namespace {

constexpr auto kStyle = TagLib::AudioProperties::Average;

// Gives UTF-8 without blanks or line ends around it; a tag of blanks alone becomes empty, like a
// missing one.
std::string Utf8(const TagLib::String& s) {
    std::string text = s.to8Bit(true);
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

bool HasId3Lyrics(TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr)
        return false;
    const auto& frames = tag->frameListMap();
    // contains is asked before each lookup because TagLib leaves the lookup of a missing key
    // undefined.
    return (frames.contains("USLT") && !frames["USLT"].isEmpty()) ||
           (frames.contains("SYLT") && !frames["SYLT"].isEmpty());
}

// The file of ext's format over stream, or null for an extension TagLib does not read.
// Ogg files may hold Vorbis, Opus or FLAC: each is tried in turn.
std::unique_ptr<TagLib::File> OpenFormat(TagLib::IOStream* stream, const std::string& ext,
                                         bool& id3Lyrics) {
    id3Lyrics = false;
    if (ext == "mp3") {
        auto f = std::make_unique<TagLib::MPEG::File>(
            stream, TagLib::ID3v2::FrameFactory::instance(), true, kStyle);
        // Passing false keeps TagLib from creating an empty tag; HasId3Lyrics accepts the null
        // that comes back when there is none.
        id3Lyrics = f->isValid() && HasId3Lyrics(f->ID3v2Tag(false));
        return f;
    }
    if (ext == "wav") {
        auto f = std::make_unique<TagLib::RIFF::WAV::File>(stream, true, kStyle);
        id3Lyrics = f->isValid() && f->hasID3v2Tag() && HasId3Lyrics(f->ID3v2Tag());
        return f;
    }
    if (ext == "flac")
        return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                    true, kStyle);
    if (ext == "m4a" || ext == "mp4")
        return std::make_unique<TagLib::MP4::File>(stream, true, kStyle);
    if (ext == "wma")
        return std::make_unique<TagLib::ASF::File>(stream, true, kStyle);
    if (ext == "opus")
        return std::make_unique<TagLib::Ogg::Opus::File>(stream, true, kStyle);
    if (ext == "ogg" || ext == "oga") {
        std::unique_ptr<TagLib::File> f =
            std::make_unique<TagLib::Ogg::Vorbis::File>(stream, true, kStyle);
        if (!f->isValid()) {
            // The reader that gave up has moved the stream, so the next one needs it back at the
            // start.
            stream->seek(0);
            f = std::make_unique<TagLib::Ogg::Opus::File>(stream, true, kStyle);
        }
        if (!f->isValid()) {
            stream->seek(0);
            f = std::make_unique<TagLib::Ogg::FLAC::File>(stream, true, kStyle);
        }
        // The last try is returned even if it is not valid; Read checks that.
        return f;
    }
    return nullptr;
}

// AAC in ADTS has no container TagLib reads: its first bytes must at least be a frame
// header (or an ID3 tag before one); the length stays unknown.
bool LooksLikeAdts(TagLib::IOStream* stream) {
    stream->seek(0);
    const TagLib::ByteVector head = stream->readBlock(4);
    if (head.size() < 4)
        return false;
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    // The mask 0xF6 checks the rest of the sync bits and that the layer bits are zero, and ignores
    // the version and CRC bits. 0xF1 and 0xF9 both give 0xF0 and pass, while 0xFB, an MP3 header
    // byte, gives 0xF2 and fails.
    return (b0 == 0xFF && (b1 & 0xF6) == 0xF0) || head.startsWith("ID3");
}

bool Read(TagLib::IOStream* stream, const std::string& ext, SongTags& tags, std::string& reason) {
    tags = {};
    if (stream->length() <= 0) {
        reason = "empty file";
        return false;
    }
    // Handled before OpenFormat, which has no reader for it; success leaves every field empty and
    // the duration 0.
    if (ext == "aac") {
        if (LooksLikeAdts(stream))
            return true;
        reason = "not an AAC stream";
        return false;
    }
    bool id3Lyrics = false;
    std::unique_ptr<TagLib::File> file = OpenFormat(stream, ext, id3Lyrics);
    if (file == nullptr) {
        reason = "not a kind of song";
        return false;
    }
    TagLib::AudioProperties* audio = file->isValid() ? file->audioProperties() : nullptr;
    // An opened file is not enough: a zero sample rate, channel count or length also counts as
    // damaged.
    if (audio == nullptr || audio->sampleRate() <= 0 || audio->channels() <= 0 ||
        audio->lengthInMilliseconds() <= 0) {
        reason = "no sound in it (damaged, or not a ." + ext + " file)";
        return false;
    }
    tags.durationMs = audio->lengthInMilliseconds();
    if (TagLib::Tag* tag = file->tag()) {
        tags.artist = Utf8(tag->artist());
        tags.title = Utf8(tag->title());
        tags.album = Utf8(tag->album());
    }
    tags.lyrics = id3Lyrics;
    // For mp3 and wav the ID3v2 frames have already given the answer in OpenFormat; other formats
    // are asked through TagLib's property map.
    if (!tags.lyrics && ext != "mp3" && ext != "wav") {
        const TagLib::PropertyMap props = file->properties();
        tags.lyrics = props.contains("LYRICS") && !props["LYRICS"].isEmpty();
    }
    return true;
}

} // namespace

bool SongTagReader::ReadFile(const std::string& path, const std::string& ext, SongTags& tags,
                             std::string& reason) {
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen()) {
        reason = "cannot be read";
        return false;
    }
    return Read(&stream, ext, tags, reason);
}

bool SongTagReader::ReadBytes(const std::vector<char>& bytes, const std::string& ext,
                              SongTags& tags, std::string& reason) {
    // The bytes are copied into TagLib's own buffer. It counts in unsigned int, so bytes must stay
    // below 4 GiB.
    TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
    TagLib::ByteVectorStream stream(data);
    return Read(&stream, ext, tags, reason);
}

// Works out the length from fullSize when there is no VBR header, since the bytes at hand are just
// a part. With 4,000,000 bytes after the first frame's offset at 128 kbit/s it is 4,000,000 * 8 /
// 128 = 250,000 ms.
bool SongTagReader::ReadMp3Start(const std::vector<char>& start, std::int64_t fullSize,
                                 SongTags& tags, std::string& reason) {
    tags = {};
    TagLib::ByteVector data(start.data(), static_cast<unsigned int>(start.size()));
    TagLib::ByteVectorStream stream(data);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, kStyle);
    const TagLib::MPEG::Properties* audio = file.isValid() ? file.audioProperties() : nullptr;
    // Bytes before the first frame, such as an ID3v2 tag, are not sound and are taken off the
    // size.
    const long first = file.isValid() ? file.firstFrameOffset() : -1;
    if (audio == nullptr || audio->sampleRate() <= 0 || audio->bitrate() <= 0 || first < 0 ||
        first >= fullSize) {
        reason = "no sound in it (damaged, or not a .mp3 file)";
        return false;
    }
    // Bytes * 8 / kbit/s gives milliseconds.
    tags.durationMs = audio->xingHeader() != nullptr ? audio->lengthInMilliseconds()
                                                     : (fullSize - first) * 8 / audio->bitrate();
    // The division rounds down: 10 bytes at 128 kbit/s give 80 / 128 = 0 and are refused.
    if (tags.durationMs <= 0) {
        reason = "no sound in it (damaged, or not a .mp3 file)";
        return false;
    }
    if (TagLib::Tag* tag = file.tag()) {
        tags.artist = Utf8(tag->artist());
        tags.title = Utf8(tag->title());
        tags.album = Utf8(tag->album());
    }
    tags.lyrics = HasId3Lyrics(file.ID3v2Tag(false));
    return true;
}
