/*
 * Turns an MP3 file into blocks of PCM and converts between byte positions and sample frames. Open
 * finds the first frame, reads its table and prepares one reusable conversion header, which
 * ReadBlock then runs on successive 500-byte reads. Times come from the table and the frame index
 * together: the index is walked on demand from const methods, and the bit rate serves where the
 * table is not valid. Close returns the shared state to its unopened values, so Open begins with
 * it.
 */
#include "media/Mp3Source.h"

#include "platform/audio/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Failed leaves the switch and takes the general text below, as does a value outside the enum.
const char* StreamOpenText(Mp3StreamError error) {
    switch (error) {
    case Mp3StreamError::None:
        return "";
    case Mp3StreamError::InvalidHandle:
        return "The specified handle is invalid.";
    case Mp3StreamError::NoMemory:
        return "The system is unable to allocate resources";
    case Mp3StreamError::InvalidFlag:
        return "At least one flag is invalid.";
    case Mp3StreamError::InvalidParam:
        return "At least one parameter is invalid.";
    case Mp3StreamError::NotPossible:
        return "The requested operation cannot be performed.";
    case Mp3StreamError::Failed:
        break;
    }
    return "Error ACM Open failed!";
}

} // namespace

Result Mp3Source::Open(const std::string& path, const std::function<bool()>& cancelled) {
    // Besides freeing the old stream, this drops the cached length, which would otherwise answer
    // for the new file.
    Close();
    if (!m_file.Open(path)) {
        if (const char* what = m_file.NotRegular())
            return Result::Fail(ErrorKind::NotRegularFile, NotRegularText(what), path);
        return Result::Fail(ErrorKind::CannotOpen, std::strerror(m_file.LastError()), path);
    }
    // SetUpDecoder returns from many points with the work half done; the Close below is the one
    // cleanup for them all.
    Result result = SetUpDecoder(path, cancelled);
    if (!result)
        Close();
    return result;
}

Result Mp3Source::SetUpDecoder(const std::string& path, const std::function<bool()>& cancelled) {
    if (!m_file.FindFirstFrame(cancelled))
        return Result::Fail(m_file.Cancelled() ? ErrorKind::Interrupted : ErrorKind::NoFrame, {},
                            path);
    std::uint8_t bytes[4];
    if (!m_file.PeekHeader(bytes))
        return Result::Fail(ErrorKind::NoFrame, {}, path);
    const Mp3FrameHeader header = Mp3FrameHeader::Parse(bytes);
    // Must run while the file still stands at the first frame, because ReadToc takes the current
    // position as that frame's start.
    ReadToc();
    if (header.version == Mp3FrameHeader::kVersionReserved)
        return Result::Fail(ErrorKind::Mp3Version, {}, path);
    if (header.layer != Mp3FrameHeader::kLayer3)
        return Result::Fail(ErrorKind::Mp3Layer, {}, path);
    // The reserved sampling index leaves the stream without a rate.
    if (header.SampleRate() == 0)
        return Result::Fail(ErrorKind::Mp3Version, {}, path);

    m_format = Mp3File::FormatOf(header);
    std::uint8_t record[Mp3DecodeStream::kFormatRecordSize] = {};
    // The format tag goes in low byte first: a tag of 1 is stored as 1, 0.
    record[0] = std::uint8_t(WAVE_FORMAT_PCM);
    record[1] = std::uint8_t(WAVE_FORMAT_PCM >> 8);
    const Mp3StreamFormat source{m_format.wfx.channels, m_format.wfx.samplesPerSec,
                                 m_format.wfx.avgBytesPerSec};
    if (!Mp3DecodeStream::SuggestPcm(source, record, sizeof record))
        return Result::Fail(ErrorKind::NoDecoder, {}, path);
    const Mp3StreamError opened = m_stream.Open(source, record);
    if (opened != Mp3StreamError::None)
        return Result::Fail(ErrorKind::DecoderFailed, StreamOpenText(opened), path);
    // The most PCM that one full source block can give. It becomes BlockSize(), so a caller's
    // buffer must hold that many bytes.
    std::uint32_t bound = 0;
    if (!m_stream.SourceToPcmSize(kSourceBlock, &bound))
        return Result::Fail(ErrorKind::DecoderFailed, "Error #0005", path);
    const WaveFormatEx pcm = WaveFormatEx::FromBytes(record);
    m_pcm = AudioFormat{pcm.channels, pcm.samplesPerSec};

    // The nothrow form turns exhausted memory into a NoMemory result. ReadBlock also takes a null
    // m_input as the sign that nothing is open.
    m_input.reset(new (std::nothrow) std::uint8_t[kSourceBlock]);
    if (!m_input)
        return Result::Fail(ErrorKind::NoMemory, {}, path);
    m_pcmBound = bound;
    // Filled once per open; ReadBlock changes only the source length and the destination.
    m_header = Mp3StreamHeader{};
    m_header.src = m_input.get();
    m_header.srcUser = kSourceBlock;
    m_header.dstLength = bound;
    m_header.dstUser = bound;
    return Result::Ok();
}

void Mp3Source::Close() {
    // The stream goes first, while the buffer that m_header.src points to still exists.
    m_stream.Close();
    m_file.Close();
    m_input.reset();
    m_pcmBound = 0;
    m_header = Mp3StreamHeader{};
    m_toc = Mp3Toc();
    m_index = Mp3FrameIndex();
    m_lengthFrames = -1;
}

BlockRead Mp3Source::ReadBlock(std::uint8_t* out) {
    BlockRead block;
    if (!m_input) {
        // With nothing open, an empty block that is both last and drained ends a caller's loop
        // without an error.
        block.last = block.drained = true;
        return block;
    }
    const long n = m_file.Read(m_input.get(), kSourceBlock);
    if (n < 0) {
        // A failed read with no error number still reports EIO, since 0 would read as success.
        block.error = m_file.LastError() ? m_file.LastError() : EIO;
        block.last = block.drained = true;
        return block;
    }
    // The decoder writes straight into the block, which holds the whole bound.
    m_header.srcLength = std::uint32_t(n);
    m_header.dst = out;
    m_stream.Convert(m_header);
    block.bytes = m_header.dstLengthUsed;
    // A short read marks the last block, but only an empty one marks it drained. A 700-byte file
    // gives 500 bytes, then 200 (last), then 0 (last and drained).
    block.last = unsigned(n) < kSourceBlock;
    block.drained = n == 0;
    return block;
}

std::int64_t Mp3Source::Seek(std::int64_t pos) {
    if (pos < 0)
        pos = 0;
    m_file.Seek(pos);
    m_stream.Reset();
    return pos;
}

// With 1152 samples per frame and a delay of 1105, MPEG frame 100 begins at 115200 - 1105 =
// 114095; frame 0 would be negative and is held at 0.
std::int64_t Mp3Source::FramesAt(std::int64_t pos) const {
    if (m_toc.IsValid()) {
        const std::int64_t frame =
            m_index.FrameAt(pos, [this](std::int64_t at, std::uint8_t* buffer, unsigned count) {
                return m_file.ReadAt(at, buffer, count);
            });
        // Past where the frames can be walked, the table or the bit rate.
        if (frame < 0)
            return m_toc.FramesAt(pos);
        return std::max<std::int64_t>(0, frame * m_toc.SamplesPerFrame() - m_toc.Delay());
    }
    const double bytesPerSecond = BytesPerSecond();
    return bytesPerSecond > 0
               ? std::int64_t(double(pos) * m_format.wfx.samplesPerSec / bytesPerSecond)
               : 0;
}

std::int64_t Mp3Source::LengthFrames() const {
    if (m_lengthFrames >= 0)
        return m_lengthFrames;
    if (!m_toc.IsValid()) {
        // A free-format stream: only its bit rate, if any, can say.
        const double bytesPerSecond = BytesPerSecond();
        // This is 0 while the table is not valid, so the count runs from byte 0, as the bit-rate
        // branch of FramesAt does.
        const std::int64_t first = m_toc.AudioStart();
        m_lengthFrames = bytesPerSecond > 0
                             ? std::int64_t(double(Length() - first) * m_format.wfx.samplesPerSec /
                                            bytesPerSecond)
                             : 0;
        return m_lengthFrames;
    }
    std::int64_t frames = 0;
    // TotalFrames() is already in sample frames, so only the walked count below is multiplied by
    // SamplesPerFrame().
    if (m_toc.TotalFrames() > 0) {
        frames = m_toc.TotalFrames();
    } else {
        m_index.WalkAll([this](std::int64_t at, std::uint8_t* buffer, unsigned count) {
            return m_file.ReadAt(at, buffer, count);
        });
        frames = std::int64_t(m_index.Known());
        // Damage stops the walk: what lies after it counts at the walked frames' size.
        const std::int64_t rest = Length() - m_index.WalkedEnd();
        const std::int64_t walked = m_index.WalkedEnd() - m_toc.AudioStart();
        // Up to this many bytes after the last walked frame count as tags, not sound. Beyond it,
        // 2400 frames in 1,000,000 walked bytes and 500,000 left over add 1200 frames.
        constexpr std::int64_t kTrailingTags = 4096;
        if (rest > kTrailingTags && frames > 0 && walked > 0)
            frames += std::int64_t(double(rest) * double(frames) / double(walked));
        frames *= m_toc.SamplesPerFrame();
    }
    m_lengthFrames = std::max<std::int64_t>(0, frames - m_toc.Delay());
    return m_lengthFrames;
}

// The inverse of FramesAt, rounded down to the start of an MPEG frame. Zero or less gives the
// file's first byte, not AudioStart().
std::int64_t Mp3Source::PositionOfFrame(std::int64_t frame) const {
    if (frame <= 0)
        return 0;
    if (!m_toc.IsValid()) {
        const unsigned rate = m_format.wfx.samplesPerSec;
        return rate ? m_toc.AudioStart() + std::int64_t(double(frame) * BytesPerSecond() / rate)
                    : 0;
    }
    // Adding the delay undoes FramesAt's subtraction: (114095 + 1105) / 1152 = 100. A valid table
    // has a nonzero SamplesPerFrame(), so the division holds.
    const std::int64_t n = (frame + m_toc.Delay()) / m_toc.SamplesPerFrame();
    const std::int64_t start =
        m_index.StartOf(n, [this](std::int64_t at, std::uint8_t* buffer, unsigned count) {
            return m_file.ReadAt(at, buffer, count);
        });
    if (start >= 0)
        return start;
    // Past where the frames can be walked: in proportion to the length.
    const std::int64_t length = LengthFrames();
    const std::int64_t first = m_toc.AudioStart();
    if (length <= 0)
        return Length();
    return std::min(
        Length(), first + std::int64_t(double(frame) / double(length) * double(Length() - first)));
}

void Mp3Source::ReadToc() {
    // The first frame's head, read and stepped back over; the file stays where it was.
    const std::int64_t first = m_file.Tell();
    std::uint8_t head[Mp3Toc::kHeadBytes];
    const long n = m_file.Read(head, sizeof head);
    m_file.Seek(first);
    // A failed or empty read passes size 0, which leaves the table not valid and sends the time
    // methods to the bit rate.
    m_toc.Parse(head, n > 0 ? std::size_t(n) : 0, first, m_file.Size());
    // The index needs a whole four-byte header. It is reset after Parse because AudioStart() then
    // already lies past a header frame that holds no sound.
    if (n >= 4) {
        const std::uint8_t header[4] = {head[0], head[1], head[2], head[3]};
        m_index.Reset(m_toc.AudioStart(), header);
    }
}
