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
    if (m_output.IsOpen())
        m_output.Discard();
    m_wav.Close();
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
    if (m_bOpen)
        Close();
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
    m_bOpen = TRUE;
    return TRUE;
}

BOOL CPlayFileThread::OpenWavForExport(const std::string& path) {
    if (!OpenWavSource(path, WavSource::Geometry::Export))
        return FALSE;
    m_bOpen = TRUE;
    return TRUE;
}

void CPlayFileThread::Close() {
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
        if (index == 0) {
            double percent = double(m_wav.ReadPosition()) * 100.0 / dataSize;
            WPARAM p = percent > 100.0 ? 100 : WPARAM(std::uint16_t(percent));
            Ui().PostMessage(m_hProgressWnd, UM_EXPORT_PROGRESS, p, 0);
            PumpMessages();
        }
    } while (m_bExportRun);

    m_wav.Close();
    m_bOpen = FALSE;
    if (written && !m_output.Finish())
        written = false;
    if (!written) {
        ShowOutputError("Cannot write");
        m_output.Discard();
    }
    Ui().SetTimer(m_hProgressWnd, IDT_EXPORT_FINISH, EXPORT_FINISH_MS);
    return written ? TRUE : FALSE;
}

// ---------------------------------------------------------------- position

void CPlayFileThread::Seek(unsigned pos) {
    m_wav.Seek(pos);
}

std::int32_t CPlayFileThread::GetPosition() const {
    const std::int64_t pos = m_wav.ReadPosition();
    return pos < 0 ? 0 : std::int32_t(pos);
}

std::int32_t CPlayFileThread::GetLength() const {
    return std::int32_t(m_wav.Length());
}

double CPlayFileThread::GetBytesPerSecond() const {
    return m_wav.SourceFormat().nAvgBytesPerSec;
}
