#include "OpenAudioSource.h"

#include "Mp3Source.h"
#include "WavSource.h"

#include <algorithm>
#include <cctype>

SourceKind SourceKindOf(const std::string& path) {
    std::string tail = path.size() < 3 ? path : path.substr(path.size() - 3);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (tail == "wav")
        return SourceKind::Wav;
    if (tail == "mp3")
        return SourceKind::Mp3;
    return SourceKind::Unsupported;
}

Result OpenAudioSource(const std::string& path, SourceUse use,
                       std::unique_ptr<AudioSource>& source) {
    source.reset();
    switch (SourceKindOf(path)) {
    case SourceKind::Wav: {
        auto wav = std::make_unique<WavSource>();
        Result result = wav->Open(path, use == SourceUse::Playback ? WavSource::Geometry::Playback
                                                                   : WavSource::Geometry::Export);
        if (result)
            source = std::move(wav);
        return result;
    }
    case SourceKind::Mp3: {
        auto mp3 = std::make_unique<Mp3Source>();
        Result result = mp3->Open(path);
        if (result)
            source = std::move(mp3);
        return result;
    }
    case SourceKind::Unsupported:
        break;
    }
    return Result::Fail(ErrorKind::UnsupportedFormat, {}, path);
}
