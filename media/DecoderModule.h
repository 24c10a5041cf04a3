#pragma once
// FFmpeg's libraries, and the hundred libraries they bring, are loaded only when a song
// needs them: the decoding source lives in a module of its own (karaphon-ffmpeg.so),
// opened on the first FLAC, Ogg, Opus, AAC, WMA or coded WAV song. Loading it costs
// tens of milliseconds that an MP3 or PCM WAV song, and every start, would otherwise
// pay.
#include "media/AudioSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the module gives the program, by the one symbol it exports.
struct DecoderModuleEntry {
    static constexpr int kVersion = 2;
    int version;
    // Opens path for playback (small blocks) or export; on refusal returns false with
    // the decoder's reason. cancelled (may be empty) is asked while the file is read;
    // announcedEnd is where a WAV header says the sound ends (0: not known).
    bool (*open)(const std::string& path, bool playback, const std::function<bool()>& cancelled,
                 std::int64_t announcedEnd, std::unique_ptr<AudioSource>& source,
                 std::string& reason);
};

// The exported symbol's name; its function returns the module's entry.
inline constexpr const char* kDecoderModuleSymbol = "karaphon_decoder_module";
inline constexpr const char* kDecoderModuleFile = "karaphon-ffmpeg.so";

class DecoderModule {
public:
    // The module's entry, loaded on first use from beside the program or from the
    // installed library folder; null (with why) when it cannot be had. Thread-safe.
    static const DecoderModuleEntry* Entry(std::string* why = nullptr);
};
