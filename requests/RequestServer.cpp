#include "RequestServer.h"

#include "RequestHttpServer.h"

#include <QMetaObject>
#include <QNetworkInterface>
#include <QThread>

RequestServer::RequestServer(RequestDesk& desk, RequestApi::Clock clock)
    : m_desk(desk), m_clock(std::move(clock)) {}

RequestServer::~RequestServer() {
    Stop();
}

bool RequestServer::ParseAddress(const QString& text, QHostAddress& host, quint16& port) {
    QString hostPart = text.trimmed();
    QString portPart;
    if (hostPart.startsWith('[')) {
        const qsizetype close = hostPart.indexOf(']');
        if (close < 0)
            return false;
        const QString rest = hostPart.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':'))
            return false;
        portPart = rest.mid(1);
        if (rest.startsWith(':') && portPart.isEmpty())
            return false;
        hostPart = hostPart.mid(1, close - 1);
    } else if (hostPart.count(':') == 1) {
        const qsizetype colon = hostPart.indexOf(':');
        portPart = hostPart.mid(colon + 1);
        if (portPart.isEmpty())
            return false;
        hostPart = hostPart.left(colon);
    }
    port = kDefaultPort;
    if (!portPart.isEmpty()) {
        bool ok = false;
        const uint value = portPart.toUInt(&ok);
        if (!ok || value > 65535 || portPart.startsWith('+'))
            return false;
        port = quint16(value);
    }
    if (hostPart.isEmpty()) {
        host = QHostAddress(QHostAddress::Any);
        return true;
    }
    return host.setAddress(hostPart);
}

RequestServerResult RequestServer::Start(const QString& address) {
    Stop();
    QHostAddress host;
    quint16 port = 0;
    if (!ParseAddress(address, host, port))
        return {RequestServerError::BadAddress, {}};

    m_code = RequestApi::NewCode();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName("karaphon-requests");
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    QString reason;
    quint16 bound = 0;
    RequestHttpServer* server = nullptr;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            server = new RequestHttpServer(m_desk, m_code, m_clock);
            bound = server->Listen(host, port, &reason);
            if (!bound) {
                delete server;
                server = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    if (!server) {
        Stop();
        return {RequestServerError::CannotListen, reason};
    }
    m_server = server;
    m_host = host;
    m_port = bound;
    return {};
}

void RequestServer::Stop() {
    if (!m_thread)
        return;
    RequestHttpServer* server = m_server;
    QObject* context = m_context;
    // Deleted on their own thread: the listener, and with it every connection, closes.
    QMetaObject::invokeMethod(
        context,
        [server, context] {
            delete server;
            delete context;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_server = nullptr;
    m_context = nullptr;
    m_port = 0;
}

QString RequestServer::Address() const {
    if (!m_server)
        return {};
    const QString host = m_host.protocol() == QAbstractSocket::IPv6Protocol &&
                                 m_host != QHostAddress(QHostAddress::Any)
                             ? '[' + m_host.toString() + ']'
                             : m_host.toString();
    return host + ':' + QString::number(m_port);
}

QString RequestServer::Url() const {
    if (!m_server)
        return {};
    QHostAddress host = m_host;
    if (host == QHostAddress(QHostAddress::Any) || host == QHostAddress(QHostAddress::AnyIPv4) ||
        host == QHostAddress(QHostAddress::AnyIPv6)) {
        // A phone needs an address of this machine on the network, not "any".
        host = QHostAddress(QHostAddress::LocalHost);
        for (const QHostAddress& candidate : QNetworkInterface::allAddresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback() &&
                !candidate.isLinkLocal()) {
                host = candidate;
                break;
            }
        }
    }
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + host.toString() + ']'
                             : host.toString();
    return "http://" + name + ':' + QString::number(m_port) + "/?code=" + Code();
}
