#include "media/OpenAudioSource.h"

#include "media/DecoderModule.h"
#include "media/Mp3Source.h"
#include "media/WavSource.h"
#include "media/ZipSong.h"
#include "platform/audio/RegularFile.h"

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

std::uint64_t Le64(const unsigned char* b) {
    return Le32(b) | std::uint64_t(Le32(b + 4)) << 32;
}

constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A RIFF data chunk of this size, or of none, runs to the end of the file (a writer
// that could not go back to fill it in); an RF64 file's is in its "ds64" chunk.
constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFF;

// What the WAV reader or FFmpeg needs to know of a WAV file before it is opened.
struct WavLayout {
    bool decoder = false;          // FFmpeg decodes it (see WavNeedsDecoder)
    std::int64_t announcedEnd = 0; // where the data chunk says the sound ends; 0: unknown
};

// Walks a RIFF or RF64 file's chunks to "fmt " and "data"; a few hundred chunks is
// more than any real file has. Closes fd.
WavLayout InspectWav(int fd) {
    WavLayout layout;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return layout;
    }
    unsigned char head[12];
    if (std::fread(head, 1, 12, f) != 12 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        std::fclose(f);
        return layout;
    }
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    bool format = false;
    std::uint64_t ds64Data = 0;
    unsigned char chunk[8];
    for (int i = 0; (riff || rf64) && i < 256 && std::fread(chunk, 1, 8, f) == 8; ++i) {
        const std::uint32_t size = Le32(chunk + 4);
        std::uint32_t used = 0;
        if (std::memcmp(chunk, "data", 4) == 0) {
            const std::uint64_t bytes = rf64 && size == kSizeUnknown ? ds64Data
                                        : size == kSizeUnknown       ? 0
                                                                     : size;
            const off_t at = ::ftello(f);
            if (bytes > 0 && at > 0 && bytes < std::uint64_t(INT64_MAX / 2))
                layout.announcedEnd = std::int64_t(at) + std::int64_t(bytes);
            // A format after the sound is still the file's format.
            if (format || layout.announcedEnd == 0 ||
                ::fseeko(f, off_t(bytes + (bytes & 1)), SEEK_CUR) != 0)
                break;
            continue;
        }
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0) {
            unsigned char sizes[16];
            used = std::uint32_t(std::fread(sizes, 1, std::min<std::uint32_t>(size, 16), f));
            if (used == 16)
                ds64Data = Le64(sizes + 8);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
            unsigned char fmt[40] = {};
            used = std::uint32_t(std::fread(fmt, 1, std::min<std::uint32_t>(size, 40), f));
            if (used < 16)
                break;
            format = true;
            std::uint16_t tag = Le16(fmt);
            const std::uint16_t channels = Le16(fmt + 2);
            const std::uint16_t bits = Le16(fmt + 14);
            if (tag == kFormatExtensible && used >= 26)
                tag = Le16(fmt + 24); // the sub-format's first two bytes
            // The WAV reader takes 8- and 16-bit PCM in one or two channels; more are
            // mixed down, and RF64's 64-bit sizes read, by FFmpeg.
            layout.decoder =
                rf64 || !(tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16) && channels <= 2);
        }
        const off_t skip = off_t(size) + (size & 1) - off_t(used);
        if (::fseeko(f, skip, SEEK_CUR) != 0)
            break;
    }
    std::fclose(f);
    if (!format)
        layout.decoder = false; // the WAV reader refuses it with its reason
    return layout;
}

Result OpenDecoded(const std::string& path, SourceUse use, std::unique_ptr<AudioSource>& source,
                   const std::function<bool()>& cancelled, std::int64_t announcedEnd = 0) {
    std::string reason;
    const DecoderModuleEntry* module = DecoderModule::Entry(&reason);
    if (module &&
        module->open(path, use == SourceUse::Playback, cancelled, announcedEnd, source, reason))
        return Result::Ok();
    if (cancelled && cancelled())
        return Result::Fail(ErrorKind::Interrupted, {}, path);
    return Result::Fail(ErrorKind::CannotDecode, reason, path);
}

} // namespace

bool WavNeedsDecoder(const std::string& path) {
    // Only a regular file is looked into: a FIFO would hold up the open, a device
    // never end. The WAV reader then refuses the others with their reason.
    const RegularFileOpen opened = OpenRegularFile(path);
    return opened.ok() && InspectWav(opened.fd).decoder;
}

SourceKind SourceKindOf(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (ext == "wav")
        return SourceKind::Wav;
    if (ext == "mp3")
        return SourceKind::Mp3;
    if (ext == "zip")
        return SourceKind::Zip;
    for (const char* known : kDecodedExtensions)
        if (ext == known)
            return SourceKind::Decoded;
    return SourceKind::Unsupported;
}

Result OpenAudioSource(const std::string& path, SourceUse use, std::unique_ptr<AudioSource>& source,
                       const std::function<bool()>& cancelled) {
    return OpenAudioSourceOfKind(path, SourceKindOf(path), use, source, cancelled);
}

Result OpenAudioSourceOfKind(const std::string& path, SourceKind kind, SourceUse use,
                             std::unique_ptr<AudioSource>& source,
                             const std::function<bool()>& cancelled) {
    source.reset();
    if (kind == SourceKind::Unsupported)
        return Result::Fail(ErrorKind::UnsupportedFormat, {}, path);
    // Whatever the name says, only a regular file is read: a FIFO would hold up the
    // open until a writer comes and a device (/dev/zero) never end, in any reader.
    // A file that cannot be opened at all is left to its reader's own reason.
    const RegularFileOpen opened = OpenRegularFile(path);
    if (opened.NotRegular())
        return Result::Fail(ErrorKind::NotRegularFile, NotRegularText(opened.what), path);
    WavLayout wav;
    if (opened.ok()) {
        if (kind == SourceKind::Wav)
            wav = InspectWav(opened.fd);
        else
            ::close(opened.fd);
    }

    switch (kind) {
    case SourceKind::Wav: {
        if (wav.decoder)
            return OpenDecoded(path, use, source, cancelled, wav.announcedEnd);
        auto pcm = std::make_unique<WavSource>();
        Result result = pcm->Open(path, use == SourceUse::Playback ? WavSource::Geometry::Playback
                                                                   : WavSource::Geometry::Export);
        if (result)
            source = std::move(pcm);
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
        return OpenDecoded(path, use, source, cancelled);
    case SourceKind::Zip:
        return OpenZippedSource(path, use, source, cancelled);
    case SourceKind::Unsupported:
        break;
    }
    return Result::Fail(ErrorKind::UnsupportedFormat, {}, path);
}
