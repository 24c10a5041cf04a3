#pragma once
// Song files for the library tests, made from the MP3 fixtures: copies under karaoke
// names, ID3 tags written with TagLib, zips written with libzip, damaged files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The bytes of a small real MP3 (the tag-less fixture).
const std::vector<char>& Mp3Bytes();
void WriteBytes(const std::string& path, const std::vector<char>& bytes);
void WriteMp3(const std::string& path);
// Writes ID3v2 artist and title, and words (USLT) when lyrics is given.
void TagMp3(const std::string& path, const std::string& artist, const std::string& title,
            const std::string& lyrics = {});
// A zip of the given members, stored as named (names may be hostile).
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::vector<char>>>& members);
std::vector<char> RandomBytes(std::size_t n, unsigned seed);
// The file's modification time, to the nanosecond.
std::int64_t MtimeNs(const std::string& path);
void SetMtimeNs(const std::string& path, std::int64_t ns);
