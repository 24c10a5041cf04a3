#pragma once
// The microphone as the window offers it: the V key and the menu turn it on and off,
// the settings dialog chooses the input and shapes the voice, and what is chosen is
// kept in the program's store. An input that cannot be had, or goes away while in
// use, is told in a message that does not stop the song.
#include "voice/Microphone.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class MicrophoneDialog;
class QSettings;
class QWidget;

class MicrophoneControl : public QObject {
    Q_OBJECT
public:
    // store may be null (nothing is kept); window parents the dialog and the messages.
    MicrophoneControl(QSettings* store, QWidget* window);
    ~MicrophoneControl() override;

    bool On() const { return m_microphone.On(); }
    // False, with a message, when it cannot be turned on.
    bool SetOn(bool on);
    void Toggle() { SetOn(!On()); }
    void ShowSettings();
    // Plays the bursts and listens (turning the microphone on for it); Calibrated
    // follows. False, with a message, when it cannot start.
    bool Calibrate();
    bool Calibrating() const { return m_calibrationWatch.isActive(); }
    // The round trip found for the input in use with the default output, ms; -1: never
    // calibrated.
    int RoundTripMs() const;

    void SetInput(const QString& input);
    QString Input() const { return QString::fromStdString(m_microphone.Input()); }
    void SetVoice(const VoiceSettings& settings);
    VoiceSettings Voice() const { return m_microphone.Settings(); }
    // Where performances are kept; empty: not kept.
    QString RecordFolder() const { return m_recordFolder; }
    // Only empty or an absolute folder that exists; false leaves it as it was.
    bool SetRecordFolder(const QString& folder);
    Microphone& Device() { return m_microphone; }
    // Why the microphone last failed to turn on or stopped; empty when it did not.
    const QString& Problem() const { return m_problem; }

signals:
    void OnChanged(bool on);
    // The voice's settings or the record folder changed.
    void SettingsChanged();
    // ms, or -1 when no burst was heard or the microphone went off before the end.
    void Calibrated(int roundTripMs);

private:
    void Load();
    void Save() const;
    void Report(const QString& text);
    void CheckStream();
    void CheckCalibration();
    QString RoundTripKey() const;

    QSettings* m_store;
    QWidget* m_window;
    Microphone m_microphone;
    QTimer m_watch; // a lost input, while on
    QTimer m_calibrationWatch;
    QString m_problem;
    QString m_recordFolder;
    QPointer<MicrophoneDialog> m_dialog;
};
