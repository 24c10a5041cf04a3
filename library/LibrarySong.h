#pragma once
// One entry of the song library: a song file (with its graphics and words beside it)
// or one song inside a zip archive.
#include <cstdint>
#include <optional>
#include <string>

struct LibrarySong {
    std::int64_t id = 0; // stable while the file stays where it is
    std::string path;    // the song file, or the zip that holds it
    std::string member;  // the song's name inside the zip; empty for a plain file
    std::string name;    // the file's (the zip's) name without its extension
    std::string artist;
    std::string title;
    std::string album;
    std::string disc; // "SC8125-01", empty when the name gives none
    std::int64_t durationMs = 0;
    bool graphics = false;          // CD+G beside it or in the zip
    bool tagLyrics = false;         // the tags carry words
    bool lrc = false;               // an LRC file beside it or in the zip
    std::optional<double> loudness; // integrated LUFS; empty until measured
    std::optional<double> truePeak; // dBTP, measured with the loudness
    std::optional<int> lastKey;     // the key it was last sung in, semitones
    std::int64_t size = 0;          // of the file (the zip) when it was read
    std::int64_t mtimeNs = 0;

    bool Lyrics() const { return tagLyrics || lrc; }
};

// A file that is not in the library because it could not be read as a song.
struct SkippedFile {
    std::string path;
    std::string reason;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};
