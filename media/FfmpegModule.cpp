// The decoder module's one entry point: FfmpegSource behind the audio source interface.
#include "media/DecoderModule.h"
#include "media/FfmpegSource.h"

namespace {

// Sets source only on success and reason only on refusal, leaving the other untouched.
bool OpenDecoded(const std::string& path, bool playback, const std::function<bool()>& cancelled,
                 std::int64_t announcedEnd, std::unique_ptr<AudioSource>& source,
                 std::string& reason) {
    auto decoded = std::make_unique<FfmpegSource>();
    FfmpegSource::Hints hints;
    // The source keeps asking this during later reads and seeks, so what it captures must outlive
    // the source.
    hints.cancelled = cancelled;
    hints.announcedEnd = announcedEnd;
    if (!decoded->Open(path,
                       playback ? FfmpegSource::Geometry::Playback : FfmpegSource::Geometry::Export,
                       std::move(hints))) {
        reason = decoded->Reason();
        return false;
    }
    source = std::move(decoded);
    return true;
}

// The loader rejects any version but its own.
constexpr DecoderModuleEntry kEntry{DecoderModuleEntry::kVersion, OpenDecoded};

} // namespace

// C linkage keeps the name unmangled, as dlsym looks it up.
extern "C" __attribute__((visibility("default"))) const DecoderModuleEntry*
karaphon_decoder_module() {
    return &kEntry;
}
