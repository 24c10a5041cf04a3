#pragma once
// The listening socket in front of the HTTP server: it bounds how many connections one
// address and all together may hold, how much a connection may buffer, and how long a
// request may take to arrive, and it looks at each request's head (HttpHeadCheck)
// before the HTTP server reads it. A refused connection gets its status and is closed
// without ever reaching the server.
#include <QHash>
#include <QTcpServer>

class QTcpSocket;

class RequestListener : public QTcpServer {
public:
    static constexpr int kMaxConnections = 128;
    static constexpr int kMaxConnectionsPerAddress = 16;
    static constexpr qint64 kReadBuffer = 32 * 1024;
    static constexpr int kRequestDeadlineMs = 20'000;

    explicit RequestListener(QObject* parent = nullptr) : QTcpServer(parent) {}

    // The HTTP server answered the socket's request: the next one starts.
    void Answered(QTcpSocket* socket);
    // True once the socket was refused here: the HTTP server must leave it alone.
    static bool Refused(const QTcpSocket* socket);
    // Writes a bare error reply with the page's headers, then closes without reading more.
    static void Refuse(QTcpSocket* socket, int status);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void Inspect(QTcpSocket* socket);

    QHash<QString, int> m_perAddress;
    int m_open = 0;
};
