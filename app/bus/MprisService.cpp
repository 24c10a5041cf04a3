/*
 * Puts the player on the bus and keeps its listeners up to date. Register exports the object,
 * claims a name and records the status as the baseline; from then on StatusChanged compares the
 * player's status with m_announced, sends the differences and makes the new status the baseline.
 * Before a successful Register, both notifications do nothing. The static helpers turn a status
 * into bus values for the adaptor's getters as well as for the signal, so the two agree.
 */
#include "app/bus/MprisService.h"

#include "app/bus/MprisPlayerAdaptor.h"
#include "app/bus/MprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QStringList>
#include <QUrl>

namespace {

constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

} // namespace

MprisService::MprisService(MediaPlayerControl& player, QObject* parent)
    : QObject(parent), m_player(player), m_playerAdaptor(nullptr),
      m_bus(QString()) /* not connected until Register */ {
    // QtDBus finds adaptors among the exported object's children, so both must exist before
    // registerObject; as children they are also deleted with it.
    new MprisRootAdaptor(*this);
    m_playerAdaptor = new MprisPlayerAdaptor(*this);
}

MprisService::~MprisService() {
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(m_service);
    }
}

bool MprisService::Register(QDBusConnection bus, const QString& service) {
    m_bus = std::move(bus);
    QDBusConnectionInterface* names = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!names)
        return false;
    // Exported before the name is claimed: whoever sees the name appear can call the object at
    // once.
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this))
        return false;
    const QString own =
        service + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    // With DontQueueService a taken name fails at once instead of waiting for its holder, and the
    // loop tries the next, such as the service name plus ".instance4321" for process 4321.
    for (const QString& name : {service, own}) {
        const auto reply = names->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_service = name;
            m_registered = true;
            // Clients read the properties themselves at first, so only changes from here on need a
            // signal.
            m_announced = m_player.Status();
            return true;
        }
    }
    // Neither name was free, so the export is taken back and a false return leaves nothing on the
    // bus.
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
}

void MprisService::FailCall(const QString& message) {
    if (calledFromDBus())
        sendErrorReply(QDBusError::Failed, message);
}

QString MprisService::PlaybackStatusText(const PlayerStatus& status) {
    switch (status.playback) {
    case PlayerStatus::Playback::Playing:
        return QStringLiteral("Playing");
    case PlayerStatus::Playback::Paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QString MprisService::LoopStatusText(const PlayerStatus& status) {
    return status.repeat ? QStringLiteral("Track") : QStringLiteral("None");
}

QDBusObjectPath MprisService::TrackId(const PlayerStatus& status) {
    // The path MPRIS reserves for no track; an object path may not be empty.
    if (status.path.empty())
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // The number changes with each song opened, even for the same file, so SetPosition can tell a
    // request meant for an earlier one.
    return QDBusObjectPath(QStringLiteral("/org/karaphon/Karaphon/track/") +
                           QString::number(status.track));
}

QVariantMap MprisService::Metadata(const PlayerStatus& status) {
    QVariantMap map;
    if (status.path.empty())
        return map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(status)));
    map.insert(QStringLiteral("mpris:length"), qlonglong(status.lengthUs));
    map.insert(QStringLiteral("xesam:title"), QString::fromStdString(status.title));
    if (!status.artist.empty())
        map.insert(QStringLiteral("xesam:artist"),
                   QStringList{QString::fromStdString(status.artist)});
    map.insert(
        QStringLiteral("xesam:url"),
        QUrl::fromLocalFile(QFile::decodeName(status.path.c_str())).toString(QUrl::FullyEncoded));
    return map;
}

void MprisService::StatusChanged() {
    if (!m_registered)
        return;
    const PlayerStatus now = m_player.Status();
    QVariantMap changed;
    if (now.playback != m_announced.playback)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatusText(now));
    // Metadata is one property on the bus, so a change in any part of it sends the whole map.
    if (now.path != m_announced.path || now.track != m_announced.track ||
        now.title != m_announced.title || now.artist != m_announced.artist ||
        now.lengthUs != m_announced.lengthUs)
        changed.insert(QStringLiteral("Metadata"), Metadata(now));
    if (now.canPlay != m_announced.canPlay)
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
    if (now.canPause != m_announced.canPause)
        changed.insert(QStringLiteral("CanPause"), now.canPause);
    if (now.canSeek != m_announced.canSeek)
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    if (now.repeat != m_announced.repeat)
        changed.insert(QStringLiteral("LoopStatus"), LoopStatusText(now));
    // Percent to factor: a tempo of 110 is announced as 1.1.
    if (now.tempo != m_announced.tempo)
        changed.insert(QStringLiteral("Rate"), now.tempo / 100.0);
    m_announced = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // Interface, changed values, then the names of properties to be fetched again: none, as the
    // values are sent along.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::Seeked(std::int64_t positionUs) {
    // Clients work out the position from time and rate, so a jump has to be told to them; a signal
    // of the adaptor goes out on the bus.
    if (m_registered)
        emit m_playerAdaptor->Seeked(qlonglong(positionUs));
}
