/*
 * Switches the microphone through SetOn, which starts a timer that polls for a lost stream, and
 * runs calibration as a second, faster poll on the same device. Failures go through Report, which
 * keeps the text for Problem() before showing it. Settings live in the device object: Load puts
 * the stored ones there at construction, and the setters change them and call Save. Signals tell
 * the outside what changed, so listeners need not know who asked.
 */
#include "app/window/MicrophoneControl.h"

#include "app/window/MicrophoneDialog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

#include <optional>

namespace {

constexpr int kWatchMs = 250;

QString Reason(const MicResult& result) {
    switch (result.error) {
    case MicError::NoInput:
        return QObject::tr("There is no microphone (%1).").arg(QString::fromUtf8(result.reason));
    case MicError::UnknownInput:
        return QObject::tr("The chosen microphone is not connected. Choose another in the "
                           "microphone settings.");
    default:
        return QObject::tr("The microphone cannot be opened: %1.")
            .arg(QString::fromUtf8(result.reason));
    }
}

} // namespace

MicrophoneControl::MicrophoneControl(QSettings* store, QWidget* window)
    : m_store(store), m_window(window) {
    Load();
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &MicrophoneControl::CheckStream);
    // 250 / 5 gives a poll every 50 ms while calibrating.
    m_calibrationWatch.setInterval(kWatchMs / 5);
    connect(&m_calibrationWatch, &QTimer::timeout, this, &MicrophoneControl::CheckCalibration);
}

bool MicrophoneControl::Calibrate() {
    if (Calibrating())
        return false;
    // Returns true at once when the microphone is already on. It stays on after the calibration,
    // whatever the result.
    if (!SetOn(true))
        return false;
    if (!m_microphone.StartCalibration())
        return false;
    // The running timer is itself the calibrating state that Calibrating() reads.
    m_calibrationWatch.start();
    return true;
}

void MicrophoneControl::CheckCalibration() {
    // SetOn(false) stops this timer and emits the signal itself. A loss found by CheckStream
    // leaves the timer running, and is picked up here.
    if (!On()) {
        // Turned off or lost before the end: nothing stored, but whoever waits is told.
        m_calibrationWatch.stop();
        emit Calibrated(-1);
        return;
    }
    // No value means the measurement is still going; a negative one means it ended without a burst
    // heard, and then an earlier stored round trip is kept.
    const std::optional<int> result = m_microphone.TakeCalibration();
    if (!result)
        return;
    m_calibrationWatch.stop();
    if (*result < 0) {
        Report(tr("No tone burst came back to the microphone. Check that it can hear the "
                  "speakers and is not muted, then calibrate again."));
    } else if (m_store) {
        m_store->setValue(RoundTripKey(), *result);
    }
    emit Calibrated(*result);
}

QString MicrophoneControl::RoundTripKey() const {
    // Per pair of devices: the input chosen, and the default output.
    const QString input = Input().isEmpty() ? QStringLiteral("default") : Input();
    // QSettings takes a slash as a group separator, so those in a device name are replaced:
    // "USB/Mic" gives "Microphone/RoundTrip/USB_Mic to default". The key has its group spelled
    // out, so it must be used outside beginGroup.
    return QStringLiteral("Microphone/RoundTrip/") + QString(input).replace('/', '_') +
           QStringLiteral(" to default");
}

int MicrophoneControl::RoundTripMs() const {
    return m_store ? m_store->value(RoundTripKey(), -1).toInt() : -1;
}

MicrophoneControl::~MicrophoneControl() {
    // The dialog holds a reference to this object, so it goes first. If its parent window has
    // already deleted it, the QPointer is null and the delete does nothing.
    delete m_dialog.data();
    m_microphone.TurnOff();
}

bool MicrophoneControl::SetOn(bool on) {
    if (on == On())
        return true;
    if (!on) {
        // Read before the timer stops, since stopping it clears the calibrating state.
        const bool calibrating = Calibrating();
        m_calibrationWatch.stop();
        m_microphone.TurnOff();
        if (calibrating)
            emit Calibrated(-1);
        m_watch.stop();
        emit OnChanged(false);
        return true;
    }
    const MicResult result = m_microphone.TurnOn();
    if (!result) {
        Report(Reason(result));
        // Sent although the state stays off, so that a check box already ticked by the user is put
        // back.
        emit OnChanged(false);
        return false;
    }
    m_problem.clear();
    m_watch.start();
    emit OnChanged(true);
    return true;
}

void MicrophoneControl::CheckStream() {
    if (!m_microphone.Lost())
        return;
    m_microphone.TurnOff();
    m_watch.stop();
    // The reason is stored before the signal goes out, because the dialog reads Problem() when it
    // refreshes on OnChanged.
    Report(tr("The microphone stopped: it was unplugged or the sound server went away."));
    emit OnChanged(false);
}

void MicrophoneControl::Report(const QString& text) {
    m_problem = text;
    if (!m_window)
        return;
    // Not modal: the song goes on, and so do the keys.
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Microphone"), text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("microphoneMessage");
    box->open();
}

void MicrophoneControl::ShowSettings() {
    if (!m_dialog)
        m_dialog = new MicrophoneDialog(*this, m_window);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void MicrophoneControl::SetInput(const QString& input) {
    if (input == Input())
        return;
    m_microphone.SetInput(input.toStdString());
    Save();
    // A new input is heard at once.
    if (On()) {
        // SetOn(true) alone would return at once, so the stream is closed first. That also ends a
        // calibration under way with -1. If the new input fails to open, the microphone stays off
        // and the choice remains saved.
        SetOn(false);
        SetOn(true);
    }
}

void MicrophoneControl::SetVoice(const VoiceSettings& settings) {
    m_microphone.Set(settings);
    Save();
    emit SettingsChanged();
}

bool MicrophoneControl::SetRecordFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (!folder.isEmpty() && (!info.isAbsolute() || !info.isDir()))
        return false;
    m_recordFolder = folder;
    Save();
    emit SettingsChanged();
    return true;
}

void MicrophoneControl::Load() {
    // Keys missing from the store fall back to the defaults of VoiceSettings, which are also what
    // the device gets when there is no store.
    VoiceSettings s;
    if (m_store) {
        m_store->beginGroup("Microphone");
        m_microphone.SetInput(m_store->value("Input").toString().toStdString());
        s.volume = m_store->value("Volume", s.volume).toFloat();
        s.echoDelayMs = m_store->value("EchoDelay", s.echoDelayMs).toInt();
        s.echoFeedbackPercent = m_store->value("EchoFeedback", s.echoFeedbackPercent).toInt();
        s.reverb = m_store->value("Reverb", s.reverb).toBool();
        s.gateThresholdDb = m_store->value("Gate", s.gateThresholdDb).toFloat();
        // A folder that has gone since is not written to.
        const QString folder = m_store->value("RecordFolder").toString();
        const QFileInfo info(folder);
        if (info.isAbsolute() && info.isDir())
            m_recordFolder = folder;
        m_store->endGroup();
    }
    m_microphone.Set(s); // clamps what a hand-edited store holds
}

void MicrophoneControl::Save() const {
    if (!m_store)
        return;
    // Read back from the device, so the store receives the values it holds rather than those asked
    // for.
    const VoiceSettings s = m_microphone.Settings();
    m_store->beginGroup("Microphone");
    m_store->setValue("Input", Input());
    m_store->setValue("Volume", s.volume);
    m_store->setValue("EchoDelay", s.echoDelayMs);
    m_store->setValue("EchoFeedback", s.echoFeedbackPercent);
    m_store->setValue("Reverb", s.reverb);
    m_store->setValue("Gate", s.gateThresholdDb);
    m_store->setValue("RecordFolder", m_recordFolder);
    m_store->endGroup();
}
