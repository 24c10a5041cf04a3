#pragma once
// One MP3 export through the engine, as the save command runs it: open the source,
// create the output, filter with the export's settings, write, close.
#include <string>

// Generates the benchmark's input when it is missing: 10 minutes of stereo sound at
// 128 kbit/s, made with sox and lame. Returns its path, empty on failure.
std::string BenchInputMp3(const std::string& dir);

// Exports source into out with the filter on (effect = true) or passing the decoded
// sound through. False when the source or the output cannot be opened or written.
bool ExportMp3File(const std::string& source, const std::string& out, bool effect);
