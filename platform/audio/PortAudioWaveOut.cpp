#include "PortAudioWaveOut.h"

#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// PortAudio's host APIs (ALSA, JACK) report their probing on stderr; none of it is
// for the user, who gets message 36 if the device cannot be opened. The redirection
// lasts only while PortAudio initialises and opens the stream.
class QuietStderr {
public:
    // Descriptor 2 belongs to the whole process, so other threads' error output is lost too while
    // this object lives. Flushing first sends text already buffered to the real stderr. If dup
    // fails, m_saved stays -1 and nothing is redirected.
    QuietStderr() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, 2);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

} // namespace

PortAudioWaveOut* PortAudioWaveOut::Create(const WaveOutFormat& format,
                                           ThreadMessageReceiver* receiver, MMRESULT* result) {
    // Render divides by the frame size and by the sample rate, so zero channels or a zero rate
    // must be refused here.
    if (format.wBitsPerSample != 16 || format.nChannels == 0 || format.nSamplesPerSec == 0) {
        *result = WAVERR_BADFORMAT;
        return nullptr;
    }
    auto* device = new PortAudioWaveOut(format, receiver);
    *result = device->Start();
    if (*result != MMSYSERR_NOERROR) {
        // The destructor copes with a half-started device, because Start sets m_initialised and
        // m_stream only after the matching call succeeded.
        delete device;
        return nullptr;
    }
    return device;
}

PortAudioWaveOut::PortAudioWaveOut(const WaveOutFormat& format, ThreadMessageReceiver* receiver)
    : m_format(format), m_frameBytes(format.nChannels * 2u), m_receiver(receiver) {
    ::sem_init(&m_wake, 0, 0);
}

MMRESULT PortAudioWaveOut::Start() {
    QuietStderr quiet;
    if (Pa_Initialize() != paNoError)
        return MMSYSERR_NODRIVER;
    m_initialised = true;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info)
        return MMSYSERR_NODRIVER;
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = m_format.nChannels;
    out.sampleFormat = paInt16;
    out.suggestedLatency = info->defaultHighOutputLatency;
    PaStream* stream = nullptr;
    const PaError opened =
        Pa_OpenStream(&stream, nullptr, &out, m_format.nSamplesPerSec, paFramesPerBufferUnspecified,
                      paNoFlag, &PortAudioWaveOut::Callback, this);
    if (opened != paNoError)
        return opened == paInvalidChannelCount || opened == paInvalidSampleRate ||
                       opened == paSampleFormatNotSupported
                   ? WAVERR_BADFORMAT
                   : MMSYSERR_NODRIVER;
    m_stream = stream;
    // Set before the stream starts, since Render computes due times from it.
    if (const PaStreamInfo* si = Pa_GetStreamInfo(stream))
        m_latency = si->outputLatency;
    // The notifier runs before the first callback can complete a block. If starting the stream
    // then fails, the destructor still joins it.
    m_notifier = std::thread([this] { Notify(); });
    if (Pa_StartStream(stream) != paNoError)
        return MMSYSERR_NODRIVER;
    return MMSYSERR_NOERROR;
}

PortAudioWaveOut::~PortAudioWaveOut() {
    if (m_stream)
        Pa_AbortStream(m_stream); // the callback has returned for good
    Reset();
    m_quit.store(true);
    ::sem_post(&m_wake);
    if (m_notifier.joinable())
        m_notifier.join(); // every completion has been posted
    // Closed only after the join, because Notify reads the stream's clock through m_stream.
    if (m_stream)
        Pa_CloseStream(m_stream);
    if (m_initialised) {
        QuietStderr quiet;
        Pa_Terminate();
    }
    ::sem_destroy(&m_wake);
}

MMRESULT PortAudioWaveOut::Write(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    // Completions the notifier has not dropped yet count as well as queued blocks, because
    // ReturnQueued can move the entire queue into m_done on top of them.
    if (const MMRESULT r = CheckWritable(header, m_queue.Size() + m_done.Size(), kCapacity))
        return r;
    MarkQueued(header);
    m_queue.Push(header);
    m_active = true;
    return MMSYSERR_NOERROR;
}

MMRESULT PortAudioWaveOut::Pause() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
    return MMSYSERR_NOERROR;
}

MMRESULT PortAudioWaveOut::Restart() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
    return MMSYSERR_NOERROR;
}

void PortAudioWaveOut::ReturnQueued() {
    WAVEHDR* header = nullptr;
    while (m_queue.Pop(header)) {
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        m_done.Push({header, 0});
    }
    m_headOffset = 0;
    m_active = false;
    // The frame count restarts at 0, so the old one is carried over first: with 5000 earlier
    // frames and 1000 handed, the snapshot says position 0 and earlier 6000.
    m_playedEarlier += m_handed;
    m_handed = 0;
    m_played.Publish({0, 0, PlayedFrames::NowNs(), 0, ++m_playedResets, m_playedEarlier});
    // Blocks still waiting for their latency go back now too, ahead of these.
    m_flushUpTo.store(m_done.Pushed(), std::memory_order_release);
}

MMRESULT PortAudioWaveOut::Reset() {
    {
        std::lock_guard lock(m_mutex);
        ReturnQueued();
    }
    ::sem_post(&m_wake);
    return MMSYSERR_NOERROR;
}

int PortAudioWaveOut::Callback(const void*, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags,
                               void* self) {
    static_cast<PortAudioWaveOut*>(self)->Render(static_cast<std::uint8_t*>(output), frames,
                                                 time ? time->currentTime : 0.0,
                                                 time ? time->outputBufferDacTime : 0.0);
    return paContinue;
}

void PortAudioWaveOut::Render(std::uint8_t* out, unsigned long frames, double now, double dac) {
    const std::size_t want = std::size_t(frames) * m_frameBytes;
    std::size_t pos = 0;
    bool completed = false;
    if (m_mutex.try_lock()) {
        std::lock_guard lock(m_mutex, std::adopt_lock);
        while (!m_paused && !m_queue.Empty()) {
            WAVEHDR* header = m_queue.Front();
            const std::size_t n =
                std::min<std::size_t>(header->dwBufferLength - m_headOffset, want - pos);
            std::memcpy(out + pos, header->lpData + m_headOffset, n);
            pos += n;
            m_headOffset += DWORD(n);
            if (m_headOffset < header->dwBufferLength)
                break; // the buffer is full
            const double heard =
                now + m_latency + double(pos / m_frameBytes) / m_format.nSamplesPerSec;
            m_queue.Pop(header);
            header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            m_done.Push({header, now > 0 ? heard : 0});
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
            m_played.Publish({before - std::int64_t(std::llround(lead * m_format.nSamplesPerSec)),
                              m_handed, PlayedFrames::NowNs(), 1.0, m_playedResets,
                              m_playedEarlier});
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

void PortAudioWaveOut::Notify() {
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
            const double period = double(kPeriodFrames) / m_format.nSamplesPerSec;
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
        done.header->heardNs =
            flush || done.due <= 0
                ? 0
                : PlayedFrames::NowNs() +
                      std::llround((done.due - Pa_GetStreamTime(m_stream)) * 1e9);
        m_receiver->PostThreadMessage(MM_WOM_DONE, WPARAM(this), LPARAM(done.header));
        m_done.Drop();
    }
}
