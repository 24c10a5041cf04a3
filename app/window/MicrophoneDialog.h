#pragma once
// The microphone's settings: on and off, the input, the volume, the echo's delay and
// feedback, the small reverb, the noise gate, and the voice's level with what the
// stream reports (its latency, block size and dropouts). Every change is heard at once.
#include <QDialog>
#include <QTimer>

class MicrophoneControl;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

class MicrophoneDialog : public QDialog {
    Q_OBJECT
public:
    MicrophoneDialog(MicrophoneControl& control, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSlider* AddSlider(int low, int high, int value, const QString& label, class QFormLayout* form,
                       QLabel*& shown);
    void FillInputs();
    void ApplyVoice();
    void ShowValues();
    void Refresh();
    void ShowRoundTrip();

    MicrophoneControl& m_control;
    QCheckBox* m_on = nullptr;
    QComboBox* m_input = nullptr;
    QSlider* m_volume = nullptr;
    QSlider* m_delay = nullptr;
    QSlider* m_feedback = nullptr;
    QSlider* m_gate = nullptr;
    QCheckBox* m_reverb = nullptr;
    QLabel* m_volumeShown = nullptr;
    QLabel* m_delayShown = nullptr;
    QLabel* m_feedbackShown = nullptr;
    QLabel* m_gateShown = nullptr;
    QProgressBar* m_level = nullptr;
    QLabel* m_stream = nullptr;
    QPushButton* m_calibrate = nullptr;
    QLabel* m_roundTrip = nullptr;
    QTimer m_meterTimer;
};
