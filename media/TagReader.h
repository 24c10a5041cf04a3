#pragma once
// What a song's tags say about it, read with TagLib: title, artist, length, and the
// lyrics they carry (ID3v2 SYLT with times and USLT without in MP3 and WAV files,
// the lyrics field of the other formats). Lyrics stored without times that are in
// fact LRC text are read as timed lyrics.
#include "media/Lyrics.h"

#include <string>

namespace TagLib {
class FileRef;
}

class TagReader {
public:
    // Fills what the tags give: title, artist, album, lengthMs and the lyrics. False
    // when the file cannot be read as a tagged audio file (tags then stays empty).
    // A zipped song's (ZipSong) are those of its song member.
    static bool Read(const std::string& path, Lyrics& tags);

private:
    static bool ReadZipped(const std::string& path, Lyrics& tags);
    static bool ReadRef(TagLib::FileRef& ref, Lyrics& tags);
};
