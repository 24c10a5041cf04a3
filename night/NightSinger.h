#pragma once
// A singer of tonight's rotation and the songs waiting for them, as the night keeps
// them in memory and in the library's database.
#include <cstdint>
#include <string>
#include <vector>

struct NightEntry {
    std::int64_t id = 0;
    std::int64_t songId = 0; // the library's song; 0 for a file outside the library
    std::string path;        // the song file, or the zip that holds it
    std::string title;       // from the library, else the file's name
    std::string artist;
    std::int64_t durationMs = 0; // 0 when not known
    int key = 0;                 // semitones
    int tempo = 100;             // percent
};

struct NightSinger {
    std::int64_t id = 0;
    std::string name;
    std::vector<NightEntry> queue; // in the order they will be sung
};
