// Opens arbitrary bytes under each extension that FFmpeg decodes (its probe weighs the
// name) and as a WAV file (which goes to FFmpeg unless it is 8/16-bit PCM), reads the
// source to its end, seeks and rewinds.
#include "media/OpenAudioSource.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kExtensions[] = {"flac", "ogg", "oga", "opus", "m4a", "aac", "mp4", "wma", "wav"};
constexpr int kMostBlocks = 4000;

bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = "/dev/shm/karaphon-fuzz-" + std::to_string(::getpid());
    const char* extension = kExtensions[size ? data[size - 1] % std::size(kExtensions) : 0];
    const std::string in = base + "-in." + extension;
    if (!WriteInput(in, data, size))
        return 0;

    std::unique_ptr<AudioSource> source;
    if (OpenAudioSource(in, size & 1 ? SourceUse::Export : SourceUse::Playback, source)) {
        std::vector<std::uint8_t> block(source->BlockSize());
        for (int i = 0; i < kMostBlocks && !source->ReadBlock(block.data()).last; ++i) {
        }
        const std::int64_t length = source->Length();
        source->Seek(length > 0 ? std::int64_t(size * 7919) % length : std::int64_t(size));
        source->ReadBlock(block.data());
        source->Rewind();
        source->ReadBlock(block.data());
    }
    std::remove(in.c_str());
    return 0;
}
