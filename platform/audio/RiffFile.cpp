/*
 * Reads and writes RIFF chunks through a stdio stream with a large buffer. OpenRead, Create and
 * AttachStream each pass a descriptor to Adopt, which owns it from then on. A reader finds chunks
 * with Descend and leaves them with Ascend; a writer calls CreateChunk, writes the data, then
 * calls Ascend, which goes back to correct the size. Once set, m_writeFailed stays set until the
 * next Create or AttachStream.
 */
#include "platform/audio/RiffFile.h"

#include "platform/audio/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr FOURCC kRiff = MakeFourCC("RIFF");
constexpr FOURCC kList = MakeFourCC("LIST");
// Large enough that the export's 0.1 s blocks (17640 bytes) cost one system call per
// megabyte instead of two per block; a refill is still a fraction of a millisecond.
constexpr std::size_t kStreamBuffer = 1024 * 1024;

} // namespace

bool RiffFile::OpenRead(const std::string& path) {
    Close();
    m_errno = 0;
    m_notRegular = nullptr;
    const RegularFileOpen opened = OpenRegularFile(path);
    if (!opened.ok()) {
        m_errno = opened.error;
        // Here m_errno is 0, and m_notRegular says what the path names instead.
        if (opened.NotRegular())
            m_notRegular = opened.what;
        return false;
    }
    return Adopt(opened.fd, "rb", false);
}

bool RiffFile::Create(const std::string& path, bool mustBeNew) {
    Close();
    m_errno = 0;
    m_writeFailed = false;
    // Lock before truncating, so that a file another writer holds is left intact.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (mustBeNew ? O_EXCL : 0), 0666);
    if (fd < 0) {
        Fail();
        return false;
    }
    // LOCK_NB makes a file locked elsewhere fail at once instead of waiting. The lock lasts until
    // the descriptor is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        Fail();
        ::close(fd);
        return false;
    }
    return Adopt(fd, "w+b", true);
}

// Takes over fd, which is closed even if this fails. Unlike Create it neither locks nor truncates.
bool RiffFile::AttachStream(int fd) {
    Close();
    m_errno = 0;
    m_writeFailed = false;
    return Adopt(fd, "wb", true);
}

bool RiffFile::Adopt(int fd, const char* mode, bool writable) {
    m_file = ::fdopen(fd, mode);
    if (!m_file) {
        // Before the close, which could change errno.
        Fail();
        ::close(fd);
        return false;
    }
    // The buffer has to be set before the first read or write on the stream.
    UseStreamBuffer();
    m_writable = writable;
    return true;
}

// Up to a megabyte may still be in the buffer, so a full disk may first show here; a writer must
// check the result. m_buffer is kept, as fclose still uses it and the next open can have it again.
bool RiffFile::Close() {
    if (!m_file)
        return true;
    bool ok = true;
    if (m_writable && std::fflush(m_file) != 0) {
        Fail();
        m_writeFailed = true;
        ok = false;
    }
    if (std::fclose(m_file) != 0 && m_writable) {
        Fail();
        m_writeFailed = true;
        ok = false;
    }
    m_file = nullptr;
    return ok;
}

void RiffFile::UseStreamBuffer() {
    if (!m_buffer)
        m_buffer.reset(new (std::nothrow) char[kStreamBuffer]);
    // Without the memory the stream keeps the library's own small buffer.
    if (m_buffer)
        std::setvbuf(m_file, m_buffer.get(), _IOFBF, kStreamBuffer);
}

// Call straight after the failing call, before anything else can change errno.
void RiffFile::Fail() {
    m_errno = errno ? errno : EIO;
}

std::string RiffFile::LastErrorText() const {
    return std::strerror(m_errno ? m_errno : EIO);
}

// A short count means the end of the file or an error after some data: failing after 100 of 4096
// bytes gives 100, with m_errno set. Only an error with nothing read gives -1.
long RiffFile::Read(void* buffer, long count) {
    if (!m_file || count < 0)
        return -1;
    std::size_t n = std::fread(buffer, 1, std::size_t(count), m_file);
    if (n < std::size_t(count) && std::ferror(m_file)) {
        Fail();
        std::clearerr(m_file);
        return n ? long(n) : -1;
    }
    return long(n);
}

// A partial write counts as a failure and gives -1. Success means only that the stream took the
// bytes; the disk may still refuse them at a later flush.
long RiffFile::Write(const void* buffer, long count) {
    if (!m_file || !m_writable || count < 0) {
        m_writeFailed = true;
        return -1;
    }
    std::size_t n = std::fwrite(buffer, 1, std::size_t(count), m_file);
    if (n < std::size_t(count)) {
        Fail();
        m_writeFailed = true;
        return -1;
    }
    return long(n);
}

std::int64_t RiffFile::Seek(std::int64_t offset, int origin) {
    if (!m_file)
        return -1;
    if (fseeko(m_file, off_t(offset), origin) != 0) {
        Fail();
        return -1;
    }
    return Tell();
}

std::int64_t RiffFile::Tell() const {
    return m_file ? std::int64_t(ftello(m_file)) : -1;
}

std::int64_t RiffFile::Size() const {
    struct stat st {};
    if (!m_file || fstat(fileno(m_file), &st) != 0)
        return -1;
    // A file being written may hold more than has reached the disk.
    return std::max<std::int64_t>(st.st_size, m_writable ? Tell() : 0);
}

// Assembled byte by byte, so the file's little-endian order holds on any host: 10 00 00 00 in hex
// is 16.
bool RiffFile::ReadU32(std::uint32_t& value) {
    unsigned char b[4];
    if (Read(b, 4) != 4)
        return false;
    value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
            std::uint32_t(b[3]) << 24;
    return true;
}

bool RiffFile::WriteU32(std::uint32_t value) {
    const unsigned char b[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return Write(b, 4) == 4;
}

// On entry ck says what to look for, by ckid or fccType; on success it is overwritten with the
// chunk found. On failure it is unchanged, but the file position may have moved. With none of the
// find flags the next chunk matches, whatever it is.
bool RiffFile::Descend(ChunkInfo& ck, const ChunkInfo* parent, unsigned flags) {
    if (!m_file)
        return false;
    const std::int64_t fileSize = Size();
    std::int64_t limit = fileSize;
    // Bounded by the file's size as well, so a parent claiming more than the file holds does not
    // widen the search.
    if (parent)
        limit = std::min(limit, parent->dataOffset + std::int64_t(parent->cksize));
    const FOURCC wantId = ck.ckid;
    const FOURCC wantType = ck.fccType;

    for (;;) {
        const std::int64_t start = Tell();
        if (start < 0 || start + 8 > limit)
            return false;
        ChunkInfo found;
        if (!ReadU32(found.ckid) || !ReadU32(found.cksize))
            return false;
        found.dataOffset = start + 8;
        const bool isForm = found.ckid == kRiff || found.ckid == kList;
        // The type is the first four bytes of the form's data and counts in cksize. Reading it
        // leaves the position at the first chunk inside, ready for a nested Descend.
        if (isForm && !ReadU32(found.fccType))
            return false;
        bool match = true;
        if (flags & kFindRiff)
            match = found.ckid == kRiff && found.fccType == wantType;
        else if (flags & kFindList)
            match = found.ckid == kList && found.fccType == wantType;
        else if (flags & kFindChunk)
            match = found.ckid == wantId;
        if (match) {
            ck = found;
            return true;
        }
        // Skip the whole chunk and its pad byte; every step moves at least 8 bytes on.
        const std::int64_t next =
            found.dataOffset + std::int64_t(found.cksize) + (found.cksize & 1);
        // A chunk starting at 12 with 5 bytes of data has its data at 20 and the next chunk at 26.
        if (next > limit || Seek(next, SEEK_SET) < 0)
            return false;
    }
}

// A chunk being written ends at the current position, so the writer must stand at the end of its
// data here; one that was read ends where its size says. Inner chunks are ascended before the form
// that holds them.
bool RiffFile::Ascend(ChunkInfo& ck) {
    if (!m_file)
        return false;
    if (ck.flags & kDirty) {
        const std::int64_t end = Tell();
        if (end < ck.dataOffset)
            return false;
        const std::int64_t size = end - ck.dataOffset;
        // The size field has 32 bits.
        if (size > 0xFFFFFFFFll) {
            m_errno = EFBIG;
            m_writeFailed = true;
            return false;
        }
        // The pad byte keeps chunks on even offsets and is not counted in the size. With data from
        // 44 to 49 the size is 5, the pad goes at 49 and the position ends at 50.
        if (size & 1) {
            const unsigned char pad = 0;
            if (Write(&pad, 1) != 1)
                return false;
        }
        if (std::uint32_t(size) != ck.cksize) {
            // The size field is the four bytes just before the data.
            if (Seek(ck.dataOffset - 4, SEEK_SET) < 0 || !WriteU32(std::uint32_t(size)))
                return false;
            ck.cksize = std::uint32_t(size);
        }
        ck.flags &= ~kDirty;
        return Seek(end + (size & 1), SEEK_SET) >= 0;
    }
    return Seek(ck.dataOffset + std::int64_t(ck.cksize) + (ck.cksize & 1), SEEK_SET) >= 0;
}

bool RiffFile::CreateChunk(ChunkInfo& ck, unsigned flags) {
    if (!m_file || !m_writable)
        return false;
    const bool form = flags & (kCreateRiff | kCreateList);
    if (flags & kCreateRiff)
        ck.ckid = kRiff;
    else if (flags & kCreateList)
        ck.ckid = kList;
    const std::int64_t start = Tell();
    // The size written here is whatever the caller put in ck; Ascend replaces it if it turns out
    // different.
    if (start < 0 || !WriteU32(ck.ckid) || !WriteU32(ck.cksize))
        return false;
    ck.dataOffset = start + 8;
    if (form && !WriteU32(ck.fccType))
        return false;
    // Marks the chunk as being written, so that Ascend works out its size instead of skipping by
    // it.
    ck.flags = kDirty;
    return true;
}
