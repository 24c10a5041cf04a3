#pragma once
// The playing engine: one open source (any AudioSource), a ring of 80 blocks with
// their buffers, the processing settings, the output device and the thread that
// refills played blocks. Exports run through SoundExport instead.
#include "AudioSource.h"
#include "EngineNotifications.h"
#include "EngineThread.h"
#include "FilterSettings.h"
#include "PlayedClock.h"
#include "Result.h"
#include "VoiceRemover.h"
#include "WaveOut.h"
#include "WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CPlayFileThread : public EngineThread {
public:
    static constexpr int BLOCK_COUNT = 80; // also the end mark of a block's user word
    static constexpr int QUEUE_DEPTH = 40;

    CPlayFileThread();
    ~CPlayFileThread() override;
    CPlayFileThread(const CPlayFileThread&) = delete;
    CPlayFileThread& operator=(const CPlayFileThread&) = delete;

    // --- set-up and settings (caller's thread) ---
    // Where the engine's notifications go; none are sent until this is set.
    void SetNotifications(EngineNotifications* notifications) { m_notify = notifications; }
    void SetBassOn(int on) { m_settings.nBassOn = on; }
    int GetBassOn() const { return m_settings.nBassOn; }
    void SetBassWindow(int n) { m_settings.nBassWindow = n; }
    int GetBassWindow() const { return m_settings.nBassWindow; }
    void SetLeftPanWeight(int w) { m_settings.nLeftPanWeight = w; }
    int GetLeftPanWeight() const { return m_settings.nLeftPanWeight; }
    void SetRightPanWeight(int w) { m_settings.nRightPanWeight = w; }
    int GetRightPanWeight() const { return m_settings.nRightPanWeight; }
    void SetLeftCancelGain(float g) { m_settings.fLeftCancelGain = g; }
    float GetLeftCancelGain() const { return m_settings.fLeftCancelGain; }
    void SetRightCancelGain(float g) { m_settings.fRightCancelGain = g; }
    float GetRightCancelGain() const { return m_settings.fRightCancelGain; }
    // The voice removal (VoiceRemover::Method); a change while playing crossfades.
    void SetMethod(VoiceRemover::Method m) { m_settings.nMethod = int(m); }
    VoiceRemover::Method GetMethod() const {
        return VoiceRemover::Method(m_settings.nMethod.load());
    }
    // Whether the spectral method applies to the open song (it needs two channels).
    bool SpectralApplies() const { return m_bOpen && m_voice.SpectralApplies(); }

    // --- buffers ---
    // Allocates the three buffers of every block, m_nBufferSize bytes each. False
    // when the memory cannot be had (nothing is then allocated).
    bool AllocBuffers();
    void FreeBuffers();
    void CloseIfOpen();

    // --- filter, on block index of the ring ---
    void ProcessDecodedBlock(int index, unsigned length);
    void CancelCentre(int index, unsigned length);
    void ApplyVolume(int index, unsigned length);
    static int Clamp16(int value);

    // --- opening and closing ---
    // Closes what is open, opens the file as the source its call names, sizes the
    // blocks from it and opens the output device. On failure nothing stays open.
    Result OpenWav(const std::string& path);
    Result OpenMp3(const std::string& path);
    // Opens path as the source its name says (see OpenAudioSource).
    Result OpenFile(const std::string& path);
    // The same with a source opened by its caller.
    Result Open(std::unique_ptr<AudioSource> source);
    void Close();
    const AudioSource* Source() const { return m_source.get(); }

    // --- position (in the source's unit) ---
    void Seek(std::int64_t pos);
    std::int64_t GetPosition() const;
    std::int64_t GetLength() const;
    double GetBytesPerSecond() const;
    // errno of a read that failed while playing (the song then ended); 0 if none.
    // Cleared by the next open.
    int ReadError() const { return m_nReadError.load(); }

    // ================================================ playback: device and transport
    // Opens the output device for the source's format, starting the engine's thread
    // if its owner has not. NoDevice when no device can be had.
    Result OpenWaveOut();

    // The transport, for the window's thread (one thread only; see the .cpp for how
    // it is kept apart from the engine's thread).
    void Play();
    void Prime();
    void Restart();
    void Reset();
    void Stop();
    void TogglePause();
    void Pause();
    void PauseDevice();
    // Peaks of a played block, sent as OnPosition (engine's thread).
    void ReportLevels(int index, unsigned length);

    // The song time of the sound being heard, for any thread to read (the lyrics).
    const PlayedClock& Played() const { return m_played; }

    // Read-only views for tests and tools.
    HWAVEOUT WaveOutDevice() const { return m_hWaveOut; }
    MMRESULT LastOpenResult() const { return m_mmrOpen; }
    WORD PeakLeft() const { return m_wPeakLeft.load(); }
    WORD PeakRight() const { return m_wPeakRight.load(); }
    // Blocks the device has accepted and blocks it has given back, since the open.
    std::uint64_t BlocksWritten() const;
    std::uint64_t BlocksReturned() const;
    // ============================================ end of playback: device and transport

    // --- what the window reads and writes directly ---
    FilterSettings m_settings;
    std::atomic<BOOL> m_bPaused{FALSE};
    std::atomic<BOOL> m_bPlaying{FALSE};
    std::atomic<BOOL> m_bOpen{FALSE};

    // --- state, read-only for tests ---
    unsigned BufferSize() const { return m_nBufferSize; }
    const AudioFormat& OutFormat() const { return m_format; }
    std::uint8_t* OutBuffer(int index) const { return m_pOutBuf[index]; }
    std::uint8_t* CentreBuffer(int index) const { return m_pCentreBuf[index]; }
    std::uint8_t* BassBuffer(int index) const { return m_pBassBuf[index]; }

protected:
    BOOL OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // ================================================ playback: streaming core
    // All of these run with m_fillLock held.
    // Reads, filters and queues block index: FALSE when the device takes no more.
    BOOL FillBlock(int index);
    // Fills block index with the next frames of the spectral tail.
    BOOL FillTailBlock(int index);
    BOOL QueueBlock(int index, unsigned length);
    // Sets the peaks of a played block.
    void MeasurePeaks(int index, unsigned length);
    void NotifyPosition();
    void NotifyPlayEnd();
    void OnWomDone(WPARAM device, LPARAM header);
    // Clears m_bPlaying and hands every queued block back as one not to be reported.
    void ResetQueue();
    void RewindSource();
    void EndPlaying();
    // Pause, take back what is queued and fill blocks 0 to 39 (Play and Prime).
    void StartQueue();
    void CloseWaveOut();

    // ============================================ end of playback: streaming core

    unsigned m_nBufferSize = 0;
    AudioFormat m_format;
    std::unique_ptr<AudioSource> m_source;
    // The window's position follows the source's read position (see AudioSource).
    bool m_bReadAheadPosition = false;
    EngineNotifications* m_notify = nullptr;
    std::atomic<int> m_nReadError{0};

    std::unique_ptr<std::uint8_t[]> m_bufferMemory;
    // Set up at the open (window's thread), then used by whoever fills blocks under
    // m_fillLock; every discontinuity of the stream resets it (ResetQueue, Seek).
    VoiceRemover m_voice;
    // The spectral output ends a window after the song: after the source's last block
    // that many frames of silence are played through it (Pending), once (Done).
    enum class Tail { None, Pending, Done };
    Tail m_tail = Tail::None;
    unsigned m_nTailFrames = 0;
    std::uint8_t* m_pOutBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_pCentreBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_pBassBuf[BLOCK_COUNT] = {};

    // ================================================ playback: members
    // Device, ring headers and counters. Who touches what is told in the .cpp, at
    // "Keeping the two threads apart".
    HWAVEOUT m_hWaveOut = nullptr;
    // A new run starts wherever the queue starts afresh; a reset holds the time heard.
    PlayedClock m_played;
    // A new run of the played clock at source position pos.
    void StartPlayedRun(std::int64_t pos);
    MMRESULT m_mmrOpen = MMSYSERR_NOERROR;
    WAVEHDR m_waveHdr[BLOCK_COUNT] = {};
    std::int64_t m_nBlockEndPos[BLOCK_COUNT] = {};
    std::atomic<std::int64_t> m_nPosition{0};
    std::atomic<WORD> m_wPeakLeft{0};
    std::atomic<WORD> m_wPeakRight{0};
    mutable std::mutex m_fillLock;
    std::condition_variable m_allReturned;
    std::uint64_t m_nWritten = 0;   // blocks the device accepted
    std::uint64_t m_nReturned = 0;  // MM_WOM_DONE handled
    std::uint64_t m_nStaleUpTo = 0; // returns up to this number were taken back by a reset
    // ============================================ end of playback: members
};
