#pragma once
// The HTTP side of the request page, living on the server's thread: Qt's HTTP server
// parses what RequestListener let through, and RequestApi answers it.
#include "requests/RequestApi.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

#include <memory>

class RequestListener;

class RequestHttpServer : public QAbstractHttpServer {
public:
    RequestHttpServer(RequestDesk& desk, std::string code, RequestApi::Clock clock = {});
    ~RequestHttpServer() override;

    // The port listened on, or 0 (reason set) when the address cannot be used.
    quint16 Listen(const QHostAddress& address, quint16 port, QString* reason);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    RequestApi m_api;
    RequestListener* m_listener = nullptr;
};
