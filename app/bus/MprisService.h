#pragma once
// The player on the session bus for the desktop's media controls (sound applets,
// media keys, headset buttons): org.mpris.MediaPlayer2.karaphon at
// /org/mpris/MediaPlayer2 with the root and the player interfaces. Every command goes
// to a MediaPlayerControl; the owner tells this object when the player's state
// changed, and it announces what differs with PropertiesChanged.
#include "app/bus/MediaPlayerControl.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

class MprisPlayerAdaptor;

// The call being answered is known here, the object on the bus, not to its adaptors.
class MprisService : public QObject, public QDBusContext {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.mpris.MediaPlayer2.karaphon";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(MediaPlayerControl& player, QObject* parent = nullptr);
    ~MprisService() override;

    // Takes the name (or, when another process has it, the name with
    // ".instance" and this process's id, as media controls expect) and exports the
    // object. False without a bus.
    bool Register(QDBusConnection bus = QDBusConnection::sessionBus(),
                  const QString& service = QString::fromLatin1(kService));
    const QString& ServiceName() const { return m_service; }

    // Call whenever what Status() gives may have changed.
    void StatusChanged();
    // Call after the position jumped (a seek), with the new position.
    void Seeked(std::int64_t positionUs);

    MediaPlayerControl& Player() { return m_player; }
    // What the properties say of the status last announced.
    // Answers the method call being handled with an error (org.freedesktop.DBus.Error.
    // Failed) instead of its reply; nothing outside a call from the bus.
    void FailCall(const QString& message);

    static QString PlaybackStatusText(const PlayerStatus& status);
    static QString LoopStatusText(const PlayerStatus& status);
    static QVariantMap Metadata(const PlayerStatus& status);
    static QDBusObjectPath TrackId(const PlayerStatus& status);

private:
    MediaPlayerControl& m_player;
    MprisPlayerAdaptor* m_playerAdaptor;
    QDBusConnection m_bus;
    QString m_service;
    bool m_registered = false;
    PlayerStatus m_announced;
};
