/*
 * Builds the settings form from the control's current values, then passes each user change
 * straight to the control, which applies and saves it. Refresh goes the other way: it copies the
 * on state, level and stream figures into the widgets, from a timer while the dialog is visible
 * and after changes made elsewhere. Closing only hides the dialog, so the same widgets serve the
 * next showing. Initial values are set before the signals are connected, so that building the form
 * does not write settings.
 */
#include "app/window/MicrophoneDialog.h"

#include "app/window/MicrophoneControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMeterMs = 33;
// Bottom of the level meter, also shown for silence, which has no finite value in decibels.
constexpr int kMeterFloorDb = -60;

} // namespace

MicrophoneDialog::MicrophoneDialog(MicrophoneControl& control, QWidget* parent)
    : QDialog(parent), m_control(control) {
    setObjectName("microphoneDialog");
    setWindowTitle(tr("Microphone"));
    auto* layout = new QVBoxLayout(this);
    m_on = new QCheckBox(tr("Microphone on (V)"), this);
    m_on->setObjectName("microphoneOn");
    layout->addWidget(m_on);

    auto* form = new QFormLayout;
    m_input = new QComboBox(this);
    m_input->setObjectName("microphoneInput");
    form->addRow(tr("Input:"), m_input);
    const VoiceSettings s = control.Voice();
    // Sliders hold whole numbers, so the volume is handled in percent: 0.8 becomes 80 here and
    // ApplyVoice divides it by 100 again. Rounding keeps a float just below 80 from showing as 79.
    m_volume = AddSlider(0, int(VoiceChain::kMaxVolume * 100), int(std::lround(s.volume * 100)),
                         tr("Volume:"), form, m_volumeShown);
    m_delay = AddSlider(Echo::kMinDelayMs, Echo::kMaxDelayMs, s.echoDelayMs, tr("Echo delay:"),
                        form, m_delayShown);
    m_feedback = AddSlider(0, 100, s.echoFeedbackPercent, tr("Echo:"), form, m_feedbackShown);
    m_gate = AddSlider(int(NoiseGate::kOffDb), -20, int(std::lround(s.gateThresholdDb)),
                       tr("Noise gate:"), form, m_gateShown);
    m_reverb = new QCheckBox(tr("Small reverb"), this);
    m_reverb->setChecked(s.reverb);
    form->addRow(QString(), m_reverb);
    m_level = new QProgressBar(this);
    m_level->setObjectName("microphoneLevel");
    m_level->setRange(kMeterFloorDb, 0);
    m_level->setValue(kMeterFloorDb);
    m_level->setTextVisible(false);
    form->addRow(tr("Level:"), m_level);
    layout->addLayout(form);
    m_stream = new QLabel(this);
    m_stream->setObjectName("microphoneStream");
    m_stream->setWordWrap(true);
    layout->addWidget(m_stream);
    auto* calibration = new QHBoxLayout;
    m_calibrate = new QPushButton(tr("Calibrate Microphone"), this);
    m_calibrate->setObjectName("microphoneCalibrate");
    m_roundTrip = new QLabel(this);
    m_roundTrip->setObjectName("microphoneRoundTrip");
    calibration->addWidget(m_calibrate);
    calibration->addWidget(m_roundTrip, 1);
    layout->addLayout(calibration);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so rejected is the signal it sends. Hiding leads to
    // hideEvent, which stops the meter timer.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);

    FillInputs();
    ShowValues();
    ShowRoundTrip();
    // SetOn can fail; the Refresh after it then unticks the box again.
    connect(m_on, &QCheckBox::toggled, this, [this](bool on) {
        m_control.SetOn(on);
        Refresh();
    });
    connect(&m_control, &MicrophoneControl::OnChanged, this, &MicrophoneDialog::Refresh);
    connect(m_calibrate, &QPushButton::clicked, this, [this] {
        if (m_control.Calibrate())
            m_roundTrip->setText(tr("Listening for the tone bursts..."));
        Refresh();
    });
    // The label is read from the store again, not from the signal's value, so a failed calibration
    // brings back an earlier round trip if one was kept.
    connect(&m_control, &MicrophoneControl::Calibrated, this, [this] { ShowRoundTrip(); });
    // QComboBox::activated is sent only for a choice by the user, so FillInputs can rebuild the
    // list and set the index without changing the input.
    connect(m_input, &QComboBox::activated, this, [this] {
        m_control.SetInput(m_input->currentData().toString());
        Refresh();
    });
    for (QSlider* slider : {m_volume, m_delay, m_feedback, m_gate})
        connect(slider, &QSlider::valueChanged, this, &MicrophoneDialog::ApplyVoice);
    connect(m_reverb, &QCheckBox::toggled, this, &MicrophoneDialog::ApplyVoice);
    m_meterTimer.setInterval(kMeterMs);
    connect(&m_meterTimer, &QTimer::timeout, this, &MicrophoneDialog::Refresh);
    Refresh();
}

// Adds one row with a slider and its value label, which is handed back through shown. The range is
// set before the value, since QSlider clamps a value to its range.
QSlider* MicrophoneDialog::AddSlider(int low, int high, int value, const QString& label,
                                     QFormLayout* form, QLabel*& shown) {
    auto* row = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(low, high);
    slider->setValue(value);
    shown = new QLabel(this);
    // Wide enough for a long value, so the slider does not change length as the text does.
    shown->setMinimumWidth(fontMetrics().horizontalAdvance("-000 dB (off)"));
    row->addWidget(slider, 1);
    row->addWidget(shown);
    form->addRow(label, row);
    return slider;
}

void MicrophoneDialog::FillInputs() {
    m_input->clear();
    m_input->addItem(tr("Default input"), QString());
    for (const std::string& name : MicStream::InputNames())
        m_input->addItem(QString::fromStdString(name), QString::fromStdString(name));
    const QString chosen = m_control.Input();
    int at = m_input->findData(chosen);
    if (at < 0) {
        // Chosen once, not connected now: kept, and shown as such.
        m_input->addItem(tr("%1 (not connected)").arg(chosen), chosen);
        at = m_input->count() - 1;
    }
    m_input->setCurrentIndex(at);
}

// SetVoice takes the whole set of values, so moving one slider collects all the controls.
void MicrophoneDialog::ApplyVoice() {
    VoiceSettings s;
    s.volume = float(m_volume->value()) / 100.0f;
    s.echoDelayMs = m_delay->value();
    s.echoFeedbackPercent = m_feedback->value();
    s.gateThresholdDb = float(m_gate->value());
    s.reverb = m_reverb->isChecked();
    m_control.SetVoice(s);
    ShowValues();
}

void MicrophoneDialog::ShowValues() {
    m_volumeShown->setText(tr("%1 %").arg(m_volume->value()));
    m_delayShown->setText(tr("%1 ms").arg(m_delay->value()));
    m_feedbackShown->setText(tr("%1 %").arg(m_feedback->value()));
    // The gate's slider starts at kOffDb, so its lowest position reads as off instead of as a
    // level.
    m_gateShown->setText(
        m_gate->value() <= int(NoiseGate::kOffDb) ? tr("off") : tr("%1 dB").arg(m_gate->value()));
}

void MicrophoneDialog::Refresh() {
    const bool on = m_control.On();
    m_calibrate->setEnabled(!m_control.Calibrating());
    {
        // Without the block, showing the state would run the toggled handler, which calls SetOn
        // and Refresh again.
        const QSignalBlocker block(m_on);
        m_on->setChecked(on);
    }
    const float peak = m_control.Device().TakeLevel();
    // The logarithm of 0 is minus infinity, which cannot be rounded to an int, so silence takes
    // the floor. A peak of 0.5 gives -6 dB; 0.0001 gives -80, which the next line raises to -60,
    // and a peak above 1 shows as 0.
    const int db = peak > 0 ? int(std::lround(20 * std::log10(peak))) : kMeterFloorDb;
    m_level->setValue(std::max(kMeterFloorDb, std::min(0, db)));
    if (const MicStream* stream = m_control.Device().Stream()) {
        m_stream->setText(tr("%1 Hz, blocks of %2 frames, %3 ms from input to output, %4 dropouts")
                              .arg(stream->Rate())
                              .arg(stream->BufferFrames())
                              .arg(std::lround(stream->Latency() * 1000))
                              .arg(stream->Dropouts()));
    } else {
        // With no stream, the reason for the last failure stays readable here after its message
        // box is closed.
        m_stream->setText(m_control.Problem().isEmpty() ? tr("The microphone is off.")
                                                        : m_control.Problem());
    }
}

void MicrophoneDialog::ShowRoundTrip() {
    const int ms = m_control.RoundTripMs();
    m_roundTrip->setText(ms < 0 ? tr("Not calibrated.") : tr("Round trip: %1 ms").arg(ms));
}

void MicrophoneDialog::showEvent(QShowEvent* event) {
    // Devices may have come or gone while the dialog was hidden, so the list is made afresh at
    // each showing.
    FillInputs();
    m_meterTimer.start();
    QDialog::showEvent(event);
}

void MicrophoneDialog::hideEvent(QHideEvent* event) {
    m_meterTimer.stop();
    QDialog::hideEvent(event);
}
