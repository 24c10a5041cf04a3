#pragma once
// Requests from phones joined to the karaoke night: the page's server and its desk (the
// library's search, the host's pending list), turned on and off by the host, the
// night's rotation pushed to the page as it changes, and the host's accept and reject.
// Lives on the main thread with the night; the server's thread only ever reaches it
// through the desk, whose changes are handed over here with a queued call.
#include "night/NightResult.h"
#include "requests/LibraryRequestDesk.h"
#include "requests/RequestServer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <string>
#include <vector>

class Night;

class NightRequests : public QObject {
    Q_OBJECT
public:
    // Every address of the machine, port 8080.
    static constexpr const char* kDefaultAddress = ":8080";

    NightRequests(Night& night, std::string databasePath, QObject* parent = nullptr);
    ~NightRequests() override;

    bool On() const { return m_server.IsRunning(); }
    // On: listens on Address() with a new night's code; false (and Error() says why,
    // requests staying off) when the address cannot be listened on. Off closes the port.
    bool SetOn(bool on);
    QString Address() const { return m_address; }
    // False, changing nothing, when text is not an address; while on, listens again
    // there.
    bool SetAddress(const QString& text);
    // http://HOST:PORT/?code=ABCD while on, else empty.
    QString Url() const { return m_server.Url(); }
    // Why requests could not be turned on; empty after a good start or an off.
    QString Error() const { return m_error; }

    std::vector<PendingRequest> Pending() { return m_desk.Inbox().Pending(); }
    // Into the singer's queue (a new name joins the rotation); the request leaves the
    // list either way, unless there is no such request.
    NightResult Accept(const std::string& id);
    bool Reject(const std::string& id);

    // The night as the page shows it: who sings, who is next, the places in turn.
    static RequestRotation RotationOf(const Night& night);
    LibraryRequestDesk& Desk() { return m_desk; }

signals:
    void PendingChanged();
    // On or off, the address, the URL or the error changed.
    void StateChanged();

private:
    void PushRotation();
    void PendingArrived();

    Night& m_night;
    LibraryRequestDesk m_desk;
    RequestServer m_server; // after the desk: stopped before the desk goes
    QString m_address = QString::fromLatin1(kDefaultAddress);
    QString m_error;
    QTimer m_waits; // the waits count down between changes of the night
    std::atomic<bool> m_pendingPosted{false};
};
