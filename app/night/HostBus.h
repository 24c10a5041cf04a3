#pragma once
// The karaoke night on the session bus for scripts, remote controls and tests:
// org.karaphon.Host at /org/karaphon/Host, beside the player's own object under its
// name. Every call does what the host window's command does, through the same Night.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

class HostSound;
class Night;
class NightRequests;

// One singer of the Rotation property: id and name.
struct HostSinger {
    QString id;
    QString name;
};
using HostSingerList = QList<HostSinger>;
Q_DECLARE_METATYPE(HostSinger)
Q_DECLARE_METATYPE(HostSingerList)
QDBusArgument& operator<<(QDBusArgument& argument, const HostSinger& singer);
const QDBusArgument& operator>>(const QDBusArgument& argument, HostSinger& singer);

// One request of the PendingRequests property: id, the singer's name, the song's title
// and the key (semitones, "-2").
struct HostRequest {
    QString id;
    QString name;
    QString title;
    QString key;
};
using HostRequestList = QList<HostRequest>;
Q_DECLARE_METATYPE(HostRequest)
Q_DECLARE_METATYPE(HostRequestList)
QDBusArgument& operator<<(QDBusArgument& argument, const HostRequest& request);
const QDBusArgument& operator>>(const QDBusArgument& argument, HostRequest& request);

class HostBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.karaphon.Host")
    Q_PROPERTY(HostSingerList Rotation READ Rotation)
    Q_PROPERTY(int Countdown READ Countdown WRITE SetCountdown)
    Q_PROPERTY(QString BreakMusic READ BreakMusic WRITE SetBreakMusic)
    Q_PROPERTY(bool Requests READ Requests WRITE SetRequests)
    Q_PROPERTY(QString RequestsAddress READ RequestsAddress WRITE SetRequestsAddress)
    Q_PROPERTY(QString RequestsUrl READ RequestsUrl)
    Q_PROPERTY(QString RequestsError READ RequestsError)
    Q_PROPERTY(HostRequestList PendingRequests READ PendingRequests)
    Q_PROPERTY(bool Microphone READ Microphone WRITE SetMicrophone)
    Q_PROPERTY(int MicEcho READ MicEcho WRITE SetMicEcho)
    Q_PROPERTY(QString RecordFolder READ RecordFolder WRITE SetRecordFolder)
    Q_PROPERTY(int VoiceLevel READ VoiceLevel WRITE SetVoiceLevel)

public:
    static constexpr const char* kObjectPath = "/org/karaphon/Host";
    static constexpr const char* kInterface = "org.karaphon.Host";

    // night gives the night, opening it on first use; nullptr when it cannot be had
    // (the library's database cannot be opened), and every call then fails.
    explicit HostBus(std::function<Night*()> night, QObject* parent = nullptr);
    // Relays the night's signals (and the requests' changes, as PropertiesChanged);
    // called by whoever made the night.
    void Attach(Night& night, NightRequests* requests = nullptr);
    // The microphone and the guide-vocal level; without it their calls fail.
    void AttachSound(HostSound* sound);

    // Exports the object on bus (whose name the single-instance claim holds). False
    // without a bus or when the path is taken.
    bool Register(QDBusConnection bus = QDBusConnection::sessionBus());

    HostSingerList Rotation() const;
    int Countdown() const;
    void SetCountdown(int seconds);
    QString BreakMusic() const;
    void SetBreakMusic(const QString& folder);
    // Requests from phones: a failure to listen leaves Requests false and says why in
    // RequestsError.
    bool Requests() const;
    void SetRequests(bool on);
    QString RequestsAddress() const;
    void SetRequestsAddress(const QString& address);
    QString RequestsUrl() const;
    QString RequestsError() const;
    HostRequestList PendingRequests() const;
    bool Microphone() const;
    void SetMicrophone(bool on);
    int MicEcho() const;
    void SetMicEcho(int percent);
    QString RecordFolder() const;
    void SetRecordFolder(const QString& folder);
    int VoiceLevel() const;
    void SetVoiceLevel(int percent);

public slots:
    Q_SCRIPTABLE QString AddSinger(const QString& name);
    Q_SCRIPTABLE void RemoveSinger(const QString& id);
    Q_SCRIPTABLE void MoveSinger(const QString& id, int position);
    Q_SCRIPTABLE QString QueueSong(const QString& singer, const QString& song, int key, int tempo);
    Q_SCRIPTABLE QStringList Songs(const QString& singer);
    Q_SCRIPTABLE void Start();
    Q_SCRIPTABLE void Next();
    Q_SCRIPTABLE void AcceptRequest(const QString& id);
    Q_SCRIPTABLE void RejectRequest(const QString& id);
    // The round trip in ms, answered when the bursts are over; an error when none came
    // back or there is no microphone.
    Q_SCRIPTABLE int CalibrateMicrophone();

signals:
    Q_SCRIPTABLE void SongStarted(const QString& singer, const QString& title);

private:
    // The night, or nullptr after answering the call with an error.
    Night* Get() const;
    // The singer named by id, or 0 after answering the call with an error.
    std::int64_t SingerId(Night& night, const QString& id);
    void Fail(const std::string& reason);
    // The requests, opening the night on first use; nullptr after answering with an error.
    NightRequests* GetRequests() const;
    // Tells the bus's listeners which properties to read again.
    void Invalidated(const QStringList& properties);
    // The sound, or nullptr after answering the call with an error.
    HostSound* Sound() const;
    void Calibrated(int roundTripMs);

    std::function<Night*()> m_night;
    QPointer<NightRequests> m_requests;
    QPointer<HostSound> m_sound;
    QList<QDBusMessage> m_calibrating; // calls waiting for the bursts' end
    QString m_busName;                 // the connection the object is exported on
};
