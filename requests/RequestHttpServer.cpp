/*
 * Carries an HTTP exchange from Qt's server to RequestApi and back. A parsed request is copied
 * into an HttpCall, answered in the same call, and the HttpReply is written to the same socket.
 * The listener is shared state: it marks sockets it has already refused, and it must be told after
 * each reply so that it checks the next head on that connection.
 */
#include "requests/RequestHttpServer.h"

#include "requests/RequestLimiter.h"
#include "requests/RequestListener.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QUrl>

RequestHttpServer::RequestHttpServer(RequestDesk& desk, std::string code, RequestApi::Clock clock)
    : m_api(desk, std::move(code), std::move(clock)) {}

RequestHttpServer::~RequestHttpServer() = default;

quint16 RequestHttpServer::Listen(const QHostAddress& address, quint16 port, QString* reason) {
    auto* listener = new RequestListener(this);
    if (!listener->listen(address, port)) {
        if (reason)
            *reason = listener->errorString();
        // The listener is a child of this server, so without the delete a failed one would linger
        // until the server goes.
        delete listener;
        return 0;
    }
    m_listener = listener;
    bind(listener);
    // Asking for port 0 lets the system choose, so the real port is read back.
    return listener->serverPort();
}

bool RequestHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A refused socket already has its error reply; true reports the request as handled, so no
    // second answer is written.
    if (RequestListener::Refused(socket))
        return true;
    HttpCall call;
    const QMetaEnum methods = QMetaEnum::fromType<QHttpServerRequest::Method>();
    const char* method = methods.valueToKey(int(request.method()));
    call.method = method ? method : "";
    // The enum's keys are spelled like "Get", which becomes "GET" here.
    for (char& c : call.method)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const QUrl url = request.url();
    call.path = url.path(QUrl::FullyEncoded).toStdString();
    call.query = url.query(QUrl::FullyEncoded).toStdString();
    for (const auto& [name, value] : request.headers())
        call.headers.emplace_back(name.toStdString(), value.toStdString());
    call.body = request.body().toStdString();
    call.address = RequestLimiter::AddressKey(request.remoteAddress());

    const HttpReply reply = m_api.Handle(call);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto& [name, value] : RequestApi::CommonHeaders())
        responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    responder.writeHeader("Content-Type", QByteArray::fromStdString(reply.contentType));
    responder.writeHeader("Content-Length", QByteArray::number(qsizetype(reply.body.size())));
    responder.writeBody(QByteArray::fromStdString(reply.body));
    // Comes after the reply is written: Answered may inspect a pipelined request at once and write
    // a refusal to this socket.
    if (m_listener)
        m_listener->Answered(socket);
    return true;
}

void RequestHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {
    // handleRequest answers everything.
}
