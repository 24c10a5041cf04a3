/*
 * Runs a microphone without hardware: a thread feeds blocks of mono samples to the voice
 * processor, either from a WAV file or from what the virtual output plays. Create prepares the
 * buffers, the optional monitor recording and the processor before it starts the thread, which
 * then runs Run or RunLoopback. The processor changes each block in place, and the monitor records
 * the result. Close sets m_quit under m_mutex and joins the thread before it releases what the
 * thread uses.
 */
#include "platform/audio/VirtualMicStream.h"

#include "platform/audio/VirtualAir.h"

#include <algorithm>
#include <chrono>
#include <cmath>

MicResult VirtualMicStream::Create(const MicOptions& micOptions, const Options& options,
                                   VoiceProcessor& processor, std::unique_ptr<MicStream>& stream) {
    std::unique_ptr<VirtualMicStream> mic(new VirtualMicStream(processor));
    mic->m_loopback = options.micPath == kLoopback;
    if (mic->m_loopback)
        mic->m_rate = kLoopbackRate;
    else if (const MicResult loaded = mic->Load(options.micPath); !loaded)
        return loaded;
    // Zero selects 128 frames; other requests are held to 16 to 4096, so 5000 becomes 4096.
    mic->m_bufferFrames =
        std::clamp<unsigned>(micOptions.bufferFrames ? micOptions.bufferFrames : 128, 16, 4096);
    mic->m_block.resize(mic->m_bufferFrames);
    mic->m_pcm.resize(mic->m_bufferFrames);
    if (!options.monitorPath.empty()) {
        SoundFormat format;
        format.channels = 1;
        format.rate = mic->m_rate;
        mic->m_monitor = SessionRecording::For(options.monitorPath, format);
        if (!mic->m_monitor)
            return MicResult::Fail(MicError::BadSetting, "the monitor file cannot be created");
    }
    processor.PrepareVoice(mic->m_rate);
    const double speed = options.speed;
    if (mic->m_loopback) {
        // Must come before the thread starts: Hear returns 0 at once while nobody listens, and the
        // loop would spin without waiting.
        VirtualAir::Room().Listen(kLoopbackRate);
        // Adding 0.5 rounds to the nearest frame.
        const auto latency = std::size_t(options.latencyMs * kLoopbackRate / 1000 + 0.5);
        // One lap of this ring is the latency plus one block, which is how much later a stored
        // burst returns in RunLoopback.
        mic->m_air.assign(latency + mic->m_bufferFrames, 0.0f);
        mic->m_thread = std::thread([m = mic.get(), latency] { m->RunLoopback(latency); });
    } else {
        // The thread keeps a plain pointer. Moving the unique_ptr below does not move the object,
        // and the destructor joins the thread before the object goes away.
        mic->m_thread = std::thread([m = mic.get(), speed] { m->Run(speed); });
    }
    stream = std::move(mic);
    return MicResult::Ok();
}

MicResult VirtualMicStream::Load(const std::string& path) {
    RiffFile file;
    if (!file.OpenRead(path))
        return MicResult::Fail(MicError::NoInput, "the virtual microphone's file cannot be read");
    ChunkInfo riff;
    riff.fccType = MakeFourCC("WAVE");
    ChunkInfo fmt;
    fmt.ckid = MakeFourCC("fmt ");
    unsigned char head[16];
    if (!file.Descend(riff, nullptr, RiffFile::kFindRiff) ||
        !file.Descend(fmt, &riff, RiffFile::kFindChunk) || fmt.cksize < 16 ||
        file.Read(head, 16) != 16)
        return MicResult::Fail(MicError::BadFile, "the virtual microphone's file is no WAV file");
    // The header fields are assembled from single bytes, low byte first, so the machine's byte
    // order does not matter.
    const unsigned tag = head[0] | head[1] << 8;
    const unsigned channels = head[2] | head[3] << 8;
    const unsigned rate = head[4] | head[5] << 8 | head[6] << 16 | unsigned(head[7]) << 24;
    const unsigned bits = head[14] | head[15] << 8;
    if (tag != 1 || bits != 16 || channels == 0 || rate == 0)
        return MicResult::Fail(MicError::BadFile,
                               "the virtual microphone's file is not 16-bit PCM");
    // Leaves the format chunk, including any bytes beyond the 16 read, so the search for the data
    // chunk starts at a chunk header.
    file.Ascend(fmt);
    ChunkInfo data;
    data.ckid = MakeFourCC("data");
    if (!file.Descend(data, &riff, RiffFile::kFindChunk))
        return MicResult::Fail(MicError::BadFile, "the virtual microphone's file has no samples");
    std::vector<std::int16_t> pcm(data.cksize / 2);
    const long got = file.Read(pcm.data(), long(pcm.size() * 2));
    // Counts what was really read, so a short file gives fewer frames and a read error gives none.
    // An incomplete last frame is dropped: 10 bytes of stereo are 5 samples and yield 2 frames.
    const std::size_t frames = got > 0 ? std::size_t(got) / 2 / channels : 0;
    // The channels' mean: a stereo file is a microphone heard on both sides.
    m_input.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (unsigned c = 0; c < channels; ++c)
            sum += pcm[f * channels + c];
        m_input[f] = sum / float(channels) / 32768.0f;
    }
    m_rate = rate;
    return MicResult::Ok();
}

VirtualMicStream::~VirtualMicStream() {
    Close();
}

void VirtualMicStream::Close() {
    {
        // Setting the flag under the mutex keeps the wake-up from slipping in between Run's test
        // of m_quit and its wait. The lock is released before the join because the thread needs it
        // to see the flag.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_loopback)
        VirtualAir::Room().StopListening();
    // The reset makes a second Close skip the monitor.
    if (m_monitor) {
        m_monitor->Finish();
        m_monitor.reset();
    }
}

void VirtualMicStream::Run(double speed) {
    using Clock = std::chrono::steady_clock;
    const std::size_t block = m_bufferFrames;
    // At speed 0 the run ends after the file and its tail of silence; at other speeds -1 means it
    // goes on, with silence after the file, until Close.
    const std::int64_t last =
        speed == 0 ? std::int64_t(m_input.size()) + std::int64_t(kTailSeconds * m_rate) : -1;
    const Clock::time_point start = Clock::now();
    std::int64_t at = 0;
    for (;;) {
        if (last >= 0 && at >= last)
            break;
        if (speed > 0) {
            // Each block is due when a real input would have delivered it.
            const auto due =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            double(at + std::int64_t(block)) / m_rate / speed));
            // Due times are reckoned from the start and not from the previous block, so delays do
            // not add up. With 128 frames at 48000 Hz and speed 2, the first block is due after
            // about 1.33 ms.
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, due, [this] { return m_quit; }))
                return;
        } else {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
        }
        for (std::size_t i = 0; i < block; ++i) {
            const std::size_t frame = std::size_t(at) + i;
            m_block[i] = frame < m_input.size() ? m_input[frame] : 0.0f;
        }
        m_processor.ProcessVoice(m_block.data(), block);
        if (m_monitor) {
            // The upper limit is one step below 1.0 because 1.0 would scale to 32768, which 16
            // bits cannot hold; -1.0 gives -32768, which fits.
            for (std::size_t i = 0; i < block; ++i)
                m_pcm[i] = std::int16_t(
                    std::lround(std::clamp(m_block[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
            m_monitor->Write(m_pcm.data(), long(block * 2));
        }
        at += std::int64_t(block);
        m_frames.store(at, std::memory_order_release);
    }
    // At speed 0 the file and its tail are in: the monitor is complete.
    if (m_monitor)
        m_monitor->Finish();
}

// Gathers each block from leading silence and then from the room, adds the delayed bursts, and has
// it processed. There is no clock here: the pace comes from the sound arriving in the room.
void VirtualMicStream::RunLoopback(std::size_t latencyFrames) {
    const std::size_t block = m_bufferFrames;
    std::size_t filled = 0; // of the block
    std::size_t silence = latencyFrames;
    std::size_t airAt = 0; // the stream's frame, modulo m_air
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
        }
        // The latency first, as silence before the first sound the room carries.
        if (silence > 0) {
            // With a latency of 300 frames and blocks of 128, two blocks are all silence and the
            // third takes 44 frames of it, leaving 84 for the room.
            const std::size_t n = std::min(silence, block - filled);
            std::fill(m_block.begin() + long(filled), m_block.begin() + long(filled + n), 0.0f);
            filled += n;
            silence -= n;
        } else {
            // Hear may return a partial count, so the block fills over several passes. The 20 ms
            // limit lets the loop look at m_quit regularly even when nothing is played.
            filled += VirtualAir::Room().Hear(m_block.data() + filled, block - filled, 20);
        }
        if (filled < block)
            continue;
        filled = 0;
        // What was played comes back once it is out of its block (the path's own delay)
        // and through the air; only the bursts, so the voice never howls here.
        for (std::size_t i = 0; i < block; ++i) {
            float& back = m_air[(airAt + i) % m_air.size()];
            m_block[i] += back;
            // Cleared after use, so a slot stays silent on the next lap unless tones are stored
            // into it below.
            back = 0.0f;
        }
        m_processor.ProcessVoice(m_block.data(), block);
        // The processed block goes into the slots just read, which come round again after a whole
        // lap of the ring.
        if (m_processor.PlaysTones())
            for (std::size_t i = 0; i < block; ++i)
                m_air[(airAt + i) % m_air.size()] = m_block[i];
        airAt = (airAt + block) % m_air.size();
        if (m_monitor) {
            for (std::size_t i = 0; i < block; ++i)
                m_pcm[i] = std::int16_t(
                    std::lround(std::clamp(m_block[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
            m_monitor->Write(m_pcm.data(), long(block * 2));
        }
        m_frames.fetch_add(std::int64_t(block), std::memory_order_release);
    }
}
