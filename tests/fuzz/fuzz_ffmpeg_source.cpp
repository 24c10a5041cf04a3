// Opens arbitrary bytes as an FFmpeg source under each extension it is given (FFmpeg's
// probe weighs the name), reads it to its end, seeks and rewinds.
#include "FfmpegSource.h"

#include <cstdint>
#include <cstdio>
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

    FfmpegSource source;
    if (source.Open(in,
                    size & 1 ? FfmpegSource::Geometry::Export : FfmpegSource::Geometry::Playback)) {
        std::vector<std::uint8_t> block(source.BlockSize());
        for (int i = 0; i < kMostBlocks && !source.ReadBlock(block.data()).last; ++i) {
        }
        const std::int64_t length = source.Length();
        source.Seek(length > 0 ? std::int64_t(size * 7919) % length : std::int64_t(size));
        source.ReadBlock(block.data());
        source.Rewind();
        source.ReadBlock(block.data());
    }
    std::remove(in.c_str());
    return 0;
}
