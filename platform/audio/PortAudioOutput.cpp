#include "platform/audio/PortAudioOutput.h"
#include "platform/audio/QuietStderr.h"

#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

OutputResult PortAudioOutput::Create(const SoundFormat& format, BlockPlayedSink& reports,
                                     std::unique_ptr<SoundOutput>& output) {
    if (format.channels == 0 || format.rate == 0)
        return OutputResult::Fail(OutputError::BadFormat, "no channels or no rate");
    std::unique_ptr<PortAudioOutput> device(new PortAudioOutput(format, reports));
    const OutputResult started = device->Start();
    if (started)
        output = std::move(device);
    return started;
}

PortAudioOutput::PortAudioOutput(const SoundFormat& format, BlockPlayedSink& reports)
    : m_format(format), m_frameBytes(format.FrameBytes()), m_reports(reports) {
    ::sem_init(&m_wake, 0, 0);
}

OutputResult PortAudioOutput::Start() {
    QuietStderr quiet;
    if (const PaError e = Pa_Initialize(); e != paNoError)
        return OutputResult::Fail(OutputError::NoDevice, Pa_GetErrorText(e));
    m_initialised = true;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info)
        return OutputResult::Fail(OutputError::NoDevice, Pa_GetErrorText(paNoDevice));
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = m_format.channels;
    out.sampleFormat = paInt16;
    out.suggestedLatency = info->defaultHighOutputLatency;
    PaStream* stream = nullptr;
    const PaError opened =
        Pa_OpenStream(&stream, nullptr, &out, m_format.rate, paFramesPerBufferUnspecified, paNoFlag,
                      &PortAudioOutput::Callback, this);
    if (opened != paNoError)
        return OutputResult::Fail(opened == paInvalidChannelCount ||
                                          opened == paInvalidSampleRate ||
                                          opened == paSampleFormatNotSupported
                                      ? OutputError::BadFormat
                                      : OutputError::NoDevice,
                                  Pa_GetErrorText(opened));
    m_stream = stream;
    if (const PaStreamInfo* si = Pa_GetStreamInfo(stream))
        m_latency = si->outputLatency;
    m_notifier = std::thread([this] { Notify(); });
    if (const PaError e = Pa_StartStream(stream); e != paNoError)
        return OutputResult::Fail(OutputError::NoDevice, Pa_GetErrorText(e));
    return OutputResult::Ok();
}

PortAudioOutput::~PortAudioOutput() {
    Close();
    if (m_stream)
        Pa_CloseStream(m_stream);
    if (m_initialised) {
        QuietStderr quiet;
        Pa_Terminate();
    }
    ::sem_destroy(&m_wake);
}

// The stream is stopped here and closed with the object, so that nothing of
// PortAudio's outlives what it calls back into.
void PortAudioOutput::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
    }
    if (m_stream)
        Pa_AbortStream(m_stream); // the callback has returned for good
    Drop();
    m_quit.store(true);
    ::sem_post(&m_wake);
    if (m_notifier.joinable())
        m_notifier.join(); // every report has been posted
}

OutputResult PortAudioOutput::Write(SoundBlock* block) {
    std::lock_guard lock(m_mutex);
    if (const OutputResult r = CheckWritable(block, InUse(), kCapacity); !r)
        return r;
    if (m_closed)
        return OutputResult::Fail(OutputError::Refused, "the device is closed");
    block->queued = true;
    m_queue.Push(block);
    m_active = true;
    return OutputResult::Ok();
}

void PortAudioOutput::Pause() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void PortAudioOutput::Resume() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
}

void PortAudioOutput::ReturnQueued() {
    SoundBlock* block = nullptr;
    while (m_queue.Pop(block)) {
        block->queued = false;
        m_done.Push({block, 0});
    }
    m_headOffset = 0;
    m_active = false;
    m_playedEarlier += m_handed;
    m_handed = 0;
    m_played.Publish({0, 0, PlayedFrames::NowNs(), 0, ++m_playedResets, m_playedEarlier});
    // Blocks still waiting for their latency go back now too, ahead of these.
    m_flushUpTo.store(m_done.Pushed(), std::memory_order_release);
}

void PortAudioOutput::Drop() {
    {
        std::lock_guard lock(m_mutex);
        ReturnQueued();
    }
    ::sem_post(&m_wake);
}

int PortAudioOutput::Callback(const void*, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags,
                              void* self) {
    static_cast<PortAudioOutput*>(self)->Render(static_cast<std::uint8_t*>(output), frames,
                                                time ? time->currentTime : 0.0,
                                                time ? time->outputBufferDacTime : 0.0);
    return paContinue;
}

void PortAudioOutput::Render(std::uint8_t* out, unsigned long frames, double now, double dac) {
    const std::size_t want = std::size_t(frames) * m_frameBytes;
    std::size_t pos = 0;
    bool completed = false;
    if (m_mutex.try_lock()) {
        std::lock_guard lock(m_mutex, std::adopt_lock);
        while (!m_paused && !m_queue.Empty()) {
            SoundBlock* block = m_queue.Front();
            const std::size_t n = std::min<std::size_t>(block->bytes - m_headOffset, want - pos);
            std::memcpy(out + pos, block->data + m_headOffset, n);
            pos += n;
            m_headOffset += std::uint32_t(n);
            if (m_headOffset < block->bytes)
                break; // the buffer is full
            const double heard = now + m_latency + double(pos / m_frameBytes) / m_format.rate;
            m_queue.Pop(block);
            block->queued = false;
            m_done.Push({block, now > 0 ? heard : 0});
            m_headOffset = 0;
            completed = true;
        }
        if (completed)
            m_completedUpTo.store(m_done.Pushed());
        if (pos < want && !m_paused && m_active)
            m_underruns.fetch_add(1, std::memory_order_relaxed);
        if (pos > 0) {
            // What is heard now is what was handed before this buffer, less what is
            // still on its way: until this buffer's first frame sounds, or the
            // reported latency where the host gives no times.
            const double lead = dac > now && now > 0 ? dac - now : m_latency;
            const std::int64_t before = m_handed;
            m_handed += std::int64_t(pos / m_frameBytes);
            m_played.Publish({before - std::int64_t(std::llround(lead * m_format.rate)), m_handed,
                              PlayedFrames::NowNs(), 1.0, m_playedResets, m_playedEarlier});
        }
    } else {
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    }
    std::memset(out + pos, 0, want - pos);
    // A notifier timing an earlier block reports these with it at its period's end;
    // only an idle one needs waking. m_completedUpTo and m_notifierIdle are both
    // sequentially consistent: either the notifier sees these blocks or this sees it
    // idle.
    if (completed && m_notifierIdle.load())
        ::sem_post(&m_wake);
}

void PortAudioOutput::Notify() {
    pthread_setname_np(pthread_self(), "audio-notify");
    for (;;) {
        Done done;
        if (!m_done.Peek(done)) {
            if (m_quit.load())
                return;
            // Idle is announced before looking again, so a block the callback
            // completes meanwhile is either seen here or wakes the wait (a reset
            // always wakes it).
            m_notifierIdle.store(true);
            if (m_completedUpTo.load() <= m_done.Popped())
                ::sem_wait(&m_wake);
            m_notifierIdle.store(false);
            continue;
        }
        const bool flush = m_done.Popped() < m_flushUpTo.load(std::memory_order_acquire);
        if (!flush && !m_quit.load()) {
            // Due times share the stream's clock; one further off than any output
            // latency can be is taken as due now rather than held.
            // Reported once a period, all that is heard within it together, as a sound
            // card's interrupt would: one wake of this thread and the engine's for
            // several blocks.
            const double period = double(kPeriodFrames) / m_format.rate;
            const double wait = std::ceil(done.due / period) * period - Pa_GetStreamTime(m_stream);
            if (wait > 0 && wait < 2.0) {
                timespec until;
                ::clock_gettime(CLOCK_REALTIME, &until);
                const double whole = std::floor(wait);
                until.tv_sec += time_t(whole);
                until.tv_nsec += long((wait - whole) * 1e9);
                if (until.tv_nsec >= 1000000000L) {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1000000000L;
                }
                ::sem_timedwait(&m_wake, &until);
                continue;
            }
        }
        // The stream's clock is not the steady clock; the distance from now is the same.
        const std::int64_t heardNs =
            flush || done.due <= 0
                ? 0
                : PlayedFrames::NowNs() +
                      std::llround((done.due - Pa_GetStreamTime(m_stream)) * 1e9);
        m_reports.PostBlockPlayed({this, done.block, heardNs});
        m_done.Drop();
    }
}
