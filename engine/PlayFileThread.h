#pragma once
// The playing engine: one open source (any AudioSource), a ring of 80 blocks with
// their buffers, the processing settings, the output device and the thread that
// refills played blocks. Exports run through SoundExport instead.
#include "engine/BassHistory.h"
#include "engine/EngineNotifications.h"
#include "engine/EngineThread.h"
#include "engine/FilterSettings.h"
#include "engine/PitchShifter.h"
#include "engine/PlayedClock.h"
#include "engine/VoiceRemover.h"
#include "media/AudioSource.h"
#include "media/Result.h"
#include "platform/audio/SoundOutput.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class PlayFileThread : public EngineThread {
public:
    static constexpr int BLOCK_COUNT = 80; // also the end mark of a block's user word
    static constexpr int QUEUE_DEPTH = 40;

    // The engine filters with history, which its owner keeps for as long as the engine.
    explicit PlayFileThread(BassHistory& history);
    ~PlayFileThread() override;
    PlayFileThread(const PlayFileThread&) = delete;
    PlayFileThread& operator=(const PlayFileThread&) = delete;

    // --- set-up and settings (caller's thread) ---
    // Where the engine's notifications go; none are sent until this is set.
    void SetNotifications(EngineNotifications* notifications) { m_notify = notifications; }
    void SetBassOn(int on) { m_settings.bassOn = on; }
    int GetBassOn() const { return m_settings.bassOn; }
    void SetBassWindow(int n) { m_settings.bassWindow = n; }
    int GetBassWindow() const { return m_settings.bassWindow; }
    void SetLeftPanWeight(int w) { m_settings.leftPanWeight = w; }
    int GetLeftPanWeight() const { return m_settings.leftPanWeight; }
    void SetRightPanWeight(int w) { m_settings.rightPanWeight = w; }
    int GetRightPanWeight() const { return m_settings.rightPanWeight; }
    void SetLeftCancelGain(float g) { m_settings.leftCancelGain = g; }
    float GetLeftCancelGain() const { return m_settings.leftCancelGain; }
    void SetRightCancelGain(float g) { m_settings.rightCancelGain = g; }
    float GetRightCancelGain() const { return m_settings.rightCancelGain; }
    // The voice removal (VoiceRemover::Method); a change while playing crossfades.
    void SetMethod(VoiceRemover::Method m) { m_settings.method = int(m); }
    VoiceRemover::Method GetMethod() const {
        return VoiceRemover::Method(m_settings.method.load());
    }
    // How much of the voice the cut takes, 0 to 100 % (clamped); heard with the next block.
    void SetVoiceLevel(int percent) {
        m_settings.voiceLevel = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    }
    int GetVoiceLevel() const { return m_settings.voiceLevel; }
    // Whether the spectral method applies to the open song (it needs two channels).
    bool SpectralApplies() const { return m_open && m_voice.SpectralApplies(); }
    // The key offset, clamped to -12..12. A change while playing is heard with the
    // next blocks filled; the first move away from 0 also sets up the pitch shifter
    // (on the caller's thread, outside the lock the engine's thread fills under).
    void SetKey(int semitones);
    int GetKey() const { return m_settings.key; }
    // The tempo in percent, clamped to 50..150 and heard like a key change; away from
    // 100 it sets up the shifter as the key does. Every clock reads the song's time.
    void SetTempo(int percent);
    int GetTempo() const { return m_settings.tempo; }
    // True while the blocks being filled go through the pitch shifter.
    bool IsShifting() const;

    // --- buffers ---
    // Allocates the three buffers of every block, m_bufferSize bytes each. False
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
    // No song: the kept length and rate read 0.
    void ForgetSong();
    const AudioSource* Source() const { return m_source.get(); }

    // --- position (in the source's unit) ---
    void Seek(std::int64_t pos);
    std::int64_t GetPosition() const;
    // Length() and BytesPerSecond() of the open source as they were when it opened:
    // any thread may read them while the engine works on the source.
    std::int64_t GetLength() const { return m_length.load(); }
    double GetBytesPerSecond() const { return m_bytesPerSecond.load(); }

    // --- position in time: what the window shows, reports and seeks from ---
    // The song's sample frames and its rate, kept when it opened (any thread).
    std::int64_t GetLengthFrames() const { return m_lengthFrames.load(); }
    unsigned GetRate() const { return m_rate.load(); }
    // The song's frame being heard now: the played clock, within the song.
    std::int64_t GetHeardFrame() const;
    // Moves to the song's sample frame frame (clamped to the song), as Seek does.
    void SeekFrame(std::int64_t frame);
    // errno of a read that failed while playing (the song then ended); 0 if none.
    // Cleared by the next open.
    int ReadError() const { return m_readError.load(); }
    // Whether that failure was the decoder's (a damaged stream, which ends the song
    // as its end does) rather than the system's read.
    bool DecoderFailed() const { return m_decoderFailed.load(); }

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
    const SoundOutput* Output() const { return m_output.get(); }
    // The number of the latest playback: every start of a queue (play, and the
    // restart after a seek) begins a new one.
    std::uint32_t Playback() const { return m_playback.load(); }
    // Blocks the device has accepted and blocks it has given back, since the open.
    std::uint64_t BlocksWritten() const;
    std::uint64_t BlocksReturned() const;
    // ============================================ end of playback: device and transport

    // A song is open; its queue runs (also while paused); the device is paused.
    bool IsOpen() const { return m_open; }
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    // The next queue starts unpaused (a new song, the song's end, a stop).
    void ClearPause() { m_paused = false; }

    // --- the filter's settings, which the next block filled takes ---
    const FilterSettings& Settings() const { return m_settings; }
    void AssignSettings(const FilterParams& params) { m_settings.Assign(params); }
    void SetCancelOn(bool on) { m_settings.cancelOn = on ? true : false; }
    void SetVolumeOn(bool on) { m_settings.volumeOn = on ? true : false; }
    void SetVolume(float gain) { m_settings.volume = gain; }
    // A song's own gain ahead of the filter (a library song levelled to the target);
    // at exactly 1 the decoded blocks are not touched.
    void SetLevelGain(float gain) { m_levelGain.store(gain, std::memory_order_relaxed); }
    float LevelGain() const { return m_levelGain.load(std::memory_order_relaxed); }

    // --- state, read-only for tests ---
    unsigned BufferSize() const { return m_bufferSize; }
    const AudioFormat& OutFormat() const { return m_format; }
    std::uint8_t* OutBuffer(int index) const { return m_outBuf[index]; }
    std::uint8_t* CentreBuffer(int index) const { return m_centreBuf[index]; }
    std::uint8_t* BassBuffer(int index) const { return m_bassBuf[index]; }

protected:
    // A block came back from the device: reported and refilled, or skipped when stale.
    void OnBlockPlayed(const BlockPlayed& played) override;

private:
    FilterSettings m_settings;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_open{false};

    // ================================================ playback: streaming core
    // All of these run with m_fillLock held.
    // Reads, filters and queues block index: false when the device takes no more.
    bool FillBlock(int index);
    // Reads the next source block into block index and filters it.
    BlockRead ReadFiltered(int index);
    // The first shifted block of a queue or of a key or tempo moved while playing:
    // the shifter takes the block already read and gives its shifted sound, crossfaded
    // from the block as read. Returns its length in bytes.
    unsigned StartShifting(int index, const BlockRead& first, bool crossfade, bool* last);
    // Fills block index with the shifter's next frames, reading and filtering as many
    // source blocks as the tempo takes for them; after the end of the source with what
    // the shifter still holds. Returns its length; *last when nothing more follows.
    unsigned ShiftBlock(int index, bool* last);
    // The shifter at the tempo, its change marked on the played clock where the sound
    // at the new tempo starts: after what is queued, what the shifter has ready and what
    // its stretcher still holds.
    void ApplyTempo(int tempo);
    // Takes over whatever was set up for the key's current format.
    void EnsureShifter();
    // Fills block index with the next frames of the spectral tail.
    BlockRead ReadTailBlock(int index);
    bool QueueBlock(int index, unsigned length);
    // Sets the peaks of a played block.
    void MeasurePeaks(int index, unsigned length);
    // showNs: when the window is to show the peaks (EngineNotifications::OnPosition).
    void NotifyPosition(std::int64_t showNs);
    void NotifyPlayEnd(std::uint32_t playback);
    // Clears m_playing and hands every queued block back as one not to be reported.
    void ResetQueue();
    void RewindSource();
    // The source at its start again if the song's end left that to do.
    void RewindIfPending();
    void EndPlaying();
    // Pause, take back what is queued and fill blocks 0 to 39 (Play and Prime).
    void StartQueue();
    void CloseWaveOut();

    // ============================================ end of playback: streaming core

    BassHistory& m_bassHistory;
    unsigned m_bufferSize = 0;
    AudioFormat m_format;
    std::unique_ptr<AudioSource> m_source;
    // The window's position follows the source's read position (see AudioSource).
    bool m_readAheadPosition = false;
    EngineNotifications* m_notify = nullptr;
    std::atomic<std::int64_t> m_length{0};
    std::atomic<double> m_bytesPerSecond{0};
    std::atomic<std::int64_t> m_lengthFrames{0};
    std::atomic<unsigned> m_rate{0};
    // The song ended on the engine's thread: the source is rewound on the window's,
    // before the next queue or seek, since some sources reopen their file to rewind.
    bool m_rewindPending = false; // m_fillLock's
    std::atomic<int> m_readError{0};
    std::atomic<bool> m_decoderFailed{false};
    std::atomic<float> m_levelGain{1.0f};

    std::unique_ptr<std::uint8_t[]> m_bufferMemory;
    // Set up at the open (window's thread), then used by whoever fills blocks under
    // m_fillLock; every discontinuity of the stream resets it (ResetQueue, Seek).
    VoiceRemover m_voice;
    // The spectral output ends a window after the song: after the source's last block
    // that many frames of silence are played through it (Pending), once (Done).
    enum class Tail { None, Pending, Done };
    Tail m_tail = Tail::None;
    unsigned m_tailFrames = 0;
    std::uint8_t* m_outBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_centreBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_bassBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_dryBuf = nullptr; // the unshifted block faded out at a key's start

    // The key change. m_shifter is replaced by the window's thread and used by
    // whichever thread fills, both under m_fillLock; the flags are m_fillLock's too.
    std::unique_ptr<PitchShifter> m_shifter;
    bool m_shifting = false;      // the blocks go through the shifter since the queue began
    bool m_sourceDone = false;    // shifting, and the source has given its last block
    bool m_queueFresh = false;    // the next block is the first of a queue
    std::int64_t m_runFrames = 0; // frames queued since the device's last reset
    int m_plainBlocks = 0;        // blocks queued unshifted, in a row, since the queue began
    std::size_t m_sourceBlockFrames =
        0; // the source's last whole block, the shifted blocks' length
    void NoteSourceBlock(const BlockRead& block);
    // Gives the shifter the sound of the plain blocks queued before block index.
    void PrerollFrom(int index);

    // ================================================ playback: members
    // Device, ring headers and counters. Who touches what is told in the .cpp, at
    // "Keeping the two threads apart".
    std::unique_ptr<SoundOutput> m_output; // written under m_fillLock
    // A new run starts wherever the queue starts afresh; a reset holds the time heard.
    PlayedClock m_played;
    // A new run of the played clock at source position pos.
    void StartPlayedRun(std::int64_t pos);
    SoundBlock m_blocks[BLOCK_COUNT] = {};
    std::int64_t m_blockEndPos[BLOCK_COUNT] = {};
    std::atomic<std::int64_t> m_position{0};
    std::atomic<std::uint16_t> m_peakLeft{0};
    std::atomic<std::uint16_t> m_peakRight{0};
    std::atomic<std::uint32_t> m_playback{0};
    mutable std::mutex m_fillLock;
    std::condition_variable m_allReturned;
    std::uint64_t m_written = 0;   // blocks the device accepted
    std::uint64_t m_returned = 0;  // reports handled
    std::uint64_t m_staleUpTo = 0; // returns up to this number were taken back by a reset
    // ============================================ end of playback: members
};
