#pragma once
// A song's fields from its tags (TagLib), read from a file or from bytes taken out of
// a zip, and the check that it is a song at all: a file that TagLib cannot read as its
// extension's format, or that has no sound in it, is damaged.
#include <cstdint>
#include <string>
#include <vector>

struct SongTags {
    std::string artist;
    std::string title;
    std::string album;
    std::int64_t durationMs = 0;
    bool lyrics = false; // the tags carry words (USLT, SYLT, a LYRICS field)
};

class SongTagReader {
public:
    // ext is the lower-case extension without the dot, which says the format. False
    // with a reason for a damaged file.
    static bool ReadFile(const std::string& path, const std::string& ext, SongTags& tags,
                         std::string& reason);
    static bool ReadBytes(const std::vector<char>& bytes, const std::string& ext, SongTags& tags,
                          std::string& reason);
    // An MP3 from its first bytes only, fullSize long in all: the length from its
    // VBR header, or from the first frame's bit rate over the whole size. Tags at the
    // end (ID3v1) are not seen.
    static bool ReadMp3Start(const std::vector<char>& start, std::int64_t fullSize, SongTags& tags,
                             std::string& reason);
};
