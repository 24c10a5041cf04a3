#pragma once
// What the desktop's media controls see of the player and may ask of it. The main
// window implements it over its Player, whose Can...() queries also enable the
// window's buttons: a command from outside does exactly what the button does, and
// nothing while the button is disabled.
#include <cstdint>
#include <string>

struct PlayerStatus {
    enum class Playback { Stopped, Playing, Paused };
    Playback playback = Playback::Stopped;
    bool canPlay = false;  // the play button is enabled (Player::CanPlayPause)
    bool canPause = false; // play/pause would pause, or resume
    bool canSeek = false;  // a song is loaded
    std::string path;      // the loaded song; empty without one
    std::string title;     // from the tags, else the file's name
    std::string artist;    // from the tags; may be empty
    std::int64_t lengthUs = 0;
    std::uint64_t track = 0; // a new number for every song opened
    bool repeat = false;     // the repeat button is latched
    int tempo = 100;         // percent of the song's own: the rate its time moves at
    int minTempo = 100;      // the tempos the player takes
    int maxTempo = 100;

    bool operator==(const PlayerStatus&) const = default;
};

class MediaPlayerControl {
public:
    virtual ~MediaPlayerControl() = default;

    virtual PlayerStatus Status() const = 0;
    virtual std::int64_t PositionUs() const = 0;

    virtual void PlayPause() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // Moves to a place in the loaded song (clamped to it), as the seek slider does.
    virtual void SeekTo(std::int64_t positionUs) = 0;
    // Opens a local file and plays it, as a drop does: the song that plays goes on
    // when this one cannot be opened. Returns at once, with why it cannot be opened
    // (empty when it opens, or will once a dialog of the player has closed); the
    // player shows its message from its event loop.
    virtual std::string OpenFile(const std::string& path) = 0;
    // Latches or releases the repeat button.
    virtual void SetRepeat(bool on) = 0;
    // Sets the tempo in percent (clamped to what the player takes); a player without
    // a tempo keeps its own.
    virtual void SetTempo(int /*percent*/) {}
    virtual void Raise() = 0;
    virtual void Quit() = 0;
};
