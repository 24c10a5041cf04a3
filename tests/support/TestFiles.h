#pragma once
// Files for tests: a temporary directory per test, and WAV files built and parsed
// byte by byte, independently of the program's own RIFF code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const;
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

void AppendU16(Bytes& b, std::uint16_t v);
void AppendU32(Bytes& b, std::uint32_t v);
void AppendTag(Bytes& b, const char* fourcc);
std::uint16_t ReadU16(const Bytes& b, std::size_t at);
std::uint32_t ReadU32(const Bytes& b, std::size_t at);

// The 16 bytes of a PCM "fmt " chunk body.
Bytes PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::uint16_t tag = 1);
// "fmt " chunk body of a custom layout.
Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint32_t avgBytes, std::uint16_t blockAlign, std::uint16_t bits);
// A chunk: identifier, size, body and the pad byte of an odd body.
Bytes Chunk(const char* id, const Bytes& body);
// "RIFF" size "WAVE" + the given chunks.
Bytes RiffWave(const std::vector<Bytes>& chunks);
// A canonical 44-byte-header WAV of the given samples.
Bytes Wav16(const std::vector<std::int16_t>& interleaved, std::uint16_t channels = 2,
            std::uint32_t rate = 44100);
Bytes Wav8(const std::vector<std::uint8_t>& interleaved, std::uint16_t channels = 2,
           std::uint32_t rate = 22050);

void WriteFile(const std::string& path, const Bytes& bytes);

// What a shell command writes on its standard output, read to the end; ok when the
// command could be started and exited with status 0.
struct CommandOutput {
    bool ok = false;
    Bytes bytes;
};
CommandOutput ReadCommandOutput(const std::string& command);
Bytes ReadFileBytes(const std::string& path);

// A parsed WAV file: format chunk body and data, found by walking the chunks.
struct ParsedWav {
    bool ok = false;
    std::uint32_t riffSize = 0;
    Bytes fmt;
    Bytes data;
    std::uint32_t dataSize = 0; // the size field
    std::size_t dataOffset = 0;
};
ParsedWav ParseWav(const Bytes& file);

std::vector<std::int16_t> Samples16(const Bytes& data);
Bytes BytesOf(const std::vector<std::int16_t>& samples);
