#pragma once
// Opening a song by its name: the kind is told by the last three characters of the
// path in any case ("wav", "mp3"), as the player has always done.
#include "AudioSource.h"
#include "Result.h"

#include <memory>
#include <string>

enum class SourceKind { Wav, Mp3, Unsupported };
SourceKind SourceKindOf(const std::string& path);

// What the source is read for: a WAV source's blocks are smaller while playing.
enum class SourceUse { Playback, Export };

// Opens path as the source its name says. On failure source is left empty and the
// result says why (UnsupportedFormat for any other name).
Result OpenAudioSource(const std::string& path, SourceUse use,
                       std::unique_ptr<AudioSource>& source);
