#pragma once
// RIFF file I/O: open, create, descend into and ascend out of chunks, read, write,
// seek and close. Chunks are word-aligned (an odd-sized chunk is followed by a pad
// byte). All sizes and identifiers are little-endian on disk.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using FOURCC = std::uint32_t;

constexpr FOURCC MakeFourCC(const char (&s)[5]) {
    return FOURCC(std::uint8_t(s[0])) | FOURCC(std::uint8_t(s[1])) << 8 |
           FOURCC(std::uint8_t(s[2])) << 16 | FOURCC(std::uint8_t(s[3])) << 24;
}

// What Descend fills in and Ascend and CreateChunk work from.
struct ChunkInfo {
    FOURCC ckid = 0;             // chunk identifier
    std::uint32_t cksize = 0;    // size of the chunk's data
    FOURCC fccType = 0;          // form or list type of "RIFF" and "LIST" chunks
    std::int64_t dataOffset = 0; // file offset of the chunk's data (for RIFF: of fccType)
    std::uint32_t flags = 0;     // kDirty for a chunk created for writing
};

class RiffFile {
public:
    // Descend flags.
    static constexpr unsigned kFindChunk = 0x0010;
    static constexpr unsigned kFindRiff = 0x0020;
    static constexpr unsigned kFindList = 0x0040;
    // CreateChunk flags.
    static constexpr unsigned kCreateRiff = 0x0020;
    static constexpr unsigned kCreateList = 0x0040;
    // ChunkInfo::flags
    static constexpr std::uint32_t kDirty = 0x0001;

    RiffFile() = default;
    ~RiffFile() { Close(); }
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Opens a regular file for reading; a directory, device or FIFO is refused
    // (NotRegular() says what it is) without being read.
    bool OpenRead(const std::string& path);
    const char* NotRegular() const { return m_notRegular; }
    // Creates the file, truncating one that exists, for reading and writing. While it
    // is open no other process may take its exclusive lock. mustBeNew: fails (EEXIST)
    // when the name is taken, for names chosen to be private to one writer.
    bool Create(const std::string& path, bool mustBeNew = false);
    // Takes fd, open for writing on something that takes bytes in order (a FIFO, a
    // device): Write and Close work, seeks and chunk sizes do not.
    bool AttachStream(int fd);
    // Returns false when a buffered write could not be completed.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Bytes read (0 at the end of the file), or -1 on error.
    long Read(void* buffer, long count);
    // Bytes written, or -1 on error. A failed write also sets WriteFailed().
    long Write(const void* buffer, long count);
    // New position from the start of the file, or -1 on error. origin: SEEK_SET,
    // SEEK_CUR or SEEK_END.
    std::int64_t Seek(std::int64_t offset, int origin);
    std::int64_t Tell() const;
    std::int64_t Size() const;

    // Without flags: reads the chunk header at the current position. kFindRiff and
    // kFindList search for a "RIFF"/"LIST" chunk whose form type is ck.fccType,
    // kFindChunk for a chunk whose identifier is ck.ckid; the search starts at the
    // current position and stays inside parent when one is given. On success the file
    // is positioned at the chunk's data (after the form type for RIFF and LIST).
    bool Descend(ChunkInfo& ck, const ChunkInfo* parent, unsigned flags);
    // Leaves the chunk: positions the file after it and its pad byte. A chunk made by
    // CreateChunk first gets its real size written and, when odd, its pad byte.
    bool Ascend(ChunkInfo& ck);
    // Writes a chunk header at the current position (identifier ck.ckid, or
    // "RIFF"/"LIST" with form type ck.fccType) with size ck.cksize.
    bool CreateChunk(ChunkInfo& ck, unsigned flags);

    bool WriteFailed() const { return m_writeFailed; }
    // errno of the last failed operation (0 if none).
    int LastError() const { return m_errno; }
    // Text of LastError().
    std::string LastErrorText() const;

private:
    // Takes fd as the open stream (closing it when that fails).
    bool Adopt(int fd, const char* mode, bool writable);
    void UseStreamBuffer();
    bool ReadU32(std::uint32_t& value);
    bool WriteU32(std::uint32_t value);
    void Fail();

    std::FILE* m_file = nullptr;
    // The stream's buffer, ours so that its size is the one asked for (the C library
    // picks its own size when left to allocate). Kept across reopenings.
    std::unique_ptr<char[]> m_buffer;
    bool m_writable = false;
    bool m_writeFailed = false;
    int m_errno = 0;
    const char* m_notRegular = nullptr;
};
