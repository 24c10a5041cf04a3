#pragma once
// What the host may change of the sound beside the night: the microphone (on, its echo,
// its calibration, the folder performances are kept in) and the guide-vocal level. The
// player window gives its own objects behind it, so the host window, the bus and the
// player's commands all change the same thing.
#include <QObject>
#include <QString>

class HostSound : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HostSound() override;

    virtual bool Microphone() const = 0;
    // False, with the reason in Problem(), when it cannot be turned on.
    virtual bool SetMicrophone(bool on) = 0;
    // The echo's feedback, 0 to 100 %.
    virtual int MicEcho() const = 0;
    virtual bool SetMicEcho(int percent) = 0;
    // Empty: performances are not kept.
    virtual QString RecordFolder() const = 0;
    // Only empty or an absolute folder that exists; false leaves it as it was.
    virtual bool SetRecordFolder(const QString& folder) = 0;
    // Starts the tone bursts; Calibrated follows. False, with the reason in Problem(),
    // when it cannot start.
    virtual bool Calibrate() = 0;
    // The guide-vocal level, 0 to 100 % (100: the voice fully removed).
    virtual int VoiceLevel() const = 0;
    virtual bool SetVoiceLevel(int percent) = 0;
    virtual QString Problem() const = 0;

signals:
    // Any of the values above changed, from wherever.
    void Changed();
    // The round trip, ms; -1 when no burst came back or the calibration was cut short.
    void Calibrated(int roundTripMs);
};
