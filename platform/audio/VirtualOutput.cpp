#include "platform/audio/VirtualOutput.h"

#include "platform/audio/VirtualAir.h"

#include <chrono>
#include <pthread.h>

OutputResult VirtualOutput::Create(const SoundFormat& format, BlockPlayedSink& reports,
                                   const Options& options, std::unique_ptr<SoundOutput>& output) {
    if (format.channels == 0 || format.rate == 0)
        return OutputResult::Fail(OutputError::BadFormat, "no channels or no rate");
    if (!(options.speed >= 0))
        return OutputResult::Fail(OutputError::BadSetting, "a negative speed");
    std::unique_ptr<VirtualOutput> device(new VirtualOutput(format, reports, options));
    if (!options.recordPath.empty() &&
        !(device->m_record = SessionRecording::For(options.recordPath, format)))
        return OutputResult::Fail(OutputError::CannotRecord, "the recording cannot be created");
    device->m_thread = std::thread([d = device.get()] { d->Run(); });
    output = std::move(device);
    return OutputResult::Ok();
}

VirtualOutput::VirtualOutput(const SoundFormat& format, BlockPlayedSink& reports,
                             const Options& options)
    : m_format(format), m_reports(reports), m_options(options) {}

VirtualOutput::~VirtualOutput() {
    Close();
}

void VirtualOutput::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
    }
    Drop();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join(); // the thread posts every report before it ends
    if (m_record)
        m_record->Finish();
}

OutputResult VirtualOutput::Write(SoundBlock* block) {
    bool idle = false;
    {
        std::lock_guard lock(m_mutex);
        if (const OutputResult r = CheckWritable(block, InUse(), kCapacity); !r)
            return r;
        if (m_closed || (m_options.writes >= 0 && m_writes >= m_options.writes))
            // A device that has given up, on request.
            return OutputResult::Fail(OutputError::Refused, "the device takes no more");
        ++m_writes;
        block->queued = true;
        // Only an empty queue leaves the thread waiting for work; while it times the
        // head block a new one changes nothing, and waking it for each would double
        // its wake-ups.
        idle = m_queue.Empty();
        m_queue.Push(block);
        m_queuedFrames += block->bytes / m_format.FrameBytes();
        // The clock may run on into this block; the rest of what was published holds.
        PlayedFrames::Snapshot s = m_played.Read();
        s.limit = m_completed + m_queuedFrames;
        m_played.Publish(s);
    }
    if (idle)
        m_wake.notify_all();
    return OutputResult::Ok();
}

void VirtualOutput::Pause() {
    {
        std::lock_guard lock(m_mutex);
        m_paused = true;
    }
    m_wake.notify_all();
}

void VirtualOutput::Resume() {
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    m_wake.notify_all();
}

void VirtualOutput::Drop() {
    {
        std::lock_guard lock(m_mutex);
        while (!m_queue.Empty()) {
            SoundBlock* block = nullptr;
            m_queue.Pop(block);
            block->queued = false;
            m_done.Push({this, block, 0});
        }
        m_headPlayed = 0;
        m_queuedFrames = 0;
        ++m_drops;
        // What was played of the head block is dropped unrecorded, like the rest.
        m_playedEarlier += m_completed;
        m_completed = 0;
        m_played.Publish({0, 0, PlayedFrames::NowNs(), 0, ++m_playedResets, m_playedEarlier});
    }
    m_wake.notify_all();
}

void VirtualOutput::CompleteHead(std::int64_t heardNs) {
    SoundBlock* block = nullptr;
    m_queue.Pop(block);
    if (m_record)
        m_record->Write(block->data, long(block->bytes));
    VirtualAir::Room().Played(block->data, block->bytes, m_format);
    block->queued = false;
    m_done.Push({this, block, heardNs});
    const std::int64_t frames = block->bytes / m_format.FrameBytes();
    m_completed += frames;
    m_queuedFrames -= frames;
}

double VirtualOutput::ReportPeriod() const {
    return m_options.speed > 0 ? double(m_options.period) / m_format.rate / m_options.speed : 0;
}

double VirtualOutput::HeadSeconds() const {
    return m_queue.Front()->bytes / double(m_format.BytesPerSecond()) / m_options.speed;
}

std::chrono::steady_clock::duration VirtualOutput::Period() const {
    using namespace std::chrono;
    return duration_cast<steady_clock::duration>(
        duration<double>(double(m_options.period) / m_format.rate / m_options.speed));
}

// Periods are counted from the clock's own origin, so every run keeps one grid.
std::chrono::steady_clock::time_point
VirtualOutput::PeriodEnd(std::chrono::steady_clock::time_point t) const {
    using std::chrono::steady_clock;
    const auto period = Period();
    if (period.count() <= 0)
        return t;
    const auto since = t.time_since_epoch();
    return steady_clock::time_point((since + period - steady_clock::duration(1)) / period * period);
}

std::chrono::steady_clock::time_point
VirtualOutput::LastPeriodEnd(std::chrono::steady_clock::time_point t) const {
    using std::chrono::steady_clock;
    const auto period = Period();
    if (period.count() <= 0)
        return t;
    return steady_clock::time_point(t.time_since_epoch() / period * period);
}

void VirtualOutput::PublishPlayed(double speed) {
    // m_headPlayed is in seconds of the clock; what is queued plays on without a gap
    // until the queue runs dry, also past the end of a period not yet reported.
    const auto played = std::int64_t(m_headPlayed * m_options.speed * m_format.rate);
    m_played.Publish({m_completed + played, m_completed + m_queuedFrames, PlayedFrames::NowNs(),
                      speed, m_playedResets, m_playedEarlier});
}

void VirtualOutput::Run() {
    // Named for system monitors and the window-cost benchmark.
    pthread_setname_np(pthread_self(), "virtual-out");
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    // While the head plays, m_headPlayed runs on from counted. Time is taken from the
    // clock as it passed, oversleeping included, so the device never drifts.
    Clock::time_point counted;
    bool counting = false;
    unsigned countedDrops = 0;
    bool resumed = false; // play goes on after a pause
    // Brings m_headPlayed up to now.
    auto advance = [&] {
        if (!counting)
            return;
        const auto now = Clock::now();
        m_headPlayed += std::chrono::duration<double>(now - counted).count();
        counted = now;
    };
    // The same, and completes every block that ended by the end of the last period.
    // One that ended after it waits for the end of its own period, however late this
    // thread woke: a sound card reports nothing before the period it ended in is over.
    auto account = [&] {
        if (!counting)
            return;
        advance();
        // What ended before a pause goes out as soon as play goes on (see below).
        const auto reported = resumed ? counted : LastPeriodEnd(counted);
        resumed = false;
        while (!m_queue.Empty() && m_headPlayed >= HeadSeconds()) {
            // It ended as long ago as the next block has played since.
            const auto ended =
                counted - std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(m_headPlayed - HeadSeconds()));
            if (ended > reported)
                break;
            m_headPlayed -= HeadSeconds();
            CompleteHead(
                std::chrono::duration_cast<std::chrono::nanoseconds>(ended.time_since_epoch())
                    .count());
        }
        if (m_queue.Empty()) {
            m_headPlayed = 0; // the device waits idle for the next block
            counting = false;
        }
    };
    for (;;) {
        // Reports are posted without the lock, by this thread alone, so they keep
        // the order in which they were queued even when a drop adds to them.
        while (!m_done.Empty()) {
            BlockPlayed report;
            m_done.Pop(report);
            lock.unlock();
            m_reports.PostBlockPlayed(report);
            lock.lock();
        }
        if (m_quit)
            return;
        if (counting && m_drops != countedDrops)
            counting = false; // what was counted went back with the queue
        if (m_paused || m_queue.Empty()) {
            // What ended before a pause is reported once play goes on: the player
            // seeks while the device is paused and drops its queue after, and a report in
            // between would move its place back.
            advance();
            counting = false;
            resumed = m_paused;
            if (m_queue.Empty())
                m_headPlayed = 0;
            if (!m_done.Empty())
                continue;
            PublishPlayed(0);
            m_wake.wait(lock);
            continue;
        }
        if (!(m_options.speed > 0)) {
            CompleteHead(PlayedFrames::NowNs());
            PublishPlayed(0);
            continue;
        }
        if (!counting) {
            counted = Clock::now();
            counting = true;
            countedDrops = m_drops;
        }
        account();
        if (!m_done.Empty() || !counting)
            continue;
        // Asleep until the end of the period in which the head ends (or ended, when
        // the thread woke after that period had begun).
        const auto rest = std::chrono::duration<double>(HeadSeconds() - m_headPlayed);
        PublishPlayed(m_options.speed);
        const auto wake = PeriodEnd(counted + std::chrono::ceil<Clock::duration>(rest));
        const auto late = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(m_options.oversleep));
        m_wake.wait_until(lock, wake + late,
                          [&] { return m_quit || m_paused || m_drops != countedDrops; });
    }
}
