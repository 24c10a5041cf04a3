#include "media/FfmpegSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The demuxers of the files this source is given. Keeping to them also keeps out the
// playlist and script formats, which would make FFmpeg open other files or URLs that a
// crafted file names.
constexpr const char* kFormats = "aac,asf,flac,mov,mp3,ogg,wav";

// Sample frames the PCM buffer holds before the first frame asks for more: a FLAC
// frame of the largest common block size.
constexpr int kInitialCapacity = 16384;

// Sample frames decoded before a seek's target for a codec whose frames overlap: more
// than the longest Vorbis or AAC window.
constexpr std::int64_t kOverlapFrames = 8192;

// The rates every source keeps to: outside them only damaged headers, which would give
// blocks of no bytes or overflow the bytes per second.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

// The buffer FFmpeg reads the file through, the size its own file reading uses.
constexpr int kInputBufferSize = 32768;

std::string RateRefusal(int rate) {
    return "The audio stream's rate of " + std::to_string(rate) + " Hz is outside " +
           std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz";
}

std::int64_t SaturateFrames(std::int64_t frames) {
    return std::clamp(frames, -FfmpegSource::kMaxFrames, FfmpegSource::kMaxFrames);
}

std::atomic<FfmpegSource::LogHandler> g_logHandler{nullptr};

// The last error FFmpeg logged on this thread (decoding runs on the caller's thread):
// the only words some demuxers and decoders give for their generic failure.
std::string& LastLoggedError() {
    thread_local std::string text;
    return text;
}

void RouteLog(void* avcl, int level, const char* fmt, va_list args) {
    if (level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, args);
        char text[512];
        int printPrefix = 0; // without the "[codec @ 0x...]" prefix
        av_log_format_line2(avcl, level, fmt, copy, text, sizeof text, &printPrefix);
        va_end(copy);
        std::string& last = LastLoggedError();
        last = text;
        while (!last.empty() && (last.back() == '\n' || last.back() == ' '))
            last.pop_back();
    }
    const FfmpegSource::LogHandler handler = g_logHandler.load(std::memory_order_acquire);
    if (!handler || level > av_log_get_level())
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &printPrefix);
    handler(level, line);
}

void RouteLogOnce() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(RouteLog); });
}

std::string ErrorText(int averror) {
    // -1 is many demuxers' and decoders' "failed" and not a permission problem, though
    // av_strerror reads it as EPERM: what they logged says more.
    if (averror == AVERROR(EPERM)) {
        const std::string& logged = LastLoggedError();
        return logged.empty() ? "The file could not be decoded (FFmpeg gave no reason)" : logged;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

bool IsHighResolution(int format) {
    return av_get_bytes_per_sample(AVSampleFormat(format)) > 2;
}

bool IsFloat(int format) {
    const AVSampleFormat packed = av_get_packed_sample_fmt(AVSampleFormat(format));
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

} // namespace

void FfmpegSource::FreeFormat::operator()(AVFormatContext* p) const {
    avformat_close_input(&p);
}
void FfmpegSource::FreeCodec::operator()(AVCodecContext* p) const {
    avcodec_free_context(&p);
}
void FfmpegSource::FreePacket::operator()(AVPacket* p) const {
    av_packet_free(&p);
}
void FfmpegSource::FreeFrame::operator()(AVFrame* p) const {
    av_frame_free(&p);
}
void FfmpegSource::FreeResampler::operator()(SwrContext* p) const {
    swr_free(&p);
}
void FfmpegSource::FreeInput::operator()(AVIOContext* p) const {
    if (p)
        av_freep(&p->buffer);
    avio_context_free(&p);
}

int FfmpegSource::ReadInput(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FfmpegSource*>(opaque);
    for (;;) {
        if (InterruptInput(opaque))
            return AVERROR_EXIT;
        const ssize_t n = ::read(self->m_fd, buffer, std::size_t(size));
        if (n > 0)
            return int(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

std::int64_t FfmpegSource::SeekInput(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FfmpegSource*>(opaque);
    if (whence & AVSEEK_SIZE)
        return self->m_fileSize;
    const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

// Also asked by FFmpeg between the packets of its own long loops.
int FfmpegSource::InterruptInput(void* opaque) {
    auto* self = static_cast<FfmpegSource*>(opaque);
    if (!self->m_interrupted && self->m_hints.cancelled && self->m_hints.cancelled())
        self->m_interrupted = true;
    return self->m_interrupted ? 1 : 0;
}

// The file is opened here, not by FFmpeg, so that only a regular file is ever read: a
// FIFO would hold up the open until a writer comes, a device (/dev/zero) never end,
// and FFmpeg's probing asks no interrupt of either. Non-blocking until its kind is
// known.
bool FfmpegSource::OpenInput(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0)
        return Refuse(Status::CannotOpen, std::strerror(errno));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return Refuse(Status::CannotOpen, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Refuse(Status::CannotOpen, S_ISDIR(st.st_mode)
                                              ? "It is a directory, not a regular file"
                                              : "It is not a regular file");
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Refuse(Status::CannotOpen, std::strerror(errno));
    m_fileSize = st.st_size;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kInputBufferSize));
    if (buffer)
        m_input.reset(
            avio_alloc_context(buffer, kInputBufferSize, 0, this, ReadInput, nullptr, SeekInput));
    if (!m_input) {
        av_free(buffer);
        return Refuse(Status::CannotOpen, ErrorText(AVERROR(ENOMEM)));
    }
    return true;
}

void FfmpegSource::CloseInput() {
    m_input.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_fileSize = 0;
}

void FfmpegSource::SetLogHandler(LogHandler handler) {
    RouteLogOnce();
    g_logHandler.store(handler, std::memory_order_release);
}

FfmpegSource::FfmpegSource() {
    RouteLogOnce();
}

// The descriptor is the source's own, closed with it.
FfmpegSource::~FfmpegSource() {
    Close();
}

bool FfmpegSource::Refuse(Status status, std::string reason) {
    const bool interrupted = m_interrupted;
    Close(); // clears m_reason, which may be what reason was copied from
    m_status = status;
    // An interrupted open fails in whatever FFmpeg was doing at the time.
    m_reason = interrupted ? "Interrupted" : std::move(reason);
    m_interrupted = interrupted;
    return false;
}

bool FfmpegSource::Fail(int averror) {
    m_status = Status::StreamFailed;
    m_reason = m_interrupted ? "Interrupted" : ErrorText(averror);
    const int code = AVUNERROR(averror);
    m_error = code > 0 && code < 4096 ? code : EIO;
    return false;
}

bool FfmpegSource::Open(const std::string& path, Geometry geometry, Hints hints) {
    Close();
    LastLoggedError().clear();
    m_hints = std::move(hints);
    if (!OpenInput(path))
        return false;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return Refuse(Status::CannotOpen, ErrorText(AVERROR(ENOMEM)));
    format->pb = m_input.get();
    format->interrupt_callback = AVIOInterruptCB{InterruptInput, this};
    // The "file:" prefix keeps a name such as "http:x" or "concat:a|b" a file name.
    int r = avformat_open_input(&format, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        if (r == AVERROR(EINVAL))
            return Refuse(Status::CannotOpen, "Not an audio file format that can be played");
        return Refuse(Status::CannotOpen, ErrorText(r));
    }
    m_format.reset(format);
    m_path = path;
    m_geometry = geometry;

    // The stream parameters FFmpeg finds are needed; failing to find all of them is not
    // a refusal as long as the audio stream decodes below.
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    r = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (r == AVERROR_STREAM_NOT_FOUND)
        return Refuse(Status::NoAudio, "No audio stream in the file");
    if (r < 0 || !decoder) {
        const AVCodecDescriptor* d =
            r >= 0 ? avcodec_descriptor_get(format->streams[r]->codecpar->codec_id) : nullptr;
        return Refuse(Status::CannotDecode,
                      std::string("No decoder for the audio stream") +
                          (d ? std::string(" (") + d->name + ")" : std::string()));
    }
    m_stream = r;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = format->streams[m_stream];

    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec)
        return Refuse(Status::CannotDecode, ErrorText(AVERROR(ENOMEM)));
    if ((r = avcodec_parameters_to_context(m_codec.get(), stream->codecpar)) < 0)
        return Refuse(Status::CannotDecode, ErrorText(r));
    m_codec->pkt_timebase = stream->time_base;
    m_codec->thread_count = 1; // decoding runs on the engine's own thread
    if ((r = avcodec_open2(m_codec.get(), decoder, nullptr)) < 0)
        return Refuse(Status::CannotDecode, ErrorText(r));

    const int channels = m_codec->ch_layout.nb_channels;
    const int rate = m_codec->sample_rate;
    if (channels <= 0 || rate <= 0)
        return Refuse(Status::CannotDecode, "The audio stream states no channels or no rate");
    if (rate < kMinRate || rate > kMaxRate)
        return Refuse(Status::CannotDecode, RateRefusal(rate));
    m_out.formatTag = WAVE_FORMAT_PCM;
    m_out.channels = channels == 1 ? 1 : 2;
    m_out.samplesPerSec = std::uint32_t(rate);
    m_out.bitsPerSample = 16;
    m_out.blockAlign = std::uint16_t(2 * m_out.channels);
    m_out.avgBytesPerSec = m_out.samplesPerSec * m_out.blockAlign;
    const unsigned bytes = geometry == Geometry::Playback ? 1024u : m_out.avgBytesPerSec / 10;
    m_blockSize = std::max(bytes / m_out.blockAlign, 1u) * m_out.blockAlign;

    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    m_pcmCapacity = std::max(kInitialCapacity, m_codec->frame_size);
    m_pcm.reset(new std::int16_t[std::size_t(m_pcmCapacity) * m_out.channels]);
    m_wide.reset(new float[std::size_t(m_pcmCapacity) * m_out.channels]);
    if (!m_packet || !m_frame)
        return Refuse(Status::CannotDecode, ErrorText(AVERROR(ENOMEM)));

    const AVCodecParameters* par = stream->codecpar;
    const int sampleBits = av_get_bits_per_sample(par->codec_id);
    if (std::strcmp(format->iformat->name, "wav") == 0 && sampleBits > 0 && par->block_align > 1)
        m_wholeBlocks = par->block_align;
    if (sampleBits > 0 && par->block_align > 0 && av_get_exact_bits_per_sample(par->codec_id) > 0)
        m_inBytesPerSecond = std::int64_t(par->block_align) * rate;
    else if (par->bit_rate > 0)
        m_inBytesPerSecond = par->bit_rate / 8;

    ResetDither();
    m_anchor = true;
    r = DecodeFrame();
    if (r < 0)
        return Refuse(Status::CannotDecode, m_reason);
    m_origin = r > 0 ? m_frameStart : 0;

    // The stated duration counts the encoder's delay that the decoder drops (Opus). A
    // crafted one (an Ogg page's granule of 2^63 - 1) saturates; av_rescale_q gives
    // INT64_MIN for what it cannot hold.
    const AVRational perFrame{1, rate};
    std::int64_t frames = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        frames = av_rescale_q(stream->duration, stream->time_base, perFrame);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        frames = av_rescale_q(format->duration, AV_TIME_BASE_Q, perFrame);
    frames = frames == INT64_MIN ? kMaxFrames : SaturateFrames(frames);
    if (par->initial_padding > 0)
        frames -=
            SaturateFrames(av_rescale(par->initial_padding, rate, std::max(par->sample_rate, 1)));
    m_lengthFrames = std::clamp<std::int64_t>(frames, 0, kMaxFrames);
    return true;
}

void FfmpegSource::Close() {
    m_resampler.reset();
    m_frame.reset();
    m_packet.reset();
    m_codec.reset();
    m_format.reset();
    CloseInput();
    m_hints = Hints();
    m_interrupted = false;
    m_wholeBlocks = 0;
    m_inBytesPerSecond = 0;
    m_stream = -1;
    m_blockSize = 0;
    m_error = 0;
    m_path.clear();
    m_out = WaveFormatEx{};
    m_dither = false;
    m_quantiserOffset = 0;
    m_inRate = 0;
    m_inFormat = -1;
    m_inLayoutMask = 0;
    m_inChannels = 0;
    m_pcm.reset();
    m_wide.reset();
    m_pcmCapacity = m_pcmFrames = m_pcmUsed = 0;
    m_position = m_lengthFrames = m_origin = m_frameStart = m_nextStart = 0;
    m_draining = m_ended = m_anchor = false;
    m_status = Status::Ok;
    m_reason.clear();
}

int FfmpegSource::ReceiveFrame() {
    for (;;) {
        int r = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (r == 0)
            return 1;
        if (r == AVERROR_EOF)
            return 0;
        if (r != AVERROR(EAGAIN)) {
            Fail(r);
            return -1;
        }

        if (m_draining)
            return 0; // a decoder that neither gives a frame nor says it is done
        // A stream of packets that give no sound (other streams, a decoder that takes
        // them and says nothing) is read here to its end: the interrupt is asked.
        if (InterruptInput(this)) {
            Fail(AVERROR_EXIT);
            return -1;
        }
        r = av_read_frame(m_format.get(), m_packet.get());
        if (r == AVERROR_EOF) {
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (r < 0) {
            Fail(r);
            return -1;
        }
        // A file cut inside a sample frame ends with a part of one: only whole frames
        // are sound, as in the PCM reader.
        if (m_wholeBlocks > 0)
            m_packet->size -= m_packet->size % m_wholeBlocks;
        if (m_packet->stream_index == m_stream && m_packet->size > 0)
            r = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (r < 0) {
            Fail(r);
            return -1;
        }
    }
}

int FfmpegSource::DecodeFrame() {
    m_pcmFrames = m_pcmUsed = 0;
    if (m_ended)
        return 0;
    for (;;) {
        const int r = ReceiveFrame();
        if (r <= 0) {
            m_ended = r == 0;
            return r;
        }
        const bool converted = Convert();
        av_frame_unref(m_frame.get());
        if (!converted)
            return -1;
        if (m_pcmFrames > 0)
            return 1;
    }
}

bool FfmpegSource::ConfigureResampler() {
    AVChannelLayout in{};
    if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, m_frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &m_frame->ch_layout) < 0)
        return Fail(AVERROR(ENOMEM));
    AVChannelLayout out{};
    av_channel_layout_default(&out, m_out.channels);

    m_dither = IsHighResolution(m_frame->format);
    m_quantiserOffset = IsFloat(m_frame->format) ? 0.5f : 0.0f;
    SwrContext* swr = nullptr;
    int r = swr_alloc_set_opts2(&swr, &out, m_dither ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16,
                                int(m_out.samplesPerSec), &in, AVSampleFormat(m_frame->format),
                                m_frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    m_resampler.reset(swr);
    // A mix-down keeps its sum within full scale, whichever format it is made in.
    if (r >= 0)
        r = av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    if (r < 0 || (r = swr_init(swr)) < 0) {
        m_resampler.reset();
        return Fail(r);
    }
    m_inRate = m_frame->sample_rate;
    m_inFormat = m_frame->format;
    m_inChannels = m_frame->ch_layout.nb_channels;
    m_inLayoutMask =
        m_frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? m_frame->ch_layout.u.mask : 0;
    return true;
}

bool FfmpegSource::Convert() {
    AVFrame* f = m_frame.get();
    const std::uint64_t mask =
        f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
    if (f->nb_samples <= 0)
        return true;
    if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) {
        m_status = Status::StreamFailed;
        m_reason = "A frame of the audio stream states no channels or no rate";
        return false;
    }
    // A frame at another rate is resampled to the stream's: from 1 Hz that would be
    // thousands of frames out for each one in.
    if (f->sample_rate < kMinRate || f->sample_rate > kMaxRate) {
        m_status = Status::StreamFailed;
        m_reason = RateRefusal(f->sample_rate);
        return false;
    }
    if (!m_resampler || f->sample_rate != m_inRate || f->format != m_inFormat ||
        f->ch_layout.nb_channels != m_inChannels || mask != m_inLayoutMask) {
        if (!ConfigureResampler())
            return false;
    }

    const int needed = swr_get_out_samples(m_resampler.get(), f->nb_samples);
    if (needed > m_pcmCapacity) {
        // A frame longer than any before it: the one allocation after opening.
        m_pcmCapacity = needed;
        m_pcm.reset(new std::int16_t[std::size_t(needed) * m_out.channels]);
        m_wide.reset(new float[std::size_t(needed) * m_out.channels]);
    }
    std::uint8_t* target = m_dither ? reinterpret_cast<std::uint8_t*>(m_wide.get())
                                    : reinterpret_cast<std::uint8_t*>(m_pcm.get());
    const int n = swr_convert(m_resampler.get(), &target, m_pcmCapacity,
                              const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    if (n < 0)
        return Fail(n);

    if (m_dither) {
        const int count = n * m_out.channels;
        for (int i = 0; i < count; ++i) {
            const float x = m_wide[i];
            // A float file may hold NaN; it plays as silence.
            const float v =
                std::floor((x == x ? x * 32768.0f : 0.0f) + m_quantiserOffset + TriangularNoise());
            m_pcm[i] = std::int16_t(std::clamp(v, -32768.0f, 32767.0f));
        }
    }

    // The first frame after opening or seeking places the stream in time; the frames
    // after it follow on, whatever their own stamps say.
    const std::int64_t stamp = f->best_effort_timestamp;
    if (m_anchor && stamp != AV_NOPTS_VALUE)
        m_frameStart = SaturateFrames(av_rescale_q(stamp, m_format->streams[m_stream]->time_base,
                                                   AVRational{1, int(m_out.samplesPerSec)}));
    else
        m_frameStart = m_nextStart;
    m_anchor = false;
    m_nextStart = m_frameStart + n;
    m_pcmFrames = n;
    m_pcmUsed = 0;
    return true;
}

// Triangular noise of one step's peak: the sum of two uniform values, from a
// xorshift generator that restarts with every file, so an export is reproducible.
float FfmpegSource::TriangularNoise() {
    std::uint64_t x = m_ditherState;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    m_ditherState = x;
    const std::uint64_t r = x * 0x2545F4914F6CDD1Dull;
    const auto a = std::uint32_t(r >> 40);
    const auto b = std::uint32_t((r >> 16) & 0xFFFFFF);
    return float(a + b) * (1.0f / 16777216.0f) - 1.0f;
}

long FfmpegSource::Read(void* buffer, unsigned count) {
    if (!IsOpen() || m_status == Status::StreamFailed)
        return -1;
    const int channels = m_out.channels;
    const unsigned wanted = count / m_out.blockAlign;
    auto* out = static_cast<std::int16_t*>(buffer);
    unsigned copied = 0;
    while (copied < wanted) {
        if (m_pcmUsed == m_pcmFrames) {
            const int r = DecodeFrame();
            if (r < 0 && copied == 0)
                return -1;
            if (r <= 0)
                break; // a failure is reported by the next read
        }
        const unsigned n = std::min(wanted - copied, unsigned(m_pcmFrames - m_pcmUsed));
        std::memcpy(out + std::size_t(copied) * channels,
                    m_pcm.get() + std::size_t(m_pcmUsed) * channels,
                    std::size_t(n) * channels * sizeof(std::int16_t));
        m_pcmUsed += int(n);
        copied += n;
    }
    m_position += copied;
    return long(copied) * m_out.blockAlign;
}

bool FfmpegSource::SeekFrames(std::int64_t target) {
    AVStream* stream = m_format->streams[m_stream];
    const AVRational perFrame{1, int(m_out.samplesPerSec)};
    // Decoders with a warm-up (Opus) need that much sound before the target, and lossy
    // ones, whose frames overlap, at least the frame before.
    const AVCodecDescriptor* codec = avcodec_descriptor_get(stream->codecpar->codec_id);
    const bool standalone = codec && (codec->props & AV_CODEC_PROP_LOSSLESS);
    const std::int64_t preroll = av_rescale(stream->codecpar->seek_preroll, m_out.samplesPerSec,
                                            std::max(stream->codecpar->sample_rate, 1)) +
                                 (standalone ? 0 : kOverlapFrames);
    const std::int64_t second = m_out.samplesPerSec;
    bool placed = false;
    for (const std::int64_t back : {preroll, preroll + second, preroll + 10 * second}) {
        // Near the start, decoding from the start costs little, and the first pages of
        // some files are stamped apart from the rest after a seek (short Ogg files).
        const std::int64_t start = target - back;
        if (start <= second)
            break;
        const std::int64_t ts = av_rescale_q(m_origin + start, perFrame, stream->time_base);
        if (av_seek_frame(m_format.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        avcodec_flush_buffers(m_codec.get());
        m_draining = m_ended = false;
        m_anchor = true;
        m_nextStart = m_origin + start;
        const int d = DecodeFrame();
        if (d < 0)
            return false;
        // A demuxer may land after the time asked for, or past the last frame; then
        // further back.
        if (d > 0 && m_frameStart - m_origin <= target) {
            placed = true;
            break;
        }
    }
    if (!placed && !Restart())
        return false;

    // Decode and drop up to the target frame.
    while (!m_ended && m_frameStart - m_origin + m_pcmFrames <= target) {
        if (DecodeFrame() < 0)
            return false;
    }
    if (m_ended) {
        m_position = m_nextStart - m_origin;
        return true;
    }
    m_pcmUsed = int(std::clamp<std::int64_t>(target - (m_frameStart - m_origin), 0, m_pcmFrames));
    m_position = m_frameStart - m_origin + m_pcmUsed;
    return true;
}

BlockRead FfmpegSource::ReadBlock(std::uint8_t* out) {
    BlockRead block;
    const long n = Read(out, m_blockSize);
    // The sound just before a failure is not worth a block of its own.
    if (n < 0 || m_status == Status::StreamFailed) {
        block.last = block.drained = true;
        block.error = m_error ? m_error : EIO;
        block.reason = m_reason.c_str();
        block.reason = m_reason.c_str();
        return block;
    }
    block.bytes = unsigned(n);
    block.last = n < long(m_blockSize) || (m_ended && m_pcmUsed == m_pcmFrames);
    block.drained = n == 0;
    return block;
}

// Demuxers stamp the first packets differently when a seek reaches them (Ogg), and
// decoders drop their delay (Opus) only when the stream is read from its very start;
// so the start is reached by opening the file again.
bool FfmpegSource::Restart() {
    const std::string path = m_path;
    const Geometry geometry = m_geometry;
    const WaveFormatEx format = m_out;
    const unsigned blockSize = m_blockSize;
    if (!Open(path, geometry, m_hints)) {
        m_status = Status::StreamFailed;
        return false;
    }
    // The engine's buffers were sized for the file as it was.
    if (m_out == format && m_blockSize == blockSize)
        return true;
    Close();
    m_status = Status::StreamFailed;
    m_reason = "The file changed while it was open";
    return false;
}

std::int64_t FfmpegSource::Seek(std::int64_t pos) {
    if (!IsOpen())
        return 0;
    m_status = Status::Ok;
    m_reason.clear();
    m_error = 0;
    std::int64_t target = std::max<std::int64_t>(pos, 0) / m_out.blockAlign;
    // A stated length is where the end is looked for; a lossy stream's true end may
    // lie a little before it.
    if (m_lengthFrames > 0)
        target = std::min(target, m_lengthFrames);
    SeekFrames(std::min(target, kMaxFrames));
    return Position();
}

// The part of a cut-off WAV file that its header announced, in bytes of the decoded
// stream, once the stream has been read to its end; whole frames, at least one.
std::int64_t FfmpegSource::MissingBytes() const {
    const std::int64_t missing = m_hints.announcedEnd - m_fileSize;
    if (!m_ended || m_hints.announcedEnd <= 0 || missing <= 0 || m_out.blockAlign == 0)
        return 0;
    if (m_inBytesPerSecond <= 0)
        return missing / m_out.blockAlign * m_out.blockAlign;
    const double frames =
        std::ceil(double(missing) * m_out.samplesPerSec / double(m_inBytesPerSecond));
    return std::int64_t(std::clamp(frames, 1.0, double(kMaxFrames))) * m_out.blockAlign;
}
