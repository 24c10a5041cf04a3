#include "app/bus/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// A player that does not answer within this long is taken as gone or stuck.
constexpr int kHandOverTimeoutMs = 5000;

} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service)) {}

SingleInstance::~SingleInstance() {
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(m_service);
    }
}

QString SingleInstance::AbsoluteFile(const QString& argument) {
    if (argument.isEmpty())
        return QString();
    if (argument.contains(QLatin1String("://"))) {
        const QUrl url(argument);
        return url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath() : QString();
    }
    return QFileInfo(QDir::current(), argument).absoluteFilePath();
}

bool SingleInstance::Register() {
    QDBusConnectionInterface* bus = m_bus.interface();
    if (!bus)
        return false;
    const auto reply = bus->registerService(m_service, QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this,
                              QDBusConnection::ExportScriptableSlots)) {
        bus->unregisterService(m_service);
        return false;
    }
    m_registered = true;
    return true;
}

bool SingleInstance::HandOver(const QString& file) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, QString::fromLatin1(kObjectPath), QString::fromLatin1(kService),
        file.isEmpty() ? QStringLiteral("Raise") : QStringLiteral("Open"));
    if (!file.isEmpty())
        call << file;
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

SingleInstance::Role SingleInstance::Claim(const QString& file) {
    if (!m_bus.isConnected())
        return Role::Alone;
    // Twice: the player holding the name may end between our two steps.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Register())
            return Role::First;
        if (HandOver(file))
            return Role::HandedOver;
    }
    // A holder that neither answers nor lets go: this start runs on its own.
    return Role::Alone;
}

// Both answer at once and act from the event loop: a message box that the opening
// may show must not hold the caller until it times out and asks again.
void SingleInstance::Open(const QString& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { emit openRequested(path); }, Qt::QueuedConnection);
}

void SingleInstance::Raise() {
    QMetaObject::invokeMethod(
        this, [this] { emit raiseRequested(); }, Qt::QueuedConnection);
}
