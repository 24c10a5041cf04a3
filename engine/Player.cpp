#include "engine/Player.h"

#include "media/Lyrics.h"
#include "media/OpenAudioSource.h"
#include "media/TagReader.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

// frames at rate for us microseconds (rounded down), without overflow.
std::int64_t UsToFrames(std::int64_t us, unsigned rate) {
    if (us <= 0)
        return 0;
    return us / kUsPerSecond * rate + us % kUsPerSecond * rate / kUsPerSecond;
}

} // namespace

Player::Player(BassHistory& history, QObject* parent) : QObject(parent), m_engine(history) {
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wake, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, &Player::TakeRelayed);
    }
    m_engine.SetNotifications(this);
}

Player::~Player() {
    Shutdown();
    delete m_wakeNotifier;
    if (m_wake >= 0)
        ::close(m_wake);
}

bool Player::StartEngine() {
    const bool started = m_engine.CreateThread();
    if (started)
        m_engine.SetThreadPriority(EngineThread::Priority::TimeCritical);
    return started;
}

void Player::Shutdown() {
    if (m_engine.IsOpen()) {
        m_engine.Stop();
        m_engine.Close();
    }
    // The engine may have started its thread itself (a song opened before StartEngine).
    m_engine.EndThread();
    // The player is going away: nothing is told of it.
    m_state = Transport::NoFile;
}

void Player::SetCarrier(EngineNotifications* carrier) {
    m_carrier = carrier;
}

// ---------------------------------------------------------------- the engine's notices

void Player::OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight, std::int64_t showNs) {
    if (m_carrier) {
        m_carrier->OnPosition(peakLeft, peakRight, showNs);
        return;
    }
    // The latest peaks stand for every block heard since the last one was taken.
    m_peaks.store(std::uint32_t(peakLeft) | std::uint32_t(peakRight) << 16);
    if (!m_positionPending.exchange(true) && m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

void Player::OnPlayEnd(std::uint32_t playback) {
    if (m_carrier) {
        m_carrier->OnPlayEnd(playback);
        return;
    }
    // Only the latest playback's end counts (TakePlayEnd), so the latest is all to keep.
    m_endedPlayback.store(playback);
    m_endPending.store(true);
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

void Player::OnDecoderHelp() {
    if (m_carrier)
        m_carrier->OnDecoderHelp();
}

void Player::TakeRelayed() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
    // Positions first: they were heard before the end that follows them.
    if (m_positionPending.exchange(false)) {
        const std::uint32_t peaks = m_peaks.load();
        TakePosition(std::uint16_t(peaks & 0xFFFF), std::uint16_t(peaks >> 16));
    }
    if (m_endPending.exchange(false))
        TakePlayEnd(m_endedPlayback.load());
}

void Player::TakePosition(std::uint16_t peakLeft, std::uint16_t peakRight) {
    emit PositionChanged(PositionUs(), peakLeft, peakRight);
}

void Player::TakePlayEnd(std::uint32_t playback) {
    // The end of an earlier playback, reported after Stop and Play have started
    // another, changes nothing.
    if (playback != m_engine.Playback())
        return;
    // An end that arrives after the user stopped (or closed) belongs to a playback
    // that is already over: the stop stands.
    if (m_state != Transport::Playing && m_state != Transport::Paused)
        return;
    // A pause handled just before this report paused an engine that had already
    // stopped: after the end both agree, not playing and not paused.
    m_engine.ClearPause();
    emit SongEnded();
    // A read of the file that failed ended the song: say why, and do not start it again.
    // A damaged stream ends it as its end does.
    if (const int error = m_engine.ReadError(); error && !m_engine.DecoderFailed()) {
        SetState(Transport::Ended);
        emit Failed(Result::Fail(ErrorKind::ReadFailed, std::strerror(error), m_path));
        return;
    }
    if (m_repeat && !m_stoppedByUser) {
        // Not playing until the repeat starts from the event loop; what shows the
        // buttons goes on showing play meanwhile, so no change is told.
        m_state = Transport::Stopped;
        PlaySoon(true);
        return;
    }
    SetState(Transport::Ended);
}

// ---------------------------------------------------------------- the song

Result Player::Open(const std::string& path, double levelGainDb) {
    // The new source is opened while the engine still has the song before: only a
    // song that opens takes its place.
    std::unique_ptr<AudioSource> source;
    const Result checked = OpenAudioSource(path, SourceUse::Playback, source);
    if (!checked)
        return checked;
    m_engine.ClearPause();
    // Exactly 1 at 0 dB, so that a song played as it is keeps every byte.
    const bool level = levelGainDb != 0 && std::isfinite(levelGainDb);
    m_levelGainDb = level ? levelGainDb : 0;
    m_engine.SetLevelGain(level ? float(std::pow(10.0, levelGainDb / 20)) : 1.0f);
    const Result opened = m_engine.Open(std::move(source));
    if (!opened) {
        // No device: the song before has been closed for this one.
        m_path.clear();
        m_title.clear();
        m_artist.clear();
        SetState(Transport::NoFile);
        return opened;
    }
    Lyrics tags;
    TagReader::Read(path, tags);
    m_path = path;
    m_title = !tags.title.empty() ? tags.title : std::filesystem::path(path).filename().string();
    m_artist = tags.artist;
    ++m_track;
    SetState(Transport::Stopped);
    return opened;
}

void Player::Close() {
    m_engine.CloseIfOpen();
    m_path.clear();
    m_title.clear();
    m_artist.clear();
    SetState(Transport::NoFile);
}

// ---------------------------------------------------------------- the transport

void Player::SetState(Transport state) {
    m_state = state;
    emit StateChanged(state);
}

bool Player::CanPlay() const {
    return m_state != Transport::NoFile && m_state != Transport::Playing;
}

bool Player::CanPause() const {
    return m_state == Transport::Playing;
}

bool Player::CanPlayPause() const {
    return m_state != Transport::NoFile;
}

bool Player::CanStop() const {
    return m_state == Transport::Playing || m_state == Transport::Paused;
}

bool Player::CanSeek() const {
    return m_state != Transport::NoFile && m_engine.IsOpen() && m_engine.GetRate() != 0;
}

bool Player::CanOpen() const {
    return !CanStop();
}

bool Player::CanClose() const {
    return m_state == Transport::Stopped || m_state == Transport::Ended;
}

bool Player::CanSave() const {
    return m_state == Transport::Ended || (m_state == Transport::Stopped && FilterOn());
}

bool Player::PlayPause() {
    if (!CanPlayPause())
        return false;
    m_stoppedByUser = false;
    if (m_state == Transport::Playing) {
        m_engine.TogglePause();
        SetState(Transport::Paused);
    } else if (m_state == Transport::Paused) {
        m_engine.TogglePause();
        SetState(Transport::Playing);
    } else {
        m_engine.Play();
        SetState(Transport::Playing);
    }
    return true;
}

bool Player::Play() {
    return CanPlay() && PlayPause();
}

bool Player::Pause() {
    return CanPause() && PlayPause();
}

bool Player::Stop() {
    if (!CanStop())
        return false;
    m_stoppedByUser = true;
    if (m_engine.IsPlaying() || m_engine.IsPaused()) {
        m_engine.ClearPause();
        m_engine.Stop();
    }
    SetState(Transport::Stopped);
    return true;
}

void Player::PlaySoon(bool repeat) {
    // From the event loop, after the handler that asks for it has finished. Not a
    // toggle: a Play that came first must not turn into a pause here.
    QMetaObject::invokeMethod(
        this,
        [this, repeat, track = m_track] {
            if (track != m_track || m_state == Transport::NoFile || !m_engine.IsOpen() ||
                m_state == Transport::Playing || (repeat && m_stoppedByUser))
                return;
            PlayPause();
        },
        Qt::QueuedConnection);
}

bool Player::HoldSeek(std::int64_t positionUs) {
    if (!CanSeek())
        return false;
    const std::int64_t frame = UsToFrames(positionUs, m_engine.GetRate());
    // Playing sound waits at the device while the place is held.
    if (m_engine.IsPlaying() && !m_engine.IsPaused())
        m_engine.PauseDevice();
    m_engine.SeekFrame(frame);
    return true;
}

void Player::ReleaseSeek() {
    if (!CanSeek())
        return;
    if (m_engine.IsPlaying() && !m_engine.IsPaused()) {
        m_engine.Reset();
        m_engine.Prime();
        m_engine.Restart();
    } else if (m_engine.IsPaused()) {
        m_engine.Reset();
        m_engine.Prime();
        m_engine.Pause();
    }
}

bool Player::SeekTo(std::int64_t positionUs) {
    if (!HoldSeek(std::clamp<std::int64_t>(positionUs, 0, LengthUs())))
        return false;
    ReleaseSeek();
    return true;
}

void Player::SetRepeat(bool on) {
    m_repeat = on;
}

// ---------------------------------------------------------------- time

std::int64_t Player::FramesToUs(std::int64_t frames, unsigned rate) {
    if (rate == 0 || frames <= 0)
        return 0;
    return frames / rate * kUsPerSecond + frames % rate * kUsPerSecond / rate;
}

std::int64_t Player::PositionUs() const {
    if (m_state == Transport::NoFile)
        return 0;
    return FramesToUs(m_engine.GetHeardFrame(), m_engine.GetRate());
}

std::int64_t Player::LengthUs() const {
    return FramesToUs(m_engine.GetLengthFrames(), m_engine.GetRate());
}

bool Player::QueueRunning() const {
    return m_engine.IsPlaying();
}

// ---------------------------------------------------------------- what is heard

void Player::SetKey(int semitones) {
    m_engine.SetKey(semitones);
}

void Player::SetTempo(int percent) {
    m_engine.SetTempo(percent);
}

void Player::SetMethod(VoiceRemover::Method method) {
    m_engine.SetMethod(method);
}

void Player::SetFilterOn(bool on) {
    m_engine.SetCancelOn(on);
    m_engine.SetVolumeOn(on);
}

void Player::SetCancelOn(bool on) {
    m_engine.SetCancelOn(on);
}

bool Player::FilterOn() const {
    return m_engine.Settings().cancelOn;
}

void Player::SetVolume(float gain) {
    m_engine.SetVolume(gain);
}

void Player::SetBassOn(bool on) {
    m_engine.SetBassOn(on);
}

void Player::SetBassWindow(int frames) {
    m_engine.SetBassWindow(frames);
}

void Player::SetPan(int left, int right) {
    m_engine.SetLeftPanWeight(left);
    m_engine.SetRightPanWeight(right);
}

FilterParams Player::Settings() const {
    return m_engine.Settings().Snapshot();
}
