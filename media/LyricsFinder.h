#pragma once
// Where a song's words come from: an LRC file beside the song with the same name
// (Song.mp3 and Song.lrc, the extension in any case), otherwise the song's tags.
// The tags give the title, artist and length; the LRC file's own tags stand in for
// missing ones, and the file name for a missing title. A zipped song (ZipSong) takes
// its LRC member and the tags of its song member, and the archive's name as its title.
#include "media/Lyrics.h"

#include <string>

class LyricsFinder {
public:
    // The LRC file for songPath ("" when there is none). Song.lrc is preferred when
    // several cases exist.
    static std::string FindLrcFile(const std::string& songPath);
    // Everything known about the song's words; Lyrics::IsEmpty() when it has none.
    // A file of garbage or an unreadable one gives no lyrics, never an error: the
    // song still plays.
    static Lyrics Load(const std::string& songPath);
};
