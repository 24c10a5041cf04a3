#include "requests/RequestListener.h"

#include "requests/HttpHeadCheck.h"
#include "requests/RequestApi.h"
#include "requests/RequestLimiter.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

constexpr char kChecked[] = "karaphonHeadChecked";
constexpr char kRefused[] = "karaphonRefused";

const char* Reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

} // namespace

void RequestListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString address =
        QString::fromStdString(RequestLimiter::AddressKey(socket->peerAddress()));
    // Bounded: a request fits in the buffer with room to spare; one that does not is
    // refused by Inspect, and a connection that stops sending times out.
    socket->setReadBufferSize(kReadBuffer);
    int& mine = m_perAddress[address];
    ++mine;
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this, address] {
        --m_open;
        if (--m_perAddress[address] <= 0)
            m_perAddress.remove(address);
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (mine > kMaxConnectionsPerAddress || m_open > kMaxConnections) {
        Refuse(socket, 429);
        return;
    }
    auto* deadline = new QTimer(socket);
    deadline->setObjectName("deadline");
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(kRequestDeadlineMs);
    // Connected before the HTTP server's own slot, so it sees every head first.
    connect(socket, &QIODevice::readyRead, this, [this, socket] { Inspect(socket); });
    addPendingConnection(socket);
}

void RequestListener::Inspect(QTcpSocket* socket) {
    if (Refused(socket))
        return;
    const qint64 available = socket->bytesAvailable();
    if (socket->property(kChecked).toBool()) {
        // The head was fine; a full buffer now means the body outgrew what it declared
        // (or a pipelined request is waiting behind it): nothing legitimate gets here.
        if (available >= kReadBuffer)
            Refuse(socket, 413);
        return;
    }
    const QByteArray head = socket->peek(qint64(HttpHeadCheck::kMaxHead));
    const HeadVerdict verdict = HttpHeadCheck::Check(std::string_view(head.data(), head.size()));
    if (verdict.kind == HeadVerdict::Kind::Refuse)
        Refuse(socket, verdict.status);
    else if (verdict.kind == HeadVerdict::Kind::Ok)
        socket->setProperty(kChecked, true);
}

void RequestListener::Answered(QTcpSocket* socket) {
    socket->setProperty(kChecked, false);
    if (auto* deadline = socket->findChild<QTimer*>("deadline"))
        deadline->start(kRequestDeadlineMs);
    // A pipelined request may already be waiting, with no readyRead to come.
    if (socket->bytesAvailable() > 0)
        Inspect(socket);
}

bool RequestListener::Refused(const QTcpSocket* socket) {
    return socket->property(kRefused).toBool();
}

void RequestListener::Refuse(QTcpSocket* socket, int status) {
    socket->setProperty(kRefused, true);
    // Nobody else reads this connection again: the HTTP server's slot goes, and what
    // still arrives is read and dropped until the peer has our answer and closes.
    socket->disconnect(SIGNAL(readyRead()));
    QObject::connect(socket, &QIODevice::readyRead, socket,
                     [socket] { socket->read(socket->bytesAvailable()); });
    const std::string body = std::string("{\"error\":\"") + Reason(status) + "\"}";
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
    for (const auto& [name, value] : RequestApi::CommonHeaders())
        reply += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    reply += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
             QByteArray::number(qsizetype(body.size())) + "\r\nConnection: close\r\n\r\n" +
             QByteArray::fromStdString(body);
    socket->write(reply);
    // Closing with unread bytes would reset the connection and could lose the answer:
    // close our side for writing once it is sent, and let the peer close (or time out).
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    if (auto* deadline = socket->findChild<QTimer*>("deadline"))
        deadline->start(5000);
    else
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
    socket->read(socket->bytesAvailable());
}
