#pragma once
// Playback as whoever drives it sees it: one song, one transport state, the settings
// heard, and signals for every change. The window, the desktop's media controls and
// a host without a window all go through it; it shows nothing itself. It runs on the
// thread that made it, and owns the engine and the engine's thread.
#include "engine/BassHistory.h"
#include "engine/EngineNotifications.h"
#include "engine/PlayFileThread.h"
#include "engine/VoiceRemover.h"
#include "media/Result.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QSocketNotifier;

// What the transport buttons show: no song, a song stopped, stopped at the song's end
// (Save offered whatever the effect), playing, paused.
enum class Transport { NoFile, Stopped, Ended, Playing, Paused };

class Player : public QObject, private EngineNotifications {
    Q_OBJECT
public:
    // The engine filters with history, which its owner keeps for as long as the player.
    explicit Player(BassHistory& history, QObject* parent = nullptr);
    ~Player() override;

    // Starts the engine's thread; false when it cannot run (a song still opens, and the
    // engine then tries again).
    bool StartEngine();
    // Stops and closes the song and ends the engine's thread.
    void Shutdown();

    // Where the engine's notices go from its thread. Without one the player brings
    // them to its own thread itself; an owner that paces them (the window shows the
    // peaks when they are heard) takes them and hands each back with Take...().
    void SetCarrier(EngineNotifications* carrier);
    void TakePosition(std::uint16_t peakLeft, std::uint16_t peakRight);
    void TakePlayEnd(std::uint32_t playback);

    // --- the song ---
    // Opens path beside the song loaded, which goes on when this one cannot be opened
    // (NoDecoder, a damaged file...); once opened it takes that song's place, stopped.
    // A device that cannot be had leaves no song. levelGainDb is the song's own gain
    // (a library song levelled to the target); 0, the default, plays it as it is.
    Result Open(const std::string& path, double levelGainDb = 0);
    void Close();
    const std::string& Path() const { return m_path; }
    // From the tags, else the file's name; the artist may be empty.
    const std::string& Title() const { return m_title; }
    const std::string& Artist() const { return m_artist; }
    // A new number for every song opened.
    std::uint64_t Track() const { return m_track; }

    // --- the transport ---
    Transport State() const { return m_state; }
    bool CanPlay() const;      // Play would start or resume
    bool CanPause() const;     // Pause would pause
    bool CanPlayPause() const; // the play/pause button does something
    bool CanStop() const;
    bool CanSeek() const;
    bool CanOpen() const; // nothing plays, so another song may be chosen
    bool CanClose() const;
    // Save exports the song: at its end, or stopped with the effect on.
    bool CanSave() const;
    // Each does nothing and returns false where its Can...() says no.
    bool PlayPause();
    bool Play();
    bool Pause();
    bool Stop();
    // Plays the song loaded from the event loop, unless it plays already, another song
    // was opened since, or (for a repeat) the user has stopped it since.
    void PlaySoon(bool repeat = false);
    // Moves to positionUs (clamped to the song) and plays or holds on from there:
    // HoldSeek and ReleaseSeek in one.
    bool SeekTo(std::int64_t positionUs);
    // While a seek is held (a drag of the slider) playing sound waits, and the place
    // moves; ReleaseSeek rebuilds the queue there and plays or holds on.
    bool HoldSeek(std::int64_t positionUs);
    void ReleaseSeek();
    void SetRepeat(bool on);
    bool Repeat() const { return m_repeat; }

    // --- time ---
    // The song's time being heard (the played clock) and its length.
    std::int64_t PositionUs() const;
    std::int64_t LengthUs() const;
    // The engine's queue runs (playing, or held by a pause or a seek).
    bool QueueRunning() const;

    // --- what is heard ---
    void SetKey(int semitones);
    int Key() const { return m_engine.GetKey(); }
    // The tempo in percent of the song's own, 50 to 150 (clamped), heard about as soon
    // as a key change; the time, the seeks and the lyrics stay in the song's own time.
    void SetTempo(int percent);
    int Tempo() const { return m_engine.GetTempo(); }
    void SetMethod(VoiceRemover::Method method);
    VoiceRemover::Method Method() const { return m_engine.GetMethod(); }
    bool SpectralApplies() const { return m_engine.SpectralApplies(); }
    // How much of the voice the spectral method leaves, 0 to 100 %.
    void SetVoiceLevel(int percent) { m_engine.SetVoiceLevel(percent); }
    int VoiceLevel() const { return m_engine.GetVoiceLevel(); }
    // The power switch: the centre cancel and the volume, together.
    void SetFilterOn(bool on);
    bool FilterOn() const;
    void SetVolume(float gain);
    void SetBassOn(bool on);
    void SetBassWindow(int frames);
    void SetPan(int left, int right);
    // The gain the song was opened with.
    double LevelGainDb() const { return m_levelGainDb; }
    FilterParams Settings() const;

    const PlayFileThread& Engine() const { return m_engine; }
    const PlayedClock& Played() const { return m_engine.Played(); }

    // Microseconds of a song at rate for frames (rounded down), without overflow.
    static std::int64_t FramesToUs(std::int64_t frames, unsigned rate);

signals:
    void StateChanged(Transport state);
    // A block has been heard: the played clock moved, with the block's peaks.
    void PositionChanged(std::int64_t positionUs, std::uint16_t peakLeft, std::uint16_t peakRight);
    // The song played to its end (or a read ended it); the place is its start again.
    void SongEnded();
    // What went wrong while playing (a read of the file).
    void Failed(const Result& result);

private:
    void OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight, std::int64_t showNs) override;
    void OnPlayEnd(std::uint32_t playback) override;
    void OnDecoderHelp() override;
    void TakeRelayed();
    void SetState(Transport state);

    PlayFileThread m_engine;
    EngineNotifications* m_carrier = nullptr;
    Transport m_state = Transport::NoFile;
    bool m_repeat = false;
    bool m_stoppedByUser = false;
    std::string m_path;
    std::string m_title;
    std::string m_artist;
    std::uint64_t m_track = 0;
    double m_levelGainDb = 0;

    // Without a carrier the engine's thread leaves its notices here and wakes this
    // thread through an eventfd: nothing allocates or locks on its side.
    int m_wake = -1;
    QSocketNotifier* m_wakeNotifier = nullptr;
    std::atomic<std::uint32_t> m_peaks{0};
    std::atomic<bool> m_positionPending{false};
    std::atomic<std::uint32_t> m_endedPlayback{0};
    std::atomic<bool> m_endPending{false};
};
