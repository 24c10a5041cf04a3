#pragma once
// Requests from phones, as the player starts and stops them: the page and its API on a
// thread of their own, so that no caller on the network can slow the player. Off until
// Start; Stop (or the destructor) closes the port and every connection. The desk is
// called on the server's thread and must outlive the server.
#include "requests/RequestApi.h"

#include <QHostAddress>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

enum class RequestServerError { None, BadAddress, CannotListen };

struct RequestServerResult {
    RequestServerError error = RequestServerError::None;
    QString reason; // the system's words, for CannotListen
    bool ok() const { return error == RequestServerError::None; }
};

class RequestServer {
public:
    static constexpr quint16 kDefaultPort = 8080;

    explicit RequestServer(RequestDesk& desk, RequestApi::Clock clock = {});
    ~RequestServer();
    RequestServer(const RequestServer&) = delete;
    RequestServer& operator=(const RequestServer&) = delete;

    // address: "HOST:PORT", "[V6]:PORT", "HOST" (port 8080), ":PORT" or empty (every
    // address of the machine). Port 0 takes a free one. A new night's code each start.
    RequestServerResult Start(const QString& address = {});
    void Stop();
    bool IsRunning() const { return m_port != 0; }

    // What is listened on ("127.0.0.1:41234"); empty while stopped.
    QString Address() const;
    quint16 Port() const { return m_port; }
    QString Code() const { return QString::fromStdString(m_code); }
    // http://HOST:PORT/?code=ABCD, HOST being an address a phone can reach when every
    // address is listened on; empty while stopped.
    QString Url() const;

    // The parts of an address as Start reads them; false when it is not one.
    static bool ParseAddress(const QString& text, QHostAddress& host, quint16& port);

private:
    RequestDesk& m_desk;
    RequestApi::Clock m_clock;
    std::unique_ptr<QThread> m_thread; // runs the server, which lives and dies there
    std::mutex m_stopMutex;
    std::condition_variable m_stopDone;
    bool m_stopped = false; // under m_stopMutex
    QHostAddress m_host;
    quint16 m_port = 0;
    std::string m_code;
};
