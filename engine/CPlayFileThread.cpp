#include "CPlayFileThread.h"

#include "EngineMessages.h"
#include "UiServices.h"
#include "VocalFilter.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Larger block sets than this come only from nonsensical format chunks; refusing
// them up front beats letting the allocation take the machine's memory.
constexpr std::size_t kMaxBufferMemory = std::size_t(256) << 20;

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

CPlayFileThread::CPlayFileThread() = default;

CPlayFileThread::~CPlayFileThread() {
    // Stop and close first, then end the thread: it can never touch what follows.
    CloseIfOpen();
    EndThread();
    if (m_output.IsOpen())
        m_output.Discard();
    m_wav.Close();
    CloseMp3Source();
    FreeBuffers();
}

// ---------------------------------------------------------------- buffers

BOOL CPlayFileThread::AllocBuffers() {
    FreeBuffers();
    const std::size_t size = m_nBufferSize;
    const std::size_t total = size * 4 * BLOCK_COUNT;
    if (total > kMaxBufferMemory)
        return FALSE;
    // One allocation for all 320 buffers; a zero size still gets distinct pointers.
    m_bufferMemory.reset(new (std::nothrow) std::uint8_t[total ? total : 1]);
    if (!m_bufferMemory)
        return FALSE;
    std::uint8_t* p = m_bufferMemory.get();
    for (int i = 0; i < BLOCK_COUNT; ++i) {
        m_pReadBuf[i] = p;
        m_pOutBuf[i] = p + size;
        m_pCentreBuf[i] = p + 2 * size;
        m_pBassBuf[i] = p + 3 * size;
        p += 4 * size;
    }
    return TRUE;
}

void CPlayFileThread::FreeBuffers() {
    m_bufferMemory.reset();
    for (int i = 0; i < BLOCK_COUNT; ++i)
        m_pReadBuf[i] = m_pOutBuf[i] = m_pCentreBuf[i] = m_pBassBuf[i] = nullptr;
}

void CPlayFileThread::CloseIfOpen() {
    if (m_bOpen) {
        Stop();
        Close();
    }
}

void CPlayFileThread::PumpMessages() {
    Ui().PumpMessages();
}

// ---------------------------------------------------------------- filter

void CPlayFileThread::ProcessWavBlock(int index, unsigned length) {
    if (m_wav.SourceFormat().wBitsPerSample == 8)
        VocalFilter::Widen8(m_pReadBuf[index], m_pOutBuf[index], length / 2);
    else
        std::copy_n(m_pReadBuf[index], length, m_pOutBuf[index]);
    ProcessDecodedBlock(index, length);
}

void CPlayFileThread::ProcessDecodedBlock(int index, unsigned length) {
    VocalFilter::Process(m_settings.Snapshot(), m_pOutBuf[index], m_pCentreBuf[index],
                         m_pBassBuf[index], length);
}

void CPlayFileThread::CancelCentre(int index, unsigned length) {
    VocalFilter::CancelCentre(m_settings.Snapshot(), m_pOutBuf[index], m_pCentreBuf[index],
                              m_pBassBuf[index], length);
}

void CPlayFileThread::ApplyVolume(int index, unsigned length) {
    VocalFilter::ApplyVolume(m_settings.fVolume, m_pOutBuf[index], length);
}

int CPlayFileThread::Clamp16(int value) {
    return VocalFilter::Clamp16(value);
}

// ---------------------------------------------------------------- WAV source

BOOL CPlayFileThread::OpenWavSource(const std::string& path, WavSource::Geometry geometry) {
    if (!m_wav.Open(path, m_hResModule, geometry))
        return FALSE;
    m_wfxOut = m_wav.OutFormat();
    m_nBufferSize = m_wav.BufferSize();
    m_nReadSize = m_wav.ReadSize();
    if (!AllocBuffers()) {
        m_wav.Close();
        ShowProgramMessage("There is not enough memory to open this file.");
        return FALSE;
    }
    m_strSourcePath = path;
    return TRUE;
}

BOOL CPlayFileThread::OpenWav(const std::string& path) {
    CloseIfOpen();
    if (!OpenWavSource(path, WavSource::Geometry::Playback))
        return FALSE;
    m_bMp3 = false;
    m_nPosition = 0;
    m_bOpen = TRUE;
    if (!OpenWaveOut()) {
        // Nothing can be played: the file and the buffers go again at once.
        m_bOpen = FALSE;
        m_wav.Close();
        FreeBuffers();
        return FALSE;
    }
    return TRUE;
}

BOOL CPlayFileThread::OpenWavForExport(const std::string& path) {
    if (!OpenWavSource(path, WavSource::Geometry::Export))
        return FALSE;
    m_bOpen = TRUE;
    return TRUE;
}

void CPlayFileThread::Close() {
    CloseWaveOut();
    if (m_bMp3)
        CloseMp3Source();
    else
        m_wav.Close();
    FreeBuffers();
    m_bOpen = FALSE;
}

// ---------------------------------------------------------------- export

void CPlayFileThread::ShowProgramMessage(const std::string& text) const {
    Ui().MessageBox(Ui().MainWindow(), text, kProgramCaption, MB_OK | MB_ICONINFORMATION);
}

void CPlayFileThread::ShowOutputError(const char* what) const {
    ShowProgramMessage(std::string(what) + " \"" + m_output.Path() + "\":\n" +
                       m_output.ErrorText() + ".");
}

BOOL CPlayFileThread::CreateOutputFile(const std::string& path) {
    if (SameFile(path, m_strSourcePath)) {
        ShowProgramMessage("Cannot save to \"" + path +
                           "\":\nit is the file being read. Choose another name.");
        return FALSE;
    }
    if (!m_output.Create(path, m_wfxOut)) {
        ShowOutputError("Cannot create");
        return FALSE;
    }
    return TRUE;
}

void CPlayFileThread::ReportExportProgress(double percent) {
    const WPARAM p = percent > 100.0 ? 100 : WPARAM(std::uint16_t(percent));
    Ui().PostMessage(m_hProgressWnd, UM_EXPORT_PROGRESS, p, 0);
    PumpMessages();
}

// Closes the output as a complete file, or removes it when a write failed, and lets
// the progress window finish either way.
BOOL CPlayFileThread::FinishExport(bool written) {
    if (written && !m_output.Finish())
        written = false;
    if (!written) {
        ShowOutputError("Cannot write");
        m_output.Discard();
    }
    Ui().SetTimer(m_hProgressWnd, IDT_EXPORT_FINISH, EXPORT_FINISH_MS);
    return written ? TRUE : FALSE;
}

BOOL CPlayFileThread::ExportWav() {
    const unsigned bits = m_wav.SourceFormat().wBitsPerSample;
    const double dataSize = m_wav.Length();
    if (!m_output.IsOpen()) {
        // CreateOutputFile has told the user why; there is nothing to write to.
        m_wav.Close();
        m_bOpen = FALSE;
        Ui().SetTimer(m_hProgressWnd, IDT_EXPORT_FINISH, EXPORT_FINISH_MS);
        return FALSE;
    }
    bool written = true;
    int index = 0;
    do {
        const long n = m_wav.Read(m_pReadBuf[index], m_nReadSize);
        if (n <= 0)
            break;
        const unsigned length = unsigned(n) * 16 / bits;
        ProcessWavBlock(index, length);
        if (!m_output.Append(m_pOutBuf[index], length)) {
            written = false;
            break;
        }
        index = (index + 1) % EXPORT_BLOCKS;
        if (index == 0)
            ReportExportProgress(double(m_wav.ReadPosition()) * 100.0 / dataSize);
    } while (m_bExportRun);

    m_wav.Close();
    m_bOpen = FALSE;
    return FinishExport(written);
}

// ---------------------------------------------------------------- position

void CPlayFileThread::Seek(unsigned pos) {
    std::lock_guard lock(m_fillLock);
    if (m_bMp3)
        SeekMp3(pos);
    else
        m_nPosition = std::int32_t(m_wav.Seek(pos));
    // Stopped or held, the words show the new place at once; playing goes on
    // counting from where its queue began.
    if (!m_bPlaying)
        StartPlayedRun(m_bMp3 ? std::int64_t(pos) : m_wav.ReadPosition());
}

std::int64_t CPlayFileThread::FramesAtPosition(std::int64_t pos) const {
    if (m_bMp3) {
        const double bytesPerSecond = m_mp3Format.wfx.nAvgBytesPerSec;
        return bytesPerSecond > 0
                   ? std::int64_t(double(pos) * m_wfxOut.nSamplesPerSec / bytesPerSecond)
                   : 0;
    }
    const unsigned align = m_wav.SourceFormat().nBlockAlign;
    return align ? pos / align : 0;
}

void CPlayFileThread::StartPlayedRun(std::int64_t pos) {
    m_played.StartRun(FramesAtPosition(pos), m_played.DeviceResets());
}

std::int32_t CPlayFileThread::GetPosition() const {
    if (m_bMp3) {
        std::lock_guard lock(m_fillLock);
        return GetMp3ReadPos();
    }
    const std::int32_t pos = m_nPosition;
    return pos < 0 ? 0 : pos;
}

std::int32_t CPlayFileThread::GetLength() const {
    return m_bMp3 ? std::int32_t(m_hFile.Size()) : std::int32_t(m_wav.Length());
}

double CPlayFileThread::GetBytesPerSecond() const {
    return m_bMp3 ? m_mp3Format.wfx.nAvgBytesPerSec : m_wav.SourceFormat().nAvgBytesPerSec;
}

// ================================================================ playback
//
// Keeping the two threads apart
//
// The window's thread runs the transport (Play, Prime, Reset, Stop, Seek, ...) and
// fills blocks 0 to 39 in Play and Prime; the engine's thread refills one block per
// MM_WOM_DONE. Both fill under m_fillLock, which is only ever held for one block's
// read, filter and queue (tens of microseconds for WAV) or for a device call that
// only moves pointers; Play and Prime take it afresh for every block. So no block is
// filled by two threads at once, and neither thread waits long for the other.
// m_fillLock guards the source's read position, the block buffers, m_waveHdr,
// m_nBlockEndPos, the peaks and the three counters below; m_bPlaying, m_bPaused and
// m_nPosition are atomics that the window may read without it. Messages to the
// window are posted after the lock is let go.
//
// A block that a reset took back must never be reported or refilled, even when its
// MM_WOM_DONE is handled after a new queue has started. The device returns every
// written block exactly once and in the order written, and the thread's queue keeps
// that order, so the n-th MM_WOM_DONE is the n-th write. m_nWritten counts writes,
// m_nReturned the MM_WOM_DONE handled; every reset (Reset, Stop, the end of the
// source, and Play and Prime, which first take back whatever is still queued) sets
// m_nStaleUpTo = m_nWritten. A return numbered up to m_nStaleUpTo belongs to a queue
// that no longer exists and is only unprepared.
//
// Close waits, without the lock, until every written block has come back through
// the thread (m_nReturned == m_nWritten), so no message can name a closed device;
// after a reset that takes as long as the thread needs to skip the returned blocks.

// ---------------------------------------------------------------- device

BOOL CPlayFileThread::OpenWaveOut() {
    if (!IsRunning() && CreateThread())
        SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
    WaveOutFormat format;
    format.nChannels = m_wfxOut.nChannels;
    format.nSamplesPerSec = m_wfxOut.nSamplesPerSec;
    format.wBitsPerSample = 16;
    {
        std::lock_guard lock(m_fillLock);
        m_nWritten = m_nReturned = m_nStaleUpTo = 0;
    }
    m_mmrOpen = IsRunning() ? waveOutOpen(&m_hWaveOut, format, this) : MMSYSERR_ERROR;
    if (m_mmrOpen == MMSYSERR_NOERROR) {
        m_played.SetDevice(&m_hWaveOut->Played(), format.nSamplesPerSec);
        m_played.StartRun(0, m_played.DeviceResets());
        return TRUE;
    }
    m_hWaveOut = nullptr;
    Ui().MessageBox(Ui().MainWindow(), LoadModuleString(m_hResModule, IDS_NO_DEVICE),
                    LoadModuleString(m_hResModule, IDS_WINDOW_TITLE), MB_ICONINFORMATION);
    return FALSE;
}

void CPlayFileThread::CloseWaveOut() {
    if (!m_hWaveOut)
        return;
    std::unique_lock lock(m_fillLock);
    ResetQueue();
    m_allReturned.wait(lock, [this] { return m_nReturned == m_nWritten || !IsRunning(); });
    m_played.SetDevice(nullptr, 0);
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
}

std::uint64_t CPlayFileThread::BlocksWritten() const {
    std::lock_guard lock(m_fillLock);
    return m_nWritten;
}

std::uint64_t CPlayFileThread::BlocksReturned() const {
    std::lock_guard lock(m_fillLock);
    return m_nReturned;
}

BOOL CPlayFileThread::OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case MM_WOM_DONE:
        OnWomDone(wParam, lParam);
        return TRUE;
    default:
        return FALSE; // the device's open and close notices have no handler
    }
}

// ---------------------------------------------------------------- streaming core

BOOL CPlayFileThread::QueueBlock(int index, unsigned length) {
    WAVEHDR& header = m_waveHdr[index];
    header.lpData = m_pOutBuf[index];
    header.dwBufferLength = length;
    header.dwFlags = 0;
    header.dwLoops = 0;
    if (waveOutPrepareHeader(m_hWaveOut, &header) != MMSYSERR_NOERROR ||
        waveOutWrite(m_hWaveOut, &header) != MMSYSERR_NOERROR)
        return FALSE;
    ++m_nWritten;
    return TRUE;
}

BOOL CPlayFileThread::FillWavBlock(int index) {
    const long got = m_wav.Read(m_pReadBuf[index], m_nReadSize);
    const unsigned n = got > 0 ? unsigned(got) : 0; // a failed read ends the source
    m_waveHdr[index].dwUser = n < m_nReadSize ? BLOCK_COUNT : std::uintptr_t(index);
    m_nBlockEndPos[index] = std::int32_t(m_wav.ReadPosition());
    const unsigned length = n * 16 / m_wav.SourceFormat().wBitsPerSample;
    ProcessWavBlock(index, length);
    return QueueBlock(index, length);
}

BOOL CPlayFileThread::FillMp3Block(int index) {
    long got = 0;
    const unsigned length = ConvertMp3Block(index, &got);
    const unsigned n = got > 0 ? unsigned(got) : 0;
    m_waveHdr[index].dwUser = n < m_pDecoder->nSourceBlock ? BLOCK_COUNT : std::uintptr_t(index);
    ProcessDecodedBlock(index, length);
    return QueueBlock(index, length);
}

void CPlayFileThread::ResetQueue() {
    m_bPlaying = FALSE;
    m_nStaleUpTo = m_nWritten;
    if (m_hWaveOut) {
        // The words hold what was heard last until a new run starts.
        m_played.StartRun(std::int64_t(m_played.HeardFrame(PlayedFrames::NowNs())),
                          m_played.DeviceResets() + 1);
        waveOutReset(m_hWaveOut);
    }
}

void CPlayFileThread::RewindSource() {
    if (m_bMp3)
        RewindMp3();
    else
        m_wav.Rewind();
    m_played.StartRun(0, m_played.DeviceResets());
}

// The source has run out (or the device took no more): stop and rewind. The caller
// tells the window (UM_PLAY_END) once it has let go of m_fillLock.
void CPlayFileThread::EndPlaying() {
    ResetQueue();
    RewindSource();
}

// The window is told after m_fillLock is let go, so a window that is slow to take a
// posted message never holds up the transport.
void CPlayFileThread::OnWomDone(WPARAM device, LPARAM header) {
    std::unique_lock lock(m_fillLock);
    auto* hdr = reinterpret_cast<WAVEHDR*>(header);
    if (!m_hWaveOut || HWAVEOUT(device) != m_hWaveOut)
        return;
    waveOutUnprepareHeader(m_hWaveOut, hdr);
    const bool stale = ++m_nReturned <= m_nStaleUpTo;
    if (m_nReturned == m_nWritten)
        m_allReturned.notify_all();
    if (stale || !m_bPlaying)
        return;
    const std::uintptr_t index = hdr->dwUser;
    bool ended = true;
    WPARAM peaks = 0;
    const bool report = index < std::uintptr_t(BLOCK_COUNT);
    if (report) {
        if (!m_bMp3)
            m_nPosition = m_nBlockEndPos[index];
        peaks = MeasurePeaks(int(index), hdr->dwBufferLength);
        // A device that takes no more ends playing as the end of the source does.
        ended = !FillBlock(int((index + QUEUE_DEPTH) % BLOCK_COUNT));
    }
    if (ended)
        EndPlaying();
    lock.unlock();
    if (report)
        Ui().PostMessage(Ui().MainWindow(), UM_POSITION, peaks, LPARAM(peaks));
    if (ended)
        Ui().PostMessage(Ui().MainWindow(), UM_PLAY_END, 0, 0);
}

void CPlayFileThread::ReportLevels(int index, unsigned length) {
    WPARAM peaks;
    {
        std::lock_guard lock(m_fillLock);
        peaks = MeasurePeaks(index, length);
    }
    Ui().PostMessage(Ui().MainWindow(), UM_POSITION, peaks, LPARAM(peaks));
}

WPARAM CPlayFileThread::MeasurePeaks(int index, unsigned length) {
    const std::uint8_t* p = m_pOutBuf[index];
    auto magnitude = [p](unsigned at) {
        const int v = std::int16_t(std::uint16_t(p[at] | p[at + 1] << 8));
        return WORD(v < 0 ? -v : v);
    };
    WORD left = 0;
    WORD right = 0;
    for (unsigned at = 0; at + 1 < length; at += 4) {
        left = std::max(left, magnitude(at));
        if (at + 3 < length)
            right = std::max(right, magnitude(at + 2));
    }
    if (m_wfxOut.nChannels == 1)
        left = right = std::max(left, right);
    m_wPeakLeft = left;
    m_wPeakRight = right;
    return WPARAM(left) + 65536u * WPARAM(right);
}

// ---------------------------------------------------------------- transport

void CPlayFileThread::StartQueue() {
    if (!m_bOpen || !m_hWaveOut)
        return;
    {
        std::lock_guard lock(m_fillLock);
        // Whatever is still queued comes back first, so that no block is written
        // twice or refilled while the device plays it.
        waveOutPause(m_hWaveOut);
        ResetQueue();
        StartPlayedRun(m_bMp3 ? GetMp3ReadPos() : m_wav.ReadPosition());
        m_bPlaying = TRUE;
    }
    for (int i = 0; i < QUEUE_DEPTH; ++i) {
        std::unique_lock lock(m_fillLock);
        if (!FillBlock(i)) {
            // The device takes no more: playing ends as at the end of the source.
            EndPlaying();
            lock.unlock();
            Ui().PostMessage(Ui().MainWindow(), UM_PLAY_END, 0, 0);
            break;
        }
    }
}

void CPlayFileThread::Play() {
    StartQueue();
    if (m_hWaveOut)
        waveOutRestart(m_hWaveOut);
}

void CPlayFileThread::Prime() {
    StartQueue();
}

void CPlayFileThread::Restart() {
    if (m_hWaveOut)
        waveOutRestart(m_hWaveOut);
}

void CPlayFileThread::Reset() {
    std::lock_guard lock(m_fillLock);
    ResetQueue();
}

void CPlayFileThread::Stop() {
    std::lock_guard lock(m_fillLock);
    ResetQueue();
    if (m_bOpen)
        RewindSource();
}

void CPlayFileThread::TogglePause() {
    m_bPaused = !m_bPaused;
    if (!m_hWaveOut)
        return;
    if (m_bPaused)
        waveOutPause(m_hWaveOut);
    else
        waveOutRestart(m_hWaveOut);
}

void CPlayFileThread::Pause() {
    m_bPaused = TRUE;
    PauseDevice();
}

void CPlayFileThread::PauseDevice() {
    if (m_hWaveOut)
        waveOutPause(m_hWaveOut);
}

BOOL CPlayFileThread::OpenMp3(const std::string& path) {
    CloseIfOpen();
    if (!OpenMp3Source(path))
        return FALSE;
    // m_bOpen stays set on failure, so a later CloseIfOpen releases the source.
    return OpenWaveOut();
}

// ---------------------------------------------------------------- MP3 source

namespace {

constexpr const char* kMsgVersion = "Not a supported MP3 version";
constexpr const char* kMsgLayer =
    "Not a correct MP3 type.\nSupported MP3 format is MPEG I Layer-3.";

const char* StreamOpenMessage(Mp3StreamError error) {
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

BOOL RefuseMp3(const char* text) {
    Ui().AppMessageBox(text);
    return FALSE;
}

} // namespace

BOOL CPlayFileThread::OpenMp3Source(const std::string& path) {
    CloseMp3Source();
    m_bMp3 = true;
    // A file that cannot be opened is not reported: the frame search finds nothing.
    m_hFile.Open(path);
    if (!InitMp3Decoder()) {
        CloseMp3Source();
        return FALSE;
    }
    m_nBufferSize = m_pDecoder->nPcmBufSize;
    if (!AllocBuffers()) {
        CloseMp3Source();
        ShowProgramMessage("There is not enough memory to open this file.");
        return FALSE;
    }
    m_strSourcePath = path;
    m_bOpen = TRUE;
    return TRUE;
}

BOOL CPlayFileThread::InitMp3Decoder() {
    if (!m_hFile.FindFirstFrame())
        return FALSE;
    std::uint8_t bytes[4];
    if (!m_hFile.PeekHeader(bytes))
        return FALSE;
    const Mp3FrameHeader header = Mp3FrameHeader::Parse(bytes);
    if (header.version == Mp3FrameHeader::kVersionReserved)
        return RefuseMp3(kMsgVersion);
    if (header.layer != Mp3FrameHeader::kLayer3)
        return RefuseMp3(kMsgLayer);
    // The reserved sampling index leaves the stream without a rate.
    if (header.SampleRate() == 0)
        return RefuseMp3(kMsgVersion);

    m_pDecoder.reset(new (std::nothrow) Mp3Decoder);
    if (!m_pDecoder)
        return RefuseMp3("Error #0001");
    const std::uint32_t formatSize = Mp3DecodeStream::MaxFormatSize();
    if (formatSize < WaveFormatEx::kSize)
        return RefuseMp3("Error #0002");
    m_pwfxPcm.reset(new (std::nothrow) std::uint8_t[formatSize]());
    if (!m_pwfxPcm)
        return RefuseMp3("Error #0003");
    m_mp3Format = Mp3Source::FormatOf(header);
    m_pwfxPcm[0] = std::uint8_t(WAVE_FORMAT_PCM);
    m_pwfxPcm[1] = std::uint8_t(WAVE_FORMAT_PCM >> 8);

    const Mp3StreamFormat source{m_mp3Format.wfx.nChannels, m_mp3Format.wfx.nSamplesPerSec,
                                 m_mp3Format.wfx.nAvgBytesPerSec};
    if (!Mp3DecodeStream::SuggestPcm(source, m_pwfxPcm.get(), formatSize)) {
        Ui().PostMessage(Ui().MainWindow(), UM_DECODER_HELP, 0, 0);
        return FALSE;
    }
    const Mp3StreamError opened = m_hAcmStream.Open(source, m_pwfxPcm.get());
    if (opened != Mp3StreamError::None)
        return RefuseMp3(StreamOpenMessage(opened));
    std::uint32_t bound = 0;
    if (!m_hAcmStream.SourceToPcmSize(m_pDecoder->nSourceBlock, &bound))
        return RefuseMp3("Error #0005");
    m_pDecoder->nPcmBufSize = bound;
    m_wfxOut = WaveFormatEx::FromBytes(m_pwfxPcm.get());

    m_pDecoder->pSourceBuf.reset(new (std::nothrow) std::uint8_t[m_pDecoder->nSourceBlock]);
    if (!m_pDecoder->pSourceBuf)
        return RefuseMp3("Error #0006");
    m_pDecoder->pPcmBuf.reset(new (std::nothrow) std::uint8_t[bound]);
    if (!m_pDecoder->pPcmBuf)
        return RefuseMp3("Error #0007");
    m_nBufferSize = bound;

    m_acmHeader = Mp3StreamHeader{};
    m_acmHeader.pbSrc = m_pDecoder->pSourceBuf.get();
    m_acmHeader.cbSrcLength = m_pDecoder->nSourceBlock;
    m_acmHeader.dwSrcUser = m_pDecoder->nSourceBlock;
    m_acmHeader.pbDst = m_pDecoder->pPcmBuf.get();
    m_acmHeader.cbDstLength = bound;
    m_acmHeader.dwDstUser = bound;
    return TRUE;
}

void CPlayFileThread::CloseMp3Source() {
    m_hAcmStream.Close();
    m_hFile.Close();
    if (m_pDecoder) {
        m_pDecoder->pSourceBuf.reset();
        m_pDecoder->pPcmBuf.reset();
    }
    m_pDecoder.reset();
    m_pwfxPcm.reset();
    m_acmHeader = Mp3StreamHeader{};
}

unsigned CPlayFileThread::ConvertMp3Block(int index, long* bytesRead) {
    *bytesRead = 0;
    if (!m_pDecoder || !m_pReadBuf[index])
        return 0;
    // The bound is always far above 500 bytes, but the read must fit the block.
    const unsigned want = std::min(m_pDecoder->nSourceBlock, m_nBufferSize);
    const long n = m_hFile.Read(m_pReadBuf[index], want);
    *bytesRead = n;
    m_acmHeader.pbSrc = m_pReadBuf[index];
    m_acmHeader.cbSrcLength = std::uint32_t(n);
    m_hAcmStream.Convert(m_acmHeader);
    const unsigned used = std::min(m_acmHeader.cbDstLengthUsed, m_nBufferSize);
    std::copy_n(m_pDecoder->pPcmBuf.get(), used, m_pOutBuf[index]);
    return used;
}

BOOL CPlayFileThread::ExportMp3() {
    if (!m_output.IsOpen()) {
        // CreateOutputFile has told the user why; there is nothing to write to.
        Ui().SetTimer(m_hProgressWnd, IDT_EXPORT_FINISH, EXPORT_FINISH_MS);
        return FALSE;
    }
    bool written = true;
    int index = 0;
    do {
        long n = 0;
        const unsigned length = ConvertMp3Block(index, &n);
        ProcessDecodedBlock(index, length);
        if (n == 0)
            break;
        if (!m_output.Append(m_pOutBuf[index], length)) {
            written = false;
            break;
        }
        index = (index + 1) % EXPORT_BLOCKS;
        if (index == 0) {
            const std::int32_t size = GetLength();
            ReportExportProgress(size > 0 ? double(GetMp3ReadPos()) * 100.0 / size : 100.0);
        }
    } while (m_bExportRun);

    return FinishExport(written);
}

std::int32_t CPlayFileThread::GetMp3ReadPos() const {
    return std::int32_t(m_hFile.Tell());
}

void CPlayFileThread::SeekMp3(unsigned pos) {
    m_hFile.Seek(pos);
    m_hAcmStream.Reset();
}

void CPlayFileThread::RewindMp3() {
    SeekMp3(0);
}
