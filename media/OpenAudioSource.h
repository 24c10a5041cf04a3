#pragma once
// Opening a song by its name: the kind is told by the file name's whole extension, in
// any case. "mp3" and "wav" have their own readers; the formats that FFmpeg decodes
// (FLAC, Ogg, Opus, AAC in MP4 or ADTS, WMA) go to it, and so do WAV files whose
// samples are not 8- or 16-bit PCM in one or two channels, and RF64 files. A name
// that is no regular file (a directory, a device, a FIFO) is refused before anything
// is read from it, whatever its extension.
#include "media/AudioSource.h"
#include "media/Result.h"

#include <functional>
#include <memory>
#include <string>

enum class SourceKind { Wav, Mp3, Decoded, Zip, Unsupported };
SourceKind SourceKindOf(const std::string& path);

// The extensions that the file dialog and the exporter offer, lower case, no dot.
extern const char* const kDecodedExtensions[8];

// What the source is read for: a WAV source's blocks are smaller while playing.
enum class SourceUse { Playback, Export };

// Opens path as the source its name says. On failure source is left empty and the
// result says why (UnsupportedFormat for any other name). cancelled, when given, is
// asked during searches that can take long (an MP3 file's first frame) and, by a
// decoded source, all the while it reads: true ends the open with Interrupted and a
// later read as a failed one.
Result OpenAudioSource(const std::string& path, SourceUse use, std::unique_ptr<AudioSource>& source,
                       const std::function<bool()>& cancelled = {});
// The same for a file of the given kind, whatever its name says.
Result OpenAudioSourceOfKind(const std::string& path, SourceKind kind, SourceUse use,
                             std::unique_ptr<AudioSource>& source,
                             const std::function<bool()>& cancelled = {});

// True when path is a WAV file that FFmpeg decodes: samples coded as other than 8- or
// 16-bit PCM (24/32-bit PCM, float, A-law, mu-law, ADPCM, EXTENSIBLE with those), more
// than two channels, or an RF64 file; false for mono and stereo 8/16-bit PCM and for
// anything the WAV reader itself refuses.
bool WavNeedsDecoder(const std::string& path);
