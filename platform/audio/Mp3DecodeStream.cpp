#include "platform/audio/Mp3DecodeStream.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::uint16_t U16(const std::uint8_t* b) {
    return std::uint16_t(b[0] | b[1] << 8);
}

std::uint32_t U32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void Put16(std::uint8_t* b, std::uint16_t v) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[i] = std::uint8_t(v >> (8 * i));
}

// Older libraries need one call before the first handle; newer ones ignore it.
bool LibraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

bool IsMpeg1Rate(std::uint32_t rate) {
    return rate == 44100 || rate == 48000 || rate == 32000;
}

bool RateSupported(long rate) {
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    return std::find(rates, rates + count, rate) != rates + count;
}

bool Signed16Supported() {
    const int* encodings = nullptr;
    std::size_t count = 0;
    mpg123_encodings(&encodings, &count);
    return std::find(encodings, encodings + count, int(MPG123_ENC_SIGNED_16)) != encodings + count;
}

// The layer bits of a frame header for Layer III.
constexpr unsigned long kLayer3Bits = 1;

// Samples per channel and frame of Layer III, and the most any layer has.
constexpr std::uint32_t kMpeg1FrameSamples = 1152;
constexpr std::uint32_t kLsfFrameSamples = 576;
constexpr std::uint32_t kMaxFrameSamples = 1152;

// The smallest Layer III frame at a rate: the lowest bitrate of the version's table,
// no padding. A free-format stream may use any bitrate, so there it is the header and
// the smallest side information alone. No layer packs more samples into a byte.
std::uint32_t SmallestFrameBytes(std::uint32_t rate, bool freeFormat) {
    const bool mpeg1 = IsMpeg1Rate(rate);
    if (freeFormat)
        return mpeg1 ? 4 + 17 : 4 + 9;
    return mpeg1 ? 144 * 32000 / rate : 72 * 8000 / rate;
}

} // namespace

std::uint32_t Mp3DecodeStream::MaxFormatSize() {
    return kFormatRecordSize;
}

bool Mp3DecodeStream::SuggestPcm(const Mp3StreamFormat& source, std::uint8_t* record,
                                 std::size_t size) {
    if (!record || size < kFormatRecordSize || U16(record) != kFormatPcm)
        return false;
    if (source.channels < 1 || source.channels > 2 || !LibraryReady() ||
        !RateSupported(long(source.samplesPerSec)) || !Signed16Supported())
        return false;
    const std::uint16_t align = std::uint16_t(source.channels * 2);
    Put16(record, kFormatPcm);
    Put16(record + 2, source.channels);
    Put32(record + 4, source.samplesPerSec);
    Put32(record + 8, source.samplesPerSec * align);
    Put16(record + 12, align);
    Put16(record + 14, 16);
    Put16(record + 16, 0);
    return true;
}

Mp3StreamError Mp3DecodeStream::Open(const Mp3StreamFormat& source, const std::uint8_t* pcmRecord) {
    Close();
    if (!LibraryReady())
        return Mp3StreamError::Failed;
    if (!pcmRecord || U16(pcmRecord) != kFormatPcm || U16(pcmRecord + 14) != 16 ||
        U16(pcmRecord + 2) != source.channels || U32(pcmRecord + 4) != source.samplesPerSec)
        return Mp3StreamError::NotPossible;

    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return error == MPG123_OUT_OF_MEM ? Mp3StreamError::NoMemory
                                          : Mp3StreamError::InvalidHandle;
    m_handle = handle;
    m_source = source;
    m_channels = source.channels;
    m_samplesPerSec = source.samplesPerSec;

    // Quiet: damaged or seeked-into streams must not print. Tags are skipped, not
    // stored (cover art can be large). No resampling: every frame of the stream comes
    // out at the rate the bound of SourceToPcmSize is computed for. Resync without a
    // byte limit: after a seek the next frame may be more than a frame away.
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0) != MPG123_OK ||
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0) != MPG123_OK) {
        Close();
        return Mp3StreamError::InvalidFlag;
    }
    if (mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK) {
        Close();
        return Mp3StreamError::InvalidParam;
    }
    if (!AllowRates()) {
        Close();
        return Mp3StreamError::NotPossible;
    }
    if (!StartFeed()) {
        Close();
        return Mp3StreamError::Failed;
    }
    return Mp3StreamError::None;
}

// 16-bit PCM with the stream's channel count (the decoder mixes or doubles frames of
// the other count), at every rate: the library reports a frame at a foreign rate as
// a new format instead of failing on it with a message of its own, and Convert drops
// its samples. Only the stream's own rate is ever delivered.
bool Mp3DecodeStream::AllowRates() {
    if (mpg123_format_none(m_handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    const int channels = m_channels == 1 ? MPG123_MONO : MPG123_STEREO;
    for (std::size_t i = 0; i < count; ++i)
        if (mpg123_format(m_handle, rates[i], channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
    return true;
}

bool Mp3DecodeStream::StartFeed() {
    m_foreign = false;
    m_pending = nullptr;
    m_pendingBytes = 0;
    return mpg123_open_feed(m_handle) == MPG123_OK;
}

bool Mp3DecodeStream::SourceToPcmSize(std::uint32_t sourceBytes, std::uint32_t* pcmBytes) const {
    if (!m_handle || !pcmBytes)
        return false;
    // Frames wholly inside the new bytes pack at most frameSamples / smallest samples
    // per byte; on top come at most two frames begun in earlier conversions: the
    // partial frame the stream kept, and the frame held back at the start of a stream
    // until the next header confirms it.
    const std::uint32_t frameSamples =
        IsMpeg1Rate(m_samplesPerSec) ? kMpeg1FrameSamples : kLsfFrameSamples;
    const std::uint32_t smallest =
        SmallestFrameBytes(m_samplesPerSec, m_source.avgBytesPerSec == 0);
    const std::uint64_t samples =
        (std::uint64_t(sourceBytes) * frameSamples + smallest - 1) / smallest +
        2 * kMaxFrameSamples;
    const std::uint64_t bytes = samples * m_channels * 2;
    if (bytes > UINT32_MAX)
        return false;
    *pcmBytes = std::uint32_t(bytes);
    return true;
}

bool Mp3DecodeStream::OutputMatches() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    return mpg123_getformat(m_handle, &rate, &channels, &encoding) == MPG123_OK &&
           rate == long(m_samplesPerSec) && channels == m_channels &&
           encoding == MPG123_ENC_SIGNED_16;
}

std::size_t Mp3DecodeStream::TakePending(std::uint8_t* dst, std::size_t room) {
    const std::size_t n = std::min(room, m_pendingBytes);
    if (n > 0)
        std::memcpy(dst, m_pending, n);
    m_pending += n;
    m_pendingBytes -= n;
    return n;
}

// Frame by frame, so that a frame is looked at before it is decoded: only Layer III
// frames at the stream's rate are. Layer I and II frames in a Layer III stream (a
// damaged file, or a false sync after a seek) are passed over, as a Layer III decoder
// would; decoding them could only add sound from another kind of stream, and the
// library's Layer II decoder prints on stderr about some damaged frames whatever its
// quiet flag says.
void Mp3DecodeStream::Convert(Mp3StreamHeader& header) {
    header.srcLengthUsed = header.srcLength;
    header.dstLengthUsed = 0;
    if (!m_handle)
        return;
    if (header.srcLength > 0 && mpg123_feed(m_handle, header.src, header.srcLength) != MPG123_OK) {
        Reset();
        return;
    }
    const std::size_t frameBytes = std::size_t(m_channels) * 2;
    const std::size_t room = header.dstLength / frameBytes * frameBytes;
    std::size_t got = TakePending(header.dst, room);
    while (got < room) {
        const int result = mpg123_framebyframe_next(m_handle);
        if (result == MPG123_NEW_FORMAT) {
            m_foreign = !OutputMatches();
        } else if (result == MPG123_NEED_MORE || result == MPG123_DONE) {
            break;
        } else if (result != MPG123_OK) {
            // The stream cannot go on: what was decoded stays, and the next bytes
            // start afresh.
            Reset();
            break;
        }
        unsigned long head = 0;
        if (m_foreign || mpg123_framedata(m_handle, &head, nullptr, nullptr) != MPG123_OK ||
            ((head >> 17) & 3) != kLayer3Bits)
            continue; // nothing to decode (a tag frame, say), or not ours to decode
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        if (mpg123_framebyframe_decode(m_handle, nullptr, &audio, &bytes) != MPG123_OK) {
            Reset();
            break;
        }
        m_pending = audio;
        m_pendingBytes = audio ? bytes / frameBytes * frameBytes : 0;
        got += TakePending(header.dst + got, room - got);
    }
    header.dstLengthUsed = std::uint32_t(got);
}

void Mp3DecodeStream::Reset() {
    if (m_handle && !StartFeed())
        Close();
}

void Mp3DecodeStream::Close() {
    m_pending = nullptr;
    m_pendingBytes = 0;
    if (m_handle) {
        mpg123_delete(m_handle);
        m_handle = nullptr;
    }
}
