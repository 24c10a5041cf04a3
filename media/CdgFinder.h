#pragma once
// The graphics of an MP3+G song: "Song.cdg" beside "Song.mp3", the extension in any
// case ("Song.CDG", "Song.Cdg"); the name before it must match exactly.
#include <string>

// The path of the graphics file that belongs to the song at songPath, or "" when there
// is none. Only regular files (or links to them) count. Where several spellings of the
// extension exist, ".cdg" wins, then the first in byte order of the names.
// For a zipped song (ZipSong) the graphics are inside: the archive's own path is given
// when it holds them, which CdgDecoder::Open reads them from; nothing is looked for
// beside it.
std::string FindCdgBeside(const std::string& songPath);
