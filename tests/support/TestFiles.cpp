/*
 * Builds WAV files from small byte-appending helpers, writes and reads files in a temporary
 * directory, and takes WAV files apart again. Chunk wraps a body, RiffWave joins chunks under one
 * header, and Wav16 and Wav8 combine the two. ParseWav goes the other way and gives the bytes that
 * Samples16 turns into samples. Numbers are put together by shifts, so the little-endian layout
 * does not depend on the machine.
 */
#include "tests/support/TestFiles.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

TempDir::TempDir() {
    // The process id separates test programs running at once, the counter the directories within
    // one process.
    static std::atomic<int> counter{0};
    m_dir = std::filesystem::temp_directory_path() /
            ("karaphon-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A directory left by an earlier process with the same id would otherwise lend its files to
    // this test.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code reports failure without throwing, which in a destructor
    // would end the process.
    std::filesystem::remove_all(m_dir, ec);
}

std::string TempDir::Path(const std::string& name) const {
    return (m_dir / name).string();
}

void AppendU16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void AppendU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

void AppendTag(Bytes& b, const char* fourcc) {
    // Takes exactly four characters, so a shorter identifier needs its trailing space, as in "fmt
    // ".
    b.insert(b.end(), fourcc, fourcc + 4);
}

std::uint16_t ReadU16(const Bytes& b, std::size_t at) {
    // at() throws on an offset past the end, so a truncated file fails the test instead of reading
    // stray memory.
    return std::uint16_t(b.at(at) | b.at(at + 1) << 8);
}

std::uint32_t ReadU32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 |
           std::uint32_t(b.at(at + 2)) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}

Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint32_t avgBytes, std::uint16_t blockAlign, std::uint16_t bits) {
    Bytes b;
    AppendU16(b, tag);
    AppendU16(b, channels);
    AppendU32(b, rate);
    AppendU32(b, avgBytes);
    AppendU16(b, blockAlign);
    AppendU16(b, bits);
    return b;
}

Bytes PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag) {
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate becomes 176400.
    const std::uint16_t align = std::uint16_t(channels * bits / 8);
    return FormatBody(tag, channels, rate, rate * align, align, bits);
}

Bytes Chunk(const char* id, const Bytes& body) {
    Bytes b;
    AppendTag(b, id);
    // The size field leaves out the pad byte: a 7-byte body is stored as size 7 but takes 8 + 7 +
    // 1 = 16 bytes.
    AppendU32(b, std::uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
    return b;
}

Bytes RiffWave(const std::vector<Bytes>& chunks) {
    Bytes inner;
    AppendTag(inner, "WAVE");
    for (const Bytes& c : chunks)
        inner.insert(inner.end(), c.begin(), c.end());
    Bytes b;
    AppendTag(b, "RIFF");
    // Counts "WAVE" and the chunks but not the 8 bytes before them, hence the file's length less
    // 8.
    AppendU32(b, std::uint32_t(inner.size()));
    b.insert(b.end(), inner.begin(), inner.end());
    return b;
}

Bytes BytesOf(const std::vector<std::int16_t>& samples) {
    Bytes b;
    b.reserve(samples.size() * 2);
    for (std::int16_t s : samples)
        AppendU16(b, std::uint16_t(s));
    return b;
}

std::vector<std::int16_t> Samples16(const Bytes& data) {
    // An odd last byte is dropped by the division.
    std::vector<std::int16_t> s(data.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(ReadU16(data, 2 * i));
    return s;
}

Bytes Wav16(const std::vector<std::int16_t>& interleaved, std::uint16_t channels,
            std::uint32_t rate) {
    return RiffWave(
        {Chunk("fmt ", PcmFormat(channels, rate, 16)), Chunk("data", BytesOf(interleaved))});
}

Bytes Wav8(const std::vector<std::uint8_t>& interleaved, std::uint16_t channels,
           std::uint32_t rate) {
    return RiffWave({Chunk("fmt ", PcmFormat(channels, rate, 8)),
                     Chunk("data", Bytes(interleaved.begin(), interleaved.end()))});
}

CommandOutput ReadCommandOutput(const std::string& command) {
    CommandOutput out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.bytes.insert(out.bytes.end(), buf, buf + n);
    out.ok = pclose(pipe) == 0;
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, which ParseWav then reports as not ok.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ParsedWav ParseWav(const Bytes& file) {
    ParsedWav w;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return w;
    w.riffSize = ReadU32(file, 4);
    std::size_t at = 12;
    bool haveFmt = false, haveData = false;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = ReadU32(file, at + 4);
        const std::size_t body = at + 8;
        // A chunk that claims more than the file holds is cut at its end; dataSize still keeps the
        // claimed size, so a test can compare the two.
        const std::size_t end = std::min(file.size(), body + size);
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            w.fmt.assign(file.begin() + long(body), file.begin() + long(end));
            haveFmt = true;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            w.data.assign(file.begin() + long(body), file.begin() + long(end));
            w.dataSize = size;
            w.dataOffset = body;
            haveData = true;
        }
        // Steps over the pad byte of an odd chunk; without it the next header would be read one
        // byte early.
        at = body + size + (size & 1);
    }
    w.ok = haveFmt && haveData;
    return w;
}
