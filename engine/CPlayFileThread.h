#pragma once
// The audio engine: one open source (WAV or MP3), a ring of 80 blocks with their
// buffers, the processing settings and, for the playing engine, the output device and
// the thread that refills played blocks. The export engine uses the same object
// without a device or thread.
#include "EngineThread.h"
#include "FilterSettings.h"
#include "Mp3DecodeStream.h"
#include "Mp3Decoder.h"
#include "Mp3Source.h"
#include "OutputWavFile.h"
#include "PlayedClock.h"
#include "ResourceModule.h"
#include "WavSource.h"
#include "WaveFormat.h"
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
    static constexpr int EXPORT_BLOCKS = 10; // the export uses the first ten blocks in turn

    CPlayFileThread();
    ~CPlayFileThread() override;
    CPlayFileThread(const CPlayFileThread&) = delete;
    CPlayFileThread& operator=(const CPlayFileThread&) = delete;

    // --- set-up and settings (caller's thread) ---
    void SetResourceModule(HINSTANCE module) { m_hResModule = module; }
    HINSTANCE GetResourceModule() const { return m_hResModule; }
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

    // --- buffers ---
    // Allocates the four buffers of every block, m_nBufferSize bytes each. FALSE when
    // the memory cannot be had (nothing is then allocated).
    BOOL AllocBuffers();
    void FreeBuffers();
    void CloseIfOpen();
    void PumpMessages();

    // --- filter, on block index of the ring ---
    void ProcessWavBlock(int index, unsigned length);
    void ProcessDecodedBlock(int index, unsigned length);
    void CancelCentre(int index, unsigned length);
    void ApplyVolume(int index, unsigned length);
    static int Clamp16(int value);

    // --- WAV source ---
    BOOL OpenWav(const std::string& path);
    BOOL OpenWavForExport(const std::string& path);

    // --- closing ---
    void Close();

    // --- export ---
    // Creates the output and writes its headers. FALSE, after telling the user why,
    // when the file cannot be created or is the source itself.
    BOOL CreateOutputFile(const std::string& path);
    // Read, filter and write block by block while m_bExportRun is set; the output is
    // closed as a complete file in any case. FALSE when the output could not be
    // written (the user has been told, and the broken file removed).
    BOOL ExportWav();

    // --- MP3 source ---
    // Opens the file and sets up its decoding: the source kind becomes MP3, the file
    // stays at its first frame, the buffers are allocated and m_bOpen is set. FALSE
    // after the message the refusal calls for (none for a file that cannot be opened
    // or holds no frame); m_bOpen then stays clear and nothing stays open.
    BOOL OpenMp3Source(const std::string& path);
    // The frame search, the header checks and the decoder's set-up.
    BOOL InitMp3Decoder();
    // Releases the decoder, its buffers and the file; does nothing when none is open.
    // m_bOpen and the block buffers are Close's.
    void CloseMp3Source();
    // One block of the MP3 source: reads up to 500 bytes at the file's position into
    // m_pReadBuf[index] (*bytesRead = bytes read, 0 at the end of the file or after a
    // failed read), converts them and copies the PCM decoded so far into
    // m_pOutBuf[index]. Returns its length in bytes, at most m_nBufferSize. Allocates
    // nothing. Not to be run at the same time as another conversion, seek or rewind of
    // the same engine.
    unsigned ConvertMp3Block(int index, long* bytesRead);
    // Read, convert, filter and write block by block while m_bExportRun is set; the
    // final empty read writes nothing. The output is closed as a complete file; the
    // source stays open for CloseMp3Source. FALSE when the output could not be written.
    BOOL ExportMp3();
    // The file's read position in bytes from its first byte.
    std::int32_t GetMp3ReadPos() const;
    // Moves the file to byte pos (no frame alignment) or to byte 0; the decoder drops
    // what it holds and resynchronises on the next frame.
    void SeekMp3(unsigned pos);
    void RewindMp3();
    const Mp3WaveFormat& Mp3Format() const { return m_mp3Format; }
    const Mp3Decoder* Decoder() const { return m_pDecoder.get(); }
    const Mp3StreamHeader& DecoderHeader() const { return m_acmHeader; }

    // --- position (bytes of the source) ---
    void Seek(unsigned pos);
    std::int32_t GetPosition() const;
    std::int32_t GetLength() const;
    double GetBytesPerSecond() const;

    // ================================================ playback: device and transport
    // Opens the output device for m_wfxOut, starting the engine's thread if its owner
    // has not. FALSE after message 36 when no device can be had.
    BOOL OpenWaveOut();
    BOOL OpenMp3(const std::string& path);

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
    // Peaks of a played block, posted as UM_POSITION (engine's thread).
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

    // --- what the window and the export's owner read and write directly ---
    FilterSettings m_settings;
    std::atomic<BOOL> m_bPaused{FALSE};
    std::atomic<BOOL> m_bPlaying{FALSE};
    std::atomic<BOOL> m_bOpen{FALSE};
    std::atomic<BOOL> m_bExportRun{FALSE};
    HWND m_hProgressWnd = nullptr;

    // --- state, read-only for tests and owners ---
    bool IsMp3() const { return m_bMp3; }
    unsigned BufferSize() const { return m_nBufferSize; }
    unsigned ReadSize() const { return m_nReadSize; }
    const WaveFormatEx& SourceFormat() const { return m_wav.SourceFormat(); }
    const WaveFormatEx& OutFormat() const { return m_wfxOut; }
    const WavSource& Wav() const { return m_wav; }
    std::uint8_t* ReadBuffer(int index) const { return m_pReadBuf[index]; }
    std::uint8_t* OutBuffer(int index) const { return m_pOutBuf[index]; }
    std::uint8_t* CentreBuffer(int index) const { return m_pCentreBuf[index]; }
    std::uint8_t* BassBuffer(int index) const { return m_pBassBuf[index]; }

protected:
    BOOL OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // ================================================ playback: streaming core
    // All of these run with m_fillLock held.
    BOOL FillWavBlock(int index);
    BOOL FillMp3Block(int index);
    BOOL FillBlock(int index) { return m_bMp3 ? FillMp3Block(index) : FillWavBlock(index); }
    BOOL QueueBlock(int index, unsigned length);
    // Sets the peaks of a played block; returns them packed as UM_POSITION carries them.
    WPARAM MeasurePeaks(int index, unsigned length);
    void OnWomDone(WPARAM device, LPARAM header);
    // Clears m_bPlaying and hands every queued block back as one not to be reported.
    void ResetQueue();
    void RewindSource();
    void EndPlaying();
    // Pause, take back what is queued and fill blocks 0 to 39 (Play and Prime).
    void StartQueue();
    void CloseWaveOut();

    // ============================================ end of playback: streaming core

    BOOL OpenWavSource(const std::string& path, WavSource::Geometry geometry);
    void ShowProgramMessage(const std::string& text) const;
    void ShowOutputError(const char* what) const;
    void ReportExportProgress(double percent);
    BOOL FinishExport(bool written);

    unsigned m_nBufferSize = 0;
    unsigned m_nReadSize = 0;
    WaveFormatEx m_wfxOut;
    HINSTANCE m_hResModule = nullptr;
    bool m_bMp3 = false;
    std::string m_strSourcePath;

    WavSource m_wav;

    std::unique_ptr<std::uint8_t[]> m_bufferMemory;
    std::uint8_t* m_pReadBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_pOutBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_pCentreBuf[BLOCK_COUNT] = {};
    std::uint8_t* m_pBassBuf[BLOCK_COUNT] = {};

    OutputWavFile m_output;

    // ================================================ playback: members
    // Device, ring headers and counters. Who touches what is told in the .cpp, at
    // "Keeping the two threads apart".
    HWAVEOUT m_hWaveOut = nullptr;
    // A new run starts wherever the queue starts afresh; a reset holds the time heard.
    PlayedClock m_played;
    // Sample frames of the song before source position pos.
    std::int64_t FramesAtPosition(std::int64_t pos) const;
    void StartPlayedRun(std::int64_t pos);
    MMRESULT m_mmrOpen = MMSYSERR_NOERROR;
    WAVEHDR m_waveHdr[BLOCK_COUNT] = {};
    std::int32_t m_nBlockEndPos[BLOCK_COUNT] = {};
    std::atomic<std::int32_t> m_nPosition{0};
    std::atomic<WORD> m_wPeakLeft{0};
    std::atomic<WORD> m_wPeakRight{0};
    mutable std::mutex m_fillLock;
    std::condition_variable m_allReturned;
    std::uint64_t m_nWritten = 0;   // blocks the device accepted
    std::uint64_t m_nReturned = 0;  // MM_WOM_DONE handled
    std::uint64_t m_nStaleUpTo = 0; // returns up to this number were taken back by a reset
    // ============================================ end of playback: members

    // --- MP3 source: the file, its format and its decoding ---
    Mp3Source m_hFile;
    Mp3WaveFormat m_mp3Format;
    Mp3DecodeStream m_hAcmStream;
    std::unique_ptr<Mp3Decoder> m_pDecoder;
    Mp3StreamHeader m_acmHeader;
    std::unique_ptr<std::uint8_t[]> m_pwfxPcm; // the PCM format record the decoder proposed
};
