#include "engine/PlayFileThread.h"

#include "engine/VocalFilter.h"
#include "media/Mp3Source.h"
#include "media/OpenAudioSource.h"
#include "media/WavSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Larger block sets than this come only from nonsensical format chunks; refusing
// them up front beats letting the allocation take the machine's memory.
constexpr std::size_t kMaxBufferMemory = std::size_t(256) << 20;

// From the unshifted block dry to the shifted one over the first frames of out, so a
// key switched on while playing starts without a click.
void CrossFade(const std::uint8_t* dry, std::uint8_t* out, unsigned frames, unsigned channels) {
    constexpr unsigned kFadeFrames = 512;
    const unsigned n = std::min(frames, kFadeFrames);
    auto sample = [](const std::uint8_t* p, unsigned at) {
        return int(std::int16_t(std::uint16_t(p[2 * at] | p[2 * at + 1] << 8)));
    };
    for (unsigned i = 0; i < n; ++i) {
        const float w = (float(i) + 0.5f) / float(n);
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned at = i * channels + c;
            const float mixed = float(sample(dry, at)) * (1.0f - w) + float(sample(out, at)) * w;
            const int v = VocalFilter::Clamp16(int(std::lrint(mixed)));
            out[2 * at] = std::uint8_t(v & 0xff);
            out[2 * at + 1] = std::uint8_t((v >> 8) & 0xff);
        }
    }
}

std::int16_t* Samples(std::uint8_t* block) {
    return reinterpret_cast<std::int16_t*>(block);
}

} // namespace

PlayFileThread::PlayFileThread(BassHistory& history) : m_bassHistory(history) {}

PlayFileThread::~PlayFileThread() {
    // Stop and close first, then end the thread: it can never touch what follows.
    CloseIfOpen();
    EndThread();
    m_source.reset();
    FreeBuffers();
}

// ---------------------------------------------------------------- buffers

bool PlayFileThread::AllocBuffers() {
    FreeBuffers();
    const std::size_t size = m_bufferSize;
    const std::size_t total = size * 3 * BLOCK_COUNT + size;
    if (total > kMaxBufferMemory)
        return false;
    // One allocation for all 240 buffers; a zero size still gets distinct pointers.
    m_bufferMemory.reset(new (std::nothrow) std::uint8_t[total ? total : 1]);
    if (!m_bufferMemory)
        return false;
    std::uint8_t* p = m_bufferMemory.get();
    for (int i = 0; i < BLOCK_COUNT; ++i) {
        m_outBuf[i] = p;
        m_centreBuf[i] = p + size;
        m_bassBuf[i] = p + 2 * size;
        p += 3 * size;
    }
    m_dryBuf = p;
    return true;
}

void PlayFileThread::FreeBuffers() {
    m_bufferMemory.reset();
    for (int i = 0; i < BLOCK_COUNT; ++i)
        m_outBuf[i] = m_centreBuf[i] = m_bassBuf[i] = nullptr;
    m_dryBuf = nullptr;
}

void PlayFileThread::CloseIfOpen() {
    if (m_open) {
        Stop();
        Close();
    }
}

// ---------------------------------------------------------------- filter

// The block buffers hold 16-bit samples; every block is whole samples.
void PlayFileThread::ProcessDecodedBlock(int index, unsigned length) {
    m_voice.Process(m_settings.Snapshot(), m_bassHistory, Samples(m_outBuf[index]),
                    Samples(m_centreBuf[index]), Samples(m_bassBuf[index]), length / 2);
}

void PlayFileThread::CancelCentre(int index, unsigned length) {
    VocalFilter::CancelCentre(m_settings.Snapshot(), m_bassHistory, Samples(m_outBuf[index]),
                              Samples(m_centreBuf[index]), Samples(m_bassBuf[index]), length / 4);
}

void PlayFileThread::ApplyVolume(int index, unsigned length) {
    VocalFilter::ApplyVolume(m_settings.volume, Samples(m_outBuf[index]), length / 4);
}

int PlayFileThread::Clamp16(int value) {
    return VocalFilter::Clamp16(value);
}

// ---------------------------------------------------------------- opening and closing

Result PlayFileThread::OpenWav(const std::string& path) {
    CloseIfOpen();
    auto source = std::make_unique<WavSource>();
    Result opened = source->Open(path, WavSource::Geometry::Playback);
    if (!opened)
        return opened;
    return Open(std::move(source));
}

Result PlayFileThread::OpenMp3(const std::string& path) {
    CloseIfOpen();
    auto source = std::make_unique<Mp3Source>();
    Result opened = source->Open(path);
    if (!opened) {
        if (opened.kind == ErrorKind::NoDecoder && m_notify)
            m_notify->OnDecoderHelp();
        return opened;
    }
    return Open(std::move(source));
}

Result PlayFileThread::OpenFile(const std::string& path) {
    CloseIfOpen();
    std::unique_ptr<AudioSource> source;
    Result opened = OpenAudioSource(path, SourceUse::Playback, source);
    if (!opened)
        return opened;
    return Open(std::move(source));
}

Result PlayFileThread::Open(std::unique_ptr<AudioSource> source) {
    CloseIfOpen();
    m_format = source->Format();
    m_bufferSize = source->BlockSize();
    m_readAheadPosition = source->PositionIsReadAhead();
    if (!AllocBuffers())
        return Result::Fail(ErrorKind::NoMemory);
    // Without the spectral stage's memory the song still plays, by the classic method.
    m_voice.Open(m_format.samplesPerSec, m_format.channels, m_bufferSize / 2);
    m_source = std::move(source);
    if (m_settings.key != 0 || m_settings.tempo != 100)
        EnsureShifter();
    m_position = 0;
    m_readError = 0;
    m_decoderFailed = false;
    m_rewindPending = false;
    m_length = m_source->Length();
    m_bytesPerSecond = m_source->BytesPerSecond();
    m_lengthFrames = m_source->LengthFrames();
    m_rate = m_format.samplesPerSec;
    m_sourceBlockFrames = 0;
    m_open = true;
    Result device = OpenWaveOut();
    if (!device) {
        // Nothing can be played: the source and the buffers go again at once.
        m_open = false;
        m_source.reset();
        FreeBuffers();
        ForgetSong();
    }
    return device;
}

void PlayFileThread::Close() {
    CloseWaveOut();
    m_source.reset();
    FreeBuffers();
    m_voice.Close();
    m_open = false;
    ForgetSong();
}

void PlayFileThread::ForgetSong() {
    m_length = 0;
    m_bytesPerSecond = 0;
    m_lengthFrames = 0;
    m_rate = 0;
}

// ---------------------------------------------------------------- position

void PlayFileThread::Seek(std::int64_t pos) {
    std::lock_guard lock(m_fillLock);
    m_rewindPending = false; // the seek puts the source where it is to be
    if (m_source)
        m_position = m_source->Seek(pos);
    m_voice.Reset();
    m_tail = Tail::None;
    // Nothing of the old place may be heard at the new one.
    m_shifting = false;
    m_plainBlocks = 0;
    m_sourceDone = false;
    // Stopped or held, the words show the new place at once; playing goes on
    // counting from where its queue began.
    if (m_source && !m_playing)
        StartPlayedRun(m_position);
}

void PlayFileThread::SeekFrame(std::int64_t frame) {
    if (!m_source)
        return;
    const std::int64_t length = m_lengthFrames.load();
    frame = std::max<std::int64_t>(0, length > 0 ? std::min(frame, length) : frame);
    Seek(m_source->PositionOfFrame(frame));
}

std::int64_t PlayFileThread::GetHeardFrame() const {
    const auto heard = std::int64_t(m_played.HeardFrame(PlayedFrames::NowNs()));
    const std::int64_t length = m_lengthFrames.load();
    return std::max<std::int64_t>(0, length > 0 ? std::min(heard, length) : heard);
}

void PlayFileThread::StartPlayedRun(std::int64_t pos) {
    m_played.StartRun(m_source ? m_source->FramesAt(pos) : 0, m_played.DeviceResets());
}

// ---------------------------------------------------------------- key

void PlayFileThread::SetKey(int semitones) {
    m_settings.key =
        std::clamp(semitones, PitchShifter::kMinSemitones, PitchShifter::kMaxSemitones);
    if (m_settings.key != 0 && m_open)
        EnsureShifter();
}

void PlayFileThread::SetTempo(int percent) {
    m_settings.tempo = PitchShifter::ClampTempo(percent);
    if (m_settings.tempo != 100 && m_open)
        EnsureShifter();
}

bool PlayFileThread::IsShifting() const {
    std::lock_guard lock(m_fillLock);
    return m_shifting;
}

// Setting the shifter up takes tens of milliseconds: it is done before the lock is
// taken, and only the finished shifter is handed over under it.
void PlayFileThread::EnsureShifter() {
    if (!m_source || m_format.channels == 0)
        return;
    const std::size_t frames = m_bufferSize / m_format.FrameBytes();
    {
        std::lock_guard lock(m_fillLock);
        if (m_shifter && m_shifter->Channels() == m_format.channels &&
            m_shifter->Rate() == m_format.samplesPerSec && m_shifter->MaxFrames() == frames)
            return;
    }
    auto shifter = std::make_unique<PitchShifter>();
    if (!shifter->Open(m_format.samplesPerSec, m_format.channels, frames, m_settings.key,
                       PitchShifter::Timing::Aligned, m_settings.tempo))
        shifter.reset();
    std::lock_guard lock(m_fillLock);
    std::swap(m_shifter, shifter);
    m_shifting = false;
    m_sourceDone = false;
}

std::int64_t PlayFileThread::GetPosition() const {
    if (m_readAheadPosition) {
        std::lock_guard lock(m_fillLock);
        return m_source && !m_rewindPending ? m_source->Position() : 0;
    }
    const std::int64_t pos = m_position;
    return pos < 0 ? 0 : pos;
}

// ================================================================ playback
//
// Keeping the two threads apart
//
// The window's thread runs the transport (Play, Prime, Reset, Stop, Seek, ...) and
// fills blocks 0 to 39 in Play and Prime; the engine's thread refills one block per
// report of the device (BlockPlayed). Both fill under m_fillLock, which is only ever held for one
// block's read, filter and queue (tens of microseconds for WAV) or for a device call that only
// moves pointers; Play and Prime take it afresh for every block. So no block is filled by two
// threads at once, and neither thread waits long for the other. m_fillLock guards the source's read
// position, the block buffers, m_blocks, m_blockEndPos, the peaks and the three counters below;
// m_playing, m_paused and m_position are atomics that the window may read without it. Messages
// to the window are posted after the lock is let go.
//
// A block that a reset took back must never be reported or refilled, even when its
// report is handled after a new queue has started. The device returns every
// written block exactly once and in the order written, and the thread's queue keeps
// that order, so the n-th report is the n-th write. m_written counts writes,
// m_returned the reports handled; every reset (Reset, Stop, the end of the
// source, and Play and Prime, which first take back whatever is still queued) sets
// m_staleUpTo = m_written. A return numbered up to m_staleUpTo belongs to a queue
// that no longer exists and is only counted.
//
// Close waits, without the lock, until every written block has come back through
// the thread (m_returned == m_written), so no message can name a closed device;
// after a reset that takes as long as the thread needs to skip the returned blocks.

// ---------------------------------------------------------------- device

Result PlayFileThread::OpenWaveOut() {
    if (!IsRunning() && CreateThread())
        SetThreadPriority(Priority::TimeCritical);
    SoundFormat format;
    format.channels = m_format.channels;
    format.rate = m_format.samplesPerSec;
    {
        std::lock_guard lock(m_fillLock);
        m_written = m_returned = m_staleUpTo = 0;
    }
    if (!IsRunning())
        return Result::Fail(ErrorKind::NoDevice, "the engine's thread cannot be started");
    std::unique_ptr<SoundOutput> output;
    const OutputResult opened = SoundOutput::Open(format, *this, output);
    if (!opened)
        return Result::Fail(ErrorKind::NoDevice, opened.reason);
    m_played.SetDevice(&output->Played(), format.rate);
    m_played.StartRun(0, m_played.DeviceResets());
    std::lock_guard lock(m_fillLock);
    m_runFrames = 0;
    m_output = std::move(output);
    return Result::Ok();
}

void PlayFileThread::CloseWaveOut() {
    if (!m_output)
        return;
    std::unique_lock lock(m_fillLock);
    ResetQueue();
    m_allReturned.wait(lock, [this] { return m_returned == m_written || !IsRunning(); });
    m_played.SetDevice(nullptr, 0);
    m_output->Close();
    m_output.reset();
}

std::uint64_t PlayFileThread::BlocksWritten() const {
    std::lock_guard lock(m_fillLock);
    return m_written;
}

std::uint64_t PlayFileThread::BlocksReturned() const {
    std::lock_guard lock(m_fillLock);
    return m_returned;
}

// ---------------------------------------------------------------- streaming core

bool PlayFileThread::QueueBlock(int index, unsigned length) {
    SoundBlock& block = m_blocks[index];
    block.data = m_outBuf[index];
    block.bytes = length;
    if (!m_output->Write(&block))
        return false;
    ++m_written;
    return true;
}

// The next block of sound to play: the source's, or after its last block the
// spectral stage's tail (silence pushed through it so its last window is heard),
// filtered.
BlockRead PlayFileThread::ReadFiltered(int index) {
    if (m_tail == Tail::Pending)
        return ReadTailBlock(index);
    BlockRead block = m_source->ReadBlock(m_outBuf[index]);
    if (block.error) {
        // The song ends here; the window asks why.
        m_decoderFailed = block.reason != nullptr;
        m_readError = block.error;
    }
    if (const float level = m_levelGain.load(std::memory_order_relaxed); level != 1.0f)
        VocalFilter::ApplyVolumeToSamples(level, Samples(m_outBuf[index]), block.bytes / 2);
    if (block.last && !block.error && m_tail == Tail::None && m_voice.SpectralHeard()) {
        m_tail = Tail::Pending;
        m_tailFrames = m_voice.SpectralLatency();
        block.last = false;
    }
    ProcessDecodedBlock(index, block.bytes);
    return block;
}

BlockRead PlayFileThread::ReadTailBlock(int index) {
    const unsigned frameBytes = m_format.FrameBytes();
    const unsigned frames = std::min(m_tailFrames, m_bufferSize / frameBytes);
    BlockRead block;
    block.bytes = frames * frameBytes;
    std::memset(m_outBuf[index], 0, block.bytes);
    m_tailFrames -= frames;
    if (m_tailFrames == 0 || frames == 0) {
        m_tail = Tail::Done;
        m_tailFrames = 0;
    }
    block.last = m_tail == Tail::Done;
    ProcessDecodedBlock(index, block.bytes);
    return block;
}

// With the key at 0 and the tempo at 100 the shifter is not in the path: the block is
// read, filtered and queued exactly as it always was. Once either moves, the shifter
// stays in the path (at 0 and 100 too) until the next queue starts, so a way back
// glides like any change.
bool PlayFileThread::FillBlock(int index) {
    const bool fresh = std::exchange(m_queueFresh, false);
    const int key = m_settings.key.load(std::memory_order_relaxed);
    const int tempo = m_settings.tempo.load(std::memory_order_relaxed);
    bool last = false;
    unsigned length = 0;
    if (m_shifting) {
        m_shifter->SetSemitones(key);
        ApplyTempo(tempo);
        length = ShiftBlock(index, &last);
    } else {
        const BlockRead block = ReadFiltered(index);
        length = block.bytes;
        last = block.last;
        if ((key != 0 || tempo != 100) && m_shifter) {
            m_shifting = true;
            m_shifter->SetSemitones(key);
            m_shifter->SetTempo(tempo);
            m_shifter->Reset();
            m_played.SetTempoFrom(m_runFrames, m_shifter->Tempo());
            length = StartShifting(index, block, !fresh, &last);
        }
    }
    m_blocks[index].tag = last ? BLOCK_COUNT : std::uintptr_t(index);
    m_blockEndPos[index] = m_source->Position();
    m_runFrames += length / m_format.FrameBytes();
    m_plainBlocks = m_shifting ? 0 : m_plainBlocks + 1;
    return QueueBlock(index, length);
}

void PlayFileThread::ApplyTempo(int tempo) {
    tempo = PitchShifter::ClampTempo(tempo);
    if (tempo == m_shifter->Tempo())
        return;
    // What the shifter has ready, and what its stretcher holds of the sound taken, was
    // stretched at the tempo before.
    m_played.SetTempoFrom(m_runFrames + std::int64_t(m_shifter->Ready() + m_shifter->ChangeDelay()),
                          tempo);
    m_shifter->SetTempo(tempo);
}

unsigned PlayFileThread::ShiftBlock(int index, bool* last) {
    const unsigned frameBytes = m_format.FrameBytes();
    const std::size_t room = m_bufferSize / frameBytes;
    auto* samples = reinterpret_cast<std::int16_t*>(m_outBuf[index]);
    // As long as the source's blocks: a decoder's are often well short of the room its
    // buffer has, and longer blocks would make the queue, and so every change, later.
    const auto frames = [&] {
        return std::min(room, m_sourceBlockFrames ? m_sourceBlockFrames : room);
    };
    // The block's buffer takes each source block read; the shifter has taken it before
    // its output is written there.
    while (!m_sourceDone && m_shifter->Ready() < frames()) {
        const BlockRead block = ReadFiltered(index);
        m_shifter->Put(samples, block.bytes / frameBytes);
        NoteSourceBlock(block);
        m_sourceDone = block.last;
    }
    const std::size_t got =
        m_sourceDone ? m_shifter->Flush(samples, frames()) : m_shifter->Get(samples, frames());
    *last = m_sourceDone && m_shifter->Pending() == 0;
    return unsigned(got) * frameBytes;
}

void PlayFileThread::NoteSourceBlock(const BlockRead& block) {
    if (block.bytes > 0 && !block.last)
        m_sourceBlockFrames = block.bytes / m_format.FrameBytes();
}

unsigned PlayFileThread::StartShifting(int index, const BlockRead& first, bool crossfade,
                                       bool* last) {
    const unsigned frameBytes = m_format.FrameBytes();
    auto* samples = reinterpret_cast<std::int16_t*>(m_outBuf[index]);
    const unsigned dryBytes = crossfade ? first.bytes : 0;
    std::copy_n(m_outBuf[index], dryBytes, m_dryBuf);
    if (crossfade)
        PrerollFrom(index);
    // The shifter's output starts with its first input: the block queued now is the
    // shifted sound from the block read on, reading on as far as that takes.
    m_shifter->Put(samples, first.bytes / frameBytes);
    NoteSourceBlock(first);
    m_sourceDone = first.last;
    const unsigned length = ShiftBlock(index, last);
    if (dryBytes > 0)
        CrossFade(m_dryBuf, m_outBuf[index], std::min(dryBytes, length) / frameBytes,
                  m_format.channels);
    return length;
}

// The stretcher started from silence in the middle of a song is rough until its window
// has filled: fed the sound that was just queued (still in the ring, which the device
// only reads), it is in the song at once, and the crossfade from the plain sound is
// smooth at any tempo. About a tenth of a second is enough for its window.
void PlayFileThread::PrerollFrom(int index) {
    const unsigned frameBytes = m_format.FrameBytes();
    const std::size_t want = m_format.samplesPerSec / 10;
    int blocks = 0;
    std::size_t frames = 0;
    while (frames < want && blocks < std::min(m_plainBlocks, QUEUE_DEPTH - 1)) {
        ++blocks;
        frames += m_blocks[(index - blocks + BLOCK_COUNT) % BLOCK_COUNT].bytes / frameBytes;
    }
    for (int back = blocks; back > 0; --back) {
        const int at = (index - back + BLOCK_COUNT) % BLOCK_COUNT;
        m_shifter->Preroll(reinterpret_cast<const std::int16_t*>(m_outBuf[at]),
                           m_blocks[at].bytes / frameBytes);
    }
}

void PlayFileThread::ResetQueue() {
    m_tail = Tail::None;
    m_voice.Reset(); // what is queued next does not follow what was played
    m_playing = false;
    m_shifting = false;
    m_sourceDone = false;
    m_staleUpTo = m_written;
    m_runFrames = 0;
    m_plainBlocks = 0;
    if (m_output) {
        // The words hold what was heard last until a new run starts.
        m_played.StartRun(std::int64_t(m_played.HeardFrame(PlayedFrames::NowNs())),
                          m_played.DeviceResets() + 1);
        m_output->Drop();
    }
}

void PlayFileThread::RewindSource() {
    m_rewindPending = false;
    m_source->Rewind();
    m_position = 0;
    m_played.StartRun(0, m_played.DeviceResets());
}

void PlayFileThread::RewindIfPending() {
    if (m_rewindPending)
        RewindSource();
}

// The source has run out (or the device took no more): stop, and rewind before the
// next queue or seek, which the window's thread makes; a rewind here might reopen the
// file on the engine's thread. Every position already reads the start. The caller
// tells the window (OnPlayEnd) once it has let go of m_fillLock.
void PlayFileThread::EndPlaying() {
    ResetQueue();
    m_rewindPending = true;
    m_position = 0;
    m_played.StartRun(0, m_played.DeviceResets());
}

// The window is told after m_fillLock is let go, so a window that is slow to take a
// posted message never holds up the transport.
void PlayFileThread::OnBlockPlayed(const BlockPlayed& played) {
    std::unique_lock lock(m_fillLock);
    if (!m_output || played.output != m_output.get())
        return;
    const bool stale = ++m_returned <= m_staleUpTo;
    if (m_returned == m_written)
        m_allReturned.notify_all();
    if (stale || !m_playing)
        return;
    const std::uintptr_t index = played.block->tag;
    bool ended = true;
    const bool report = index < std::uintptr_t(BLOCK_COUNT);
    // Blocks the device reports together are shown as far apart as they were heard.
    const std::int64_t showNs =
        played.heardNs > 0 ? played.heardNs + std::llround(m_output->ReportPeriod() * 1e9) : 0;
    if (report) {
        if (!m_readAheadPosition)
            m_position = m_blockEndPos[index];
        MeasurePeaks(int(index), played.block->bytes);
        // A device that takes no more ends playing as the end of the source does.
        ended = !FillBlock(int((index + QUEUE_DEPTH) % BLOCK_COUNT));
    }
    const std::uint32_t playback = m_playback.load();
    if (ended)
        EndPlaying();
    lock.unlock();
    if (report)
        NotifyPosition(showNs);
    if (ended)
        NotifyPlayEnd(playback);
}

void PlayFileThread::NotifyPosition(std::int64_t showNs) {
    if (m_notify)
        m_notify->OnPosition(m_peakLeft.load(), m_peakRight.load(), showNs);
}

void PlayFileThread::NotifyPlayEnd(std::uint32_t playback) {
    if (m_notify)
        m_notify->OnPlayEnd(playback);
}

void PlayFileThread::ReportLevels(int index, unsigned length) {
    {
        std::lock_guard lock(m_fillLock);
        MeasurePeaks(index, length);
    }
    NotifyPosition(0);
}

void PlayFileThread::MeasurePeaks(int index, unsigned length) {
    const std::uint8_t* p = m_outBuf[index];
    auto magnitude = [p](unsigned at) {
        const int v = std::int16_t(std::uint16_t(p[at] | p[at + 1] << 8));
        return std::uint16_t(v < 0 ? -v : v);
    };
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    for (unsigned at = 0; at + 1 < length; at += 4) {
        left = std::max(left, magnitude(at));
        if (at + 3 < length)
            right = std::max(right, magnitude(at + 2));
    }
    if (m_format.channels == 1)
        left = right = std::max(left, right);
    m_peakLeft = left;
    m_peakRight = right;
}

// ---------------------------------------------------------------- transport

void PlayFileThread::StartQueue() {
    if (!m_open || !m_output)
        return;
    {
        std::lock_guard lock(m_fillLock);
        // Whatever is still queued comes back first, so that no block is written
        // twice or refilled while the device plays it.
        m_output->Pause();
        ResetQueue();
        RewindIfPending();
        StartPlayedRun(m_source->Position());
        m_playback.fetch_add(1);
        m_playing = true;
        m_queueFresh = true;
    }
    const std::uint32_t playback = m_playback.load();
    for (int i = 0; i < QUEUE_DEPTH; ++i) {
        std::unique_lock lock(m_fillLock);
        if (!FillBlock(i)) {
            // The device takes no more: playing ends as at the end of the source.
            EndPlaying();
            lock.unlock();
            NotifyPlayEnd(playback);
            break;
        }
    }
}

void PlayFileThread::Play() {
    StartQueue();
    if (m_output)
        m_output->Resume();
}

void PlayFileThread::Prime() {
    StartQueue();
}

void PlayFileThread::Restart() {
    if (m_output)
        m_output->Resume();
}

void PlayFileThread::Reset() {
    std::lock_guard lock(m_fillLock);
    ResetQueue();
}

void PlayFileThread::Stop() {
    std::lock_guard lock(m_fillLock);
    ResetQueue();
    if (m_open)
        RewindSource();
}

void PlayFileThread::TogglePause() {
    m_paused = !m_paused;
    if (!m_output)
        return;
    if (m_paused)
        m_output->Pause();
    else
        m_output->Resume();
}

void PlayFileThread::Pause() {
    m_paused = true;
    PauseDevice();
}

void PlayFileThread::PauseDevice() {
    if (m_output)
        m_output->Pause();
}
