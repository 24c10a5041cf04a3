/*
 * Chooses a reader from the file name and returns it already opened. The name alone decides the
 * kind, except that a WAV file is also looked into, because its samples may need the decoder
 * module instead of the WAV reader. The WAV and MP3 readers are opened in a local pointer and
 * handed to the caller only on success.
 */
#include "OpenAudioSource.h"

#include "DecoderModule.h"
#include "Mp3Source.h"
#include "RegularFile.h"
#include "WavSource.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

const char* const kDecodedExtensions[8] = {"flac", "ogg", "oga", "opus",
                                           "m4a",  "aac", "mp4", "wma"};

namespace {

// The file name's extension, lower case, without the dot; empty when it has none.
std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: in "/a.b/song" the dot is at 2 and the name starts
    // at 5. A file named just ".mp3" does count as having one.
    if (dot == std::string::npos || dot < name)
        return {};
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold in non-ASCII names;
    // hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The top byte is widened to unsigned before its shift, as 0x80 << 24 would not fit an int.
std::uint32_t Le32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}
std::uint16_t Le16(const unsigned char* b) {
    return std::uint16_t(b[0] | b[1] << 8);
}

constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Both calls are given reason, so the result can carry the text of whichever one failed.
Result OpenDecoded(const std::string& path, SourceUse use, std::unique_ptr<AudioSource>& source) {
    std::string reason;
    const DecoderModuleEntry* module = DecoderModule::Entry(&reason);
    if (!module || !module->open(path, use == SourceUse::Playback, source, reason))
        return Result::Fail(ErrorKind::CannotDecode, reason, path);
    return Result::Ok();
}

} // namespace

bool WavNeedsDecoder(const std::string& path) {
    // Only a regular file is looked into: a FIFO would hold up the open, a device
    // never end. The WAV reader then refuses the others with their reason.
    const RegularFileOpen opened = OpenRegularFile(path);
    if (!opened.ok())
        return false;
    // From here f owns the descriptor and fclose closes both; only a failed fdopen leaves it to be
    // closed by hand.
    std::FILE* f = ::fdopen(opened.fd, "rb");
    if (!f) {
        ::close(opened.fd);
        return false;
    }
    unsigned char head[12];
    bool decoder = false;
    if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        // Walks the chunks to "fmt "; a few hundred is more than any real file has.
        unsigned char chunk[8];
        for (int i = 0; i < 256 && std::fread(chunk, 1, 8, f) == 8; ++i) {
            const std::uint32_t size = Le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) != 0) {
                // Chunks are padded to an even length, so a chunk of 5 bytes is stepped over as 6.
                // Seeking past the end can succeed; the next short read then ends the walk.
                if (std::fseek(f, long(size) + (size & 1), SEEK_CUR) != 0)
                    break;
                continue;
            }
            unsigned char fmt[40] = {};
            const std::size_t got = std::fread(fmt, 1, std::min<std::uint32_t>(size, 40), f);
            if (got < 16)
                break;
            std::uint16_t tag = Le16(fmt);
            const std::uint16_t bits = Le16(fmt + 14);
            // An extensible header with sub-format 1 and 16 bits becomes plain PCM and stays with
            // the WAV reader; with 24 bits it goes to the decoder. One too short to hold the
            // sub-format keeps its tag and goes to the decoder as well.
            if (tag == kFormatExtensible && got >= 26)
                tag = Le16(fmt + 24); // the sub-format's first two bytes
            decoder = !(tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16));
            break;
        }
    }
    std::fclose(f);
    return decoder;
}

SourceKind SourceKindOf(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (ext == "wav")
        return SourceKind::Wav;
    if (ext == "mp3")
        return SourceKind::Mp3;
    for (const char* known : kDecodedExtensions)
        if (ext == known)
            return SourceKind::Decoded;
    return SourceKind::Unsupported;
}

Result OpenAudioSource(const std::string& path, SourceUse use, std::unique_ptr<AudioSource>& source,
                       const std::function<bool()>& cancelled) {
    // The caller's earlier source is released before anything is opened, even if this open then
    // fails.
    source.reset();
    switch (SourceKindOf(path)) {
    case SourceKind::Wav: {
        if (WavNeedsDecoder(path))
            return OpenDecoded(path, use, source);
        auto wav = std::make_unique<WavSource>();
        Result result = wav->Open(path, use == SourceUse::Playback ? WavSource::Geometry::Playback
                                                                   : WavSource::Geometry::Export);
        if (result)
            source = std::move(wav);
        return result;
    }
    case SourceKind::Mp3: {
        auto mp3 = std::make_unique<Mp3Source>();
        Result result = mp3->Open(path, cancelled);
        if (result)
            source = std::move(mp3);
        return result;
    }
    case SourceKind::Decoded:
        return OpenDecoded(path, use, source);
    case SourceKind::Unsupported:
        break;
    }
    return Result::Fail(ErrorKind::UnsupportedFormat, {}, path);
}
