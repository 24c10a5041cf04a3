// The host's microphone and guide-vocal level on a private session bus, called from a
// second connection as another process would, on the player's own objects: the
// microphone's control and the Player. Calibration runs through the virtual
// microphone that hears the room.
#include "app/night/HostBus.h"
#include "app/window/MicrophoneControl.h"
#include "app/window/PlayerHostSound.h"
#include "engine/BassHistory.h"
#include "engine/Player.h"
#include "platform/audio/SoundOutput.h"
#include "tests/support/TestFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QtTest>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char* const kService = "org.karaphon.Karaphon";
constexpr int kCallMs = 60'000; // generous: a loaded machine must not fail a test

// Counts the blocks played, from the output's thread.
struct PlayedCount : BlockPlayedSink {
    std::atomic<std::size_t> played{0};
    bool PostBlockPlayed(const BlockPlayed&) override {
        played.fetch_add(1);
        return true;
    }
};

// Silence played on the virtual output from a thread of its own, in short blocks (the
// room hears a block once it is played), so that the loopback microphone runs while
// the bus calls wait.
class SilentSong {
public:
    SilentSong() {
        if (!SoundOutput::Open(SoundFormat{}, m_reports, m_output))
            return;
        m_thread = std::thread([this] {
            for (std::size_t n = 0; !m_stop.load(); ++n) {
                // Half the blocks at most in the queue: the one reused is played.
                while (n >= m_reports.played.load() + m_blocks.size() / 2 && !m_stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                SoundBlock& block = m_blocks[n % m_blocks.size()];
                block.data = reinterpret_cast<const std::uint8_t*>(m_pcm.data());
                block.bytes = std::uint32_t(m_pcm.size() * 2);
                if (!m_stop.load() && !m_output->Write(&block))
                    return;
            }
        });
    }
    ~SilentSong() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_output) {
            m_output->Drop();
            m_output->Close();
        }
    }
    bool Playing() const { return m_output != nullptr; }

private:
    std::vector<std::int16_t> m_pcm = std::vector<std::int16_t>(2 * 1024, 0);
    std::array<SoundBlock, 8> m_blocks{};
    PlayedCount m_reports;
    std::unique_ptr<SoundOutput> m_output;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class HostSoundBusTest : public QObject {
    Q_OBJECT
    std::unique_ptr<BassHistory> m_history;
    std::unique_ptr<Player> m_player;
    std::unique_ptr<MicrophoneControl> m_mic;
    std::unique_ptr<PlayerHostSound> m_sound;
    std::unique_ptr<HostBus> m_bus;
    QDBusConnection m_client{QString()};

    QDBusMessage Call(const char* interface, const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
            QString::fromLatin1(interface), QString::fromLatin1(method));
        m.setArguments(args);
        return m_client.call(m, QDBus::BlockWithGui, kCallMs);
    }
    QVariant Get(const char* name) {
        const QDBusMessage reply =
            Call("org.freedesktop.DBus.Properties", "Get",
                 {QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(name)});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage Set(const char* name, const QVariant& value) {
        return Call("org.freedesktop.DBus.Properties", "Set",
                    {QString::fromLatin1(HostBus::kInterface), QString::fromLatin1(name),
                     QVariant::fromValue(QDBusVariant(value))});
    }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        QVERIFY(QDBusConnection::sessionBus().registerService(QString::fromLatin1(kService)));
        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("host-sound-client"));
        QVERIFY(m_client.isConnected());
    }
    void init() {
        m_history = std::make_unique<BassHistory>();
        m_player = std::make_unique<Player>(*m_history);
        m_mic = std::make_unique<MicrophoneControl>(nullptr, nullptr);
        m_sound = std::make_unique<PlayerHostSound>(*m_mic, *m_player);
        m_bus = std::make_unique<HostBus>(nullptr);
        m_bus->AttachSound(m_sound.get());
        QVERIFY(m_bus->Register());
    }
    void cleanup() {
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(HostBus::kObjectPath));
        m_bus.reset();
        m_sound.reset();
        m_mic.reset();
        m_player.reset();
        m_history.reset();
    }

    void writesAreTakenOrRefusedAndReadBack() {
        qputenv("KARAPHON_AUDIO", "virtual,mic=loopback,mic-latency=30");
        TempDir dir;
        const QString folder =
            QFileInfo(QString::fromStdString(dir.Path("song.txt"))).absolutePath();
        const QString file = QString::fromStdString(dir.Path("song.txt"));
        WriteFile(dir.Path("song.txt"), {});
        // What is sent, whether it is taken, and what is read back after it.
        struct Case {
            const char* property;
            QVariant value;
            QVariant after;
        };
        const Case cases[] = {
            {"Microphone", true, true},
            {"Microphone", false, false},
            {"MicEcho", 0, 0},
            {"MicEcho", 100, 100},
            {"MicEcho", 55, 55},
            {"MicEcho", -1, 55},
            {"MicEcho", 101, 55},
            {"VoiceLevel", 0, 0},
            {"VoiceLevel", 40, 40},
            {"VoiceLevel", 101, 40},
            {"VoiceLevel", -10, 40},
            {"VoiceLevel", 100, 100},
            {"RecordFolder", folder, folder},
            {"RecordFolder", QStringLiteral("relative/folder"), folder},
            {"RecordFolder", folder + QStringLiteral("/gone"), folder},
            {"RecordFolder", file, folder},
            {"RecordFolder", QString(), QString()},
        };
        for (const Case& c : cases) {
            const QByteArray what = QByteArray(c.property) + " = " + c.value.toString().toUtf8();
            // The bus answers a property write without the setter's refusal: what is
            // read back tells.
            Set(c.property, c.value);
            QVERIFY2(Get(c.property) == c.after, what);
        }
        // The same objects the player window and the settings dialog change.
        QCOMPARE(m_player->VoiceLevel(), 100);
        QCOMPARE(m_mic->Voice().echoFeedbackPercent, 55);
        QVERIFY(!m_mic->On());
        QVERIFY(Set("VoiceLevel", 30).type() == QDBusMessage::ReplyMessage);
        QCOMPARE(m_player->VoiceLevel(), 30);
        m_mic->SetOn(true);
        QCOMPARE(Get("Microphone").toBool(), true);
    }

    void withoutAMicrophoneTurningOnAndCalibratingFail() {
        qputenv("KARAPHON_AUDIO", "virtual");
        Set("Microphone", true);
        QCOMPARE(Get("Microphone").toBool(), false);
        QVERIFY(!m_mic->Problem().isEmpty());
        const QDBusMessage calibrated = Call(HostBus::kInterface, "CalibrateMicrophone", {});
        QCOMPARE(calibrated.type(), QDBusMessage::ErrorMessage);
    }

    void calibrationGivesTheLatencyAndTheBlockItWasPlayedIn() {
        qputenv("KARAPHON_AUDIO", "virtual,mic=loopback,mic-latency=30");
        SilentSong song;
        QVERIFY(song.Playing());
        const QDBusMessage reply = Call(HostBus::kInterface, "CalibrateMicrophone", {});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // 30 ms of air and the 128-frame block the burst was played in, at 44.1 kHz.
        const int expected = int((1323 + 128) * 1000.0 / 44100 + 0.5);
        QCOMPARE(reply.arguments().value(0).toInt(), expected);
        QVERIFY(m_mic->On()); // calibrating turned it on
    }

    void aCalibrationCutShortIsAnsweredWithAnError() {
        // No song: the loopback microphone hears no block, so the bursts never end.
        qputenv("KARAPHON_AUDIO", "virtual,mic=loopback,mic-latency=30");
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(HostBus::kObjectPath),
            QString::fromLatin1(HostBus::kInterface), QStringLiteral("CalibrateMicrophone"));
        QDBusPendingCall pending = m_client.asyncCall(call, kCallMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_mic->Calibrating(), kCallMs);
        m_mic->SetOn(false); // the player window's V
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), kCallMs);
        QVERIFY(pending.isError());
        // Answered by the host, not by the bus giving up on it.
        QCOMPARE(pending.error().type(), QDBusError::Failed);
    }

    void nothingHeardBackIsAnError() {
        // A silent file as the microphone: the bursts never come back.
        TempDir dir;
        WriteFile(dir.Path("quiet.wav"), Wav16(std::vector<std::int16_t>(44100 * 8, 0), 1));
        qputenv("KARAPHON_AUDIO", QByteArray("virtual,mic=") + dir.Path("quiet.wav").c_str());
        const QDBusMessage reply = Call(HostBus::kInterface, "CalibrateMicrophone", {});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QVERIFY(reply.errorMessage().contains(QStringLiteral("burst")));
    }
};

QTEST_MAIN(HostSoundBusTest)
#include "test_host_sound_bus.moc"
