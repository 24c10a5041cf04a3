/*
 * Adapts the microphone control and the Player to the HostSound interface, keeping no sound state
 * of its own: getters ask those objects each time and setters pass the value on. Changes come back
 * as signals, the microphone's being forwarded from the constructor on.
 */
#include "app/window/PlayerHostSound.h"

#include "app/window/MicrophoneControl.h"
#include "engine/Player.h"

// Both objects are held by reference, so they must outlive this one.
PlayerHostSound::PlayerHostSound(MicrophoneControl& microphone, Player& player,
                                 std::function<void(int)> setVoiceLevel, QObject* parent)
    : HostSound(parent), m_microphone(microphone), m_player(player),
      m_setVoiceLevel(std::move(setVoiceLevel)) {
    // With this as context, the connection ends when this object is destroyed, so the lambda
    // cannot run on a dead one.
    connect(&m_microphone, &MicrophoneControl::OnChanged, this, [this] { emit Changed(); });
    connect(&m_microphone, &MicrophoneControl::SettingsChanged, this, [this] { emit Changed(); });
    connect(&m_microphone, &MicrophoneControl::Calibrated, this, &HostSound::Calibrated);
}

bool PlayerHostSound::Microphone() const {
    return m_microphone.On();
}

bool PlayerHostSound::SetMicrophone(bool on) {
    return m_microphone.SetOn(on);
}

int PlayerHostSound::MicEcho() const {
    return m_microphone.Voice().echoFeedbackPercent;
}

bool PlayerHostSound::SetMicEcho(int percent) {
    if (percent < 0 || percent > 100)
        return false;
    // The settings are read whole and written back whole, so that only the echo feedback changes.
    VoiceSettings s = m_microphone.Voice();
    s.echoFeedbackPercent = percent;
    m_microphone.SetVoice(s);
    return true;
}

QString PlayerHostSound::RecordFolder() const {
    return m_microphone.RecordFolder();
}

bool PlayerHostSound::SetRecordFolder(const QString& folder) {
    return m_microphone.SetRecordFolder(folder);
}

bool PlayerHostSound::Calibrate() {
    return m_microphone.Calibrate();
}

int PlayerHostSound::VoiceLevel() const {
    return m_player.VoiceLevel();
}

bool PlayerHostSound::SetVoiceLevel(int percent) {
    if (percent < 0 || percent > 100)
        return false;
    // The callback replaces the direct call, so it must itself bring the level to the Player,
    // which VoiceLevel reads.
    if (m_setVoiceLevel)
        m_setVoiceLevel(percent);
    else
        m_player.SetVoiceLevel(percent);
    // Emitted even when the level is unchanged; a refused value such as 101 returns earlier and
    // emits nothing.
    emit Changed();
    return true;
}

QString PlayerHostSound::Problem() const {
    return m_microphone.Problem();
}
