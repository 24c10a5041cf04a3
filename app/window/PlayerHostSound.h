#pragma once
// The host's sound on the player's own objects: the microphone's control (as its menu
// command and settings dialog use it) and the Player's guide-vocal level, set through
// the window so that its slider and title follow.
#include "app/night/HostSound.h"

#include <functional>

class MicrophoneControl;
class Player;

class PlayerHostSound : public HostSound {
    Q_OBJECT
public:
    // setVoiceLevel: what the window does for its own slider; without it, the Player's.
    PlayerHostSound(MicrophoneControl& microphone, Player& player,
                    std::function<void(int)> setVoiceLevel = {}, QObject* parent = nullptr);

    bool Microphone() const override;
    bool SetMicrophone(bool on) override;
    int MicEcho() const override;
    bool SetMicEcho(int percent) override;
    QString RecordFolder() const override;
    bool SetRecordFolder(const QString& folder) override;
    bool Calibrate() override;
    int VoiceLevel() const override;
    bool SetVoiceLevel(int percent) override;
    QString Problem() const override;
    // The window changed the level itself (its keys, its slider).
    void VoiceLevelChanged() { emit Changed(); }

private:
    MicrophoneControl& m_microphone;
    Player& m_player;
    std::function<void(int)> m_setVoiceLevel;
};
