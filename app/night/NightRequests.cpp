#include "app/night/NightRequests.h"

#include "night/Night.h"

#include <QHostAddress>
#include <QMetaObject>

namespace {

// How often the page's wait estimates are brought up to date while a song plays.
constexpr int kWaitRefreshMs = 5000;

} // namespace

NightRequests::NightRequests(Night& night, std::string databasePath, QObject* parent)
    : QObject(parent), m_night(night), m_desk(std::move(databasePath)), m_server(m_desk) {
    // The inbox calls this on the server's thread: nothing is touched there but the
    // flag; the rest runs on ours. One call queued at a time, however fast they come.
    m_desk.Inbox().SetChanged([this] {
        if (!m_pendingPosted.exchange(true))
            QMetaObject::invokeMethod(this, &NightRequests::PendingArrived, Qt::QueuedConnection);
    });
    connect(&m_night, &Night::Changed, this, &NightRequests::PushRotation);
    connect(&m_night, &Night::PhaseChanged, this, &NightRequests::PushRotation);
    connect(&m_night, &Night::CountdownTick, this, &NightRequests::PushRotation);
    m_waits.setInterval(kWaitRefreshMs);
    connect(&m_waits, &QTimer::timeout, this, &NightRequests::PushRotation);
    PushRotation();
}

NightRequests::~NightRequests() {
    // The server's thread is gone after Stop: no callback can run past this point.
    m_server.Stop();
    m_desk.Inbox().SetChanged({});
}

bool NightRequests::SetOn(bool on) {
    if (on == On() && (on || m_error.isEmpty()))
        return true;
    m_error.clear();
    if (!on) {
        m_server.Stop();
        m_waits.stop();
    } else {
        PushRotation();
        const RequestServerResult started = m_server.Start(m_address);
        if (!started.ok())
            m_error = started.error == RequestServerError::BadAddress
                          ? tr("%1 is not an address to listen on").arg(m_address)
                          : tr("Cannot listen on %1: %2").arg(m_address, started.reason);
        else
            m_waits.start();
    }
    emit StateChanged();
    return m_error.isEmpty();
}

bool NightRequests::SetAddress(const QString& text) {
    QHostAddress host;
    quint16 port = 0;
    if (!RequestServer::ParseAddress(text, host, port))
        return false;
    if (text.trimmed() == m_address)
        return true;
    m_address = text.trimmed();
    if (On()) {
        m_server.Stop();
        SetOn(true);
    } else {
        emit StateChanged();
    }
    return true;
}

NightResult NightRequests::Accept(const std::string& id) {
    const std::optional<PendingRequest> request = m_desk.Inbox().Take(id);
    if (!request)
        return NightResult::Fail(NightErrorKind::NoSuchEntry, "no request " + id + " waiting");
    return m_night.AddRequest(request->name, request->songId, request->key);
}

bool NightRequests::Reject(const std::string& id) {
    return m_desk.Inbox().Take(id).has_value();
}

void NightRequests::PendingArrived() {
    m_pendingPosted = false;
    emit PendingChanged();
}

void NightRequests::PushRotation() {
    m_desk.SetRotation(RotationOf(m_night));
}

RequestRotation NightRequests::RotationOf(const Night& night) {
    const RotationSnapshot snap = night.Snapshot();
    RequestRotation rotation;
    if (!snap.singingNow.empty())
        rotation.now = RequestRotationSlot{snap.singingNow, snap.songNow};
    if (!snap.nextUp.empty()) {
        // The song open for the countdown, or the head of the next singer's queue (the
        // second song when that singer is the one singing now).
        RequestRotationSlot next{snap.nextUp, {}};
        const std::int64_t id = night.UpNext();
        const Night::Phase phase = night.CurrentPhase();
        if ((phase == Night::Phase::Countdown || phase == Night::Phase::Held) && night.Sung()) {
            next.title = night.Sung()->title;
        } else if (const NightSinger* s = night.Singers().Find(id)) {
            const std::size_t head = id == night.SingingNow() ? 1 : 0;
            if (head < s->queue.size())
                next.title = s->queue[head].title;
        }
        rotation.next = next;
    }
    for (const RotationPlace& p : snap.places)
        if (p.place > 0) // a singer with nothing queued has no turn to wait for
            rotation.singers.push_back(
                RequestRotationSinger{p.name, p.place, std::max<std::int64_t>(0, p.waitMs / 1000)});
    return rotation;
}
