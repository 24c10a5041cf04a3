#include "requests/RequestServer.h"

#include "requests/RequestHttpServer.h"

#include <QEventLoop>
#include <QNetworkInterface>
#include <QThread>

#include <future>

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
    m_stopped = false;
    // Everything of the server is made, run and deleted on its own thread; the start's
    // outcome comes back through a promise, the end through the thread's join.
    struct Outcome {
        quint16 port = 0;
        QString reason;
    };
    std::promise<Outcome> listened;
    std::future<Outcome> outcome = listened.get_future();
    m_thread.reset(QThread::create(
        [this, host, port](std::promise<Outcome> promise) {
            auto server = std::make_unique<RequestHttpServer>(m_desk, m_code, m_clock);
            Outcome result;
            result.port = server->Listen(host, port, &result.reason);
            const bool listening = result.port != 0;
            promise.set_value(std::move(result));
            if (listening) {
                // Until Stop quits it (at once, should Stop come before it starts).
                QEventLoop loop;
                loop.exec();
            }
            server.reset();
            // The thread's end closes its event dispatcher, which Stop's quit has just
            // woken: wait until Stop is past that, so that the two are ordered for
            // ThreadSanitizer too (Qt's own locks are invisible to it).
            std::unique_lock lock(m_stopMutex);
            m_stopDone.wait(lock, [this] { return m_stopped; });
        },
        std::move(listened)));
    m_thread->setObjectName("karaphon-requests");
    m_thread->start();
    Outcome result = outcome.get();
    if (!result.port) {
        Stop();
        return {RequestServerError::CannotListen, result.reason};
    }
    m_host = host;
    m_port = result.port;
    return {};
}

void RequestServer::Stop() {
    if (!m_thread)
        return;
    // The loop ends, the server is deleted on its thread: the listener and every
    // connection close.
    m_thread->quit();
    {
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stopDone.notify_all();
    m_thread->wait();
    m_thread.reset();
    m_port = 0;
}

QString RequestServer::Address() const {
    if (!IsRunning())
        return {};
    const QString host = m_host.protocol() == QAbstractSocket::IPv6Protocol &&
                                 m_host != QHostAddress(QHostAddress::Any)
                             ? '[' + m_host.toString() + ']'
                             : m_host.toString();
    return host + ':' + QString::number(m_port);
}

QString RequestServer::Url() const {
    if (!IsRunning())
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
