#pragma once
// The output device as the engine drives it: open with a format and a thread that
// receives completions, prepare, write (queue a block), pause, restart, reset,
// unprepare, close. Every written block comes back exactly once, in the order written,
// as MM_WOM_DONE (wParam = the device, lParam = the block's header) posted to the
// receiving thread; Reset returns every queued block at once, none is played further.
//
// Which device Open gives is chosen by the environment variable KARAPHON_AUDIO:
//   unset or empty                     the default output device (PortAudio)
//   virtual[,speed=X][,writes=N][,record=PATH]
//                                      a device without sound card, paced at X times
//                                      real time (0: as fast as possible), refusing
//                                      every write after the first N, optionally
//                                      recording what it played to a 16-bit WAV file
//   unavailable                        every open fails, as on a machine without sound
#include "PlayedFrames.h"
#include "WinTypes.h"

#include <cstdint>
#include <mutex>

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Thread messages of the device.
constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_DONE = 0x3BD;

// Header flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

// One block for the device. The owner fills lpData, dwBufferLength and dwUser; the
// device owns dwFlags from Write until it has posted the block back.
struct WAVEHDR {
    std::uint8_t* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    DWORD dwFlags = 0;
    DWORD dwLoops = 0;
    // Set by the device with WHDR_DONE: when the block's last frame reached the
    // listener (std::chrono::steady_clock, ns); 0 when it was not played (a reset).
    std::int64_t heardNs = 0;
};

// 16-bit interleaved PCM is all the engine plays.
struct WaveOutFormat {
    std::uint16_t nChannels = 2;
    std::uint32_t nSamplesPerSec = 44100;
    std::uint16_t wBitsPerSample = 16;
    std::uint32_t BytesPerSecond() const { return nSamplesPerSec * nChannels * wBitsPerSample / 8; }
};

// The thread that receives the device's messages. PostThreadMessage may be called from
// any thread; it queues and returns, FALSE when the thread takes no more messages.
class ThreadMessageReceiver {
public:
    virtual ~ThreadMessageReceiver() = default;
    virtual BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class WaveOut {
public:
    // Opens the device that KARAPHON_AUDIO names. On failure returns nullptr and sets
    // *result to the reason.
    static WaveOut* Open(const WaveOutFormat& format, ThreadMessageReceiver* receiver,
                         MMRESULT* result);

    virtual ~WaveOut() = default;
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    MMRESULT PrepareHeader(WAVEHDR* header);
    MMRESULT UnprepareHeader(WAVEHDR* header);
    virtual MMRESULT Write(WAVEHDR* header) = 0;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    virtual MMRESULT Reset() = 0;
    // Returns what is queued (as Reset does), waits until every completion has been
    // posted, and releases the device. The object is deleted.
    void Close() { delete this; }

    // Times the device had to play silence because nothing was queued while running.
    virtual unsigned Underruns() const { return 0; }
    // Seconds between handing a sample to the device and hearing it, as it reports.
    virtual double OutputLatency() const { return 0; }
    // Seconds by which a completion may follow the moment its block was heard: the
    // device reports what ended within a period together, at the period's end.
    virtual double ReportPeriod() const { return 0; }
    // The frames heard since the last reset (or the open), for any thread to read.
    const PlayedFrames& Played() const { return m_played; }

protected:
    WaveOut() = default;
    // What every device checks before it queues a header, under m_mutex: prepared,
    // not queued already, and room for its completion (inUse of capacity taken).
    static MMRESULT CheckWritable(const WAVEHDR* header, std::size_t inUse, std::size_t capacity);
    // Flags a header as queued and not done.
    static void MarkQueued(WAVEHDR* header);
    // Guards the queue and the flags of queued headers.
    std::mutex m_mutex;
    // Written under m_mutex by the device, read by anyone.
    PlayedFrames m_played;
    std::uint32_t m_playedResets = 0; // under m_mutex
    std::int64_t m_playedEarlier = 0; // frames played before the last reset; under m_mutex
};

using HWAVEOUT = WaveOut*;

// The calls in the shape the engine uses them.
inline MMRESULT waveOutOpen(HWAVEOUT* device, const WaveOutFormat& format,
                            ThreadMessageReceiver* receiver) {
    MMRESULT result = MMSYSERR_NOERROR;
    *device = WaveOut::Open(format, receiver, &result);
    return result;
}
inline MMRESULT waveOutPrepareHeader(HWAVEOUT d, WAVEHDR* h) {
    return d->PrepareHeader(h);
}
inline MMRESULT waveOutUnprepareHeader(HWAVEOUT d, WAVEHDR* h) {
    return d->UnprepareHeader(h);
}
inline MMRESULT waveOutWrite(HWAVEOUT d, WAVEHDR* h) {
    return d->Write(h);
}
inline MMRESULT waveOutPause(HWAVEOUT d) {
    return d->Pause();
}
inline MMRESULT waveOutRestart(HWAVEOUT d) {
    return d->Restart();
}
inline MMRESULT waveOutReset(HWAVEOUT d) {
    return d->Reset();
}
inline MMRESULT waveOutClose(HWAVEOUT d) {
    d->Close();
    return MMSYSERR_NOERROR;
}
