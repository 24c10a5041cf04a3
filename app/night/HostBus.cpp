/*
 * Answers D-Bus calls by handing them to the night, its requests or the player's sound, and turns
 * refusals into D-Bus errors. A member first asks Get, GetRequests or Sound for its object; on
 * null it gives back an empty value and sends nothing more, since those helpers have already
 * replied where there was a call to reply to. News flows the other way: signals connected in
 * Attach and AttachSound go out as SongStarted, as PropertiesChanged or as late replies to
 * CalibrateMicrophone. The last two use the connection name that Register stores.
 */
#include "app/night/HostBus.h"

#include "app/night/HostSound.h"
#include "app/night/NightRequests.h"
#include "night/Night.h"

#include <QDBusMessage>
#include <QDBusMetaType>

#include <utility>

// The fields travel by position, not by name, so the reader below must take them in this same
// order. Adding or moving one changes the type that callers on the bus see.
QDBusArgument& operator<<(QDBusArgument& argument, const HostSinger& singer) {
    argument.beginStructure();
    argument << singer.id << singer.name;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, HostSinger& singer) {
    argument.beginStructure();
    argument >> singer.id >> singer.name;
    argument.endStructure();
    return argument;
}

// Four strings, the key among them, so a client gets "-2" and not a number. The order must match
// the reader below.
QDBusArgument& operator<<(QDBusArgument& argument, const HostRequest& request) {
    argument.beginStructure();
    argument << request.id << request.name << request.title << request.key;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, HostRequest& request) {
    argument.beginStructure();
    argument >> request.id >> request.name >> request.title >> request.key;
    argument.endStructure();
    return argument;
}

namespace {

std::string Std(const QString& s) {
    return s.toUtf8().toStdString();
}

// The size is passed along, so a zero byte inside the string does not end it early.
QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The result's own reason wins; the fixed texts stand in only when it is empty, so the error sent
// has words in it.
std::string Reason(const NightResult& r) {
    switch (r.kind) {
    case NightErrorKind::NoSuchSinger:
        return r.reason.empty() ? "no such singer" : r.reason;
    case NightErrorKind::NoSuchEntry:
        return r.reason.empty() ? "no such song in the queue" : r.reason;
    default:
        return r.reason.empty() ? "refused" : r.reason;
    }
}

} // namespace

HostBus::HostBus(std::function<Night*()> night, QObject* parent)
    : QObject(parent), m_night(std::move(night)) {
    // QtDBus can marshal these types only once they are registered. Doing it here puts it before
    // any Register call, which exports properties made of them.
    qDBusRegisterMetaType<HostSinger>();
    qDBusRegisterMetaType<HostSingerList>();
    qDBusRegisterMetaType<HostRequest>();
    qDBusRegisterMetaType<HostRequestList>();
}

// Call it once for each night: the connections add up, so a second call with the same night would
// send every SongStarted twice.
void HostBus::Attach(Night& night, NightRequests* requests) {
    connect(&night, &Night::SongStarted, this, [this](std::int64_t singer, const QString& title) {
        emit SongStarted(QString::number(singer), title);
    });
    // A QPointer: it turns null by itself when the requests object is destroyed, and GetRequests
    // then answers as if there had been none.
    m_requests = requests;
    if (requests) {
        connect(requests, &NightRequests::PendingChanged, this,
                [this] { Invalidated({QStringLiteral("PendingRequests")}); });
        connect(requests, &NightRequests::StateChanged, this, [this] {
            Invalidated({QStringLiteral("Requests"), QStringLiteral("RequestsAddress"),
                         QStringLiteral("RequestsUrl"), QStringLiteral("RequestsError")});
        });
    }
}

void HostBus::Invalidated(const QStringList& properties) {
    // Before Register has succeeded there is no connection to send on, and the change is dropped.
    if (m_busName.isEmpty())
        return;
    // The standard signal carries the interface, a map of new values and a list of names without
    // values. The map stays empty, so no getter has to run here.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kInterface) << QVariantMap() << properties;
    QDBusConnection(m_busName).send(signal);
}

NightRequests* HostBus::GetRequests() const {
    // The night comes first: getting it may create it, and Attach, which sets m_requests, belongs
    // to that creation. Returning at once also keeps a call that Get has already answered from
    // getting a second error.
    if (!Get())
        return nullptr;
    if (!m_requests && calledFromDBus())
        const_cast<HostBus*>(this)->sendErrorReply(QDBusError::NotSupported,
                                                   QStringLiteral("requests are not available"));
    return m_requests;
}

Night* HostBus::Get() const {
    Night* night = m_night ? m_night() : nullptr;
    // A caller inside the program has no D-Bus message to answer, so null alone tells it of the
    // failure. For a call from the bus, the error replaces whatever the slot then returns.
    if (!night && calledFromDBus())
        const_cast<HostBus*>(this)->sendErrorReply(
            QDBusError::Failed, QStringLiteral("the library's database cannot be opened"));
    return night;
}

bool HostBus::Register(QDBusConnection bus) {
    if (!bus.isConnected())
        return false;
    // Slots and signals are exported only if marked Q_SCRIPTABLE, while properties are exported
    // without a mark.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportScriptableSlots |
                                QDBusConnection::ExportScriptableSignals |
                                QDBusConnection::ExportAllProperties))
        return false;
    // Stored only after the export worked, because a name that is not empty tells Invalidated that
    // it may send.
    m_busName = bus.name();
    return true;
}

void HostBus::Fail(const std::string& reason) {
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, Q(reason));
}

// Ids are decimal text on the bus: "7" becomes 7 if that singer exists, while "7a" and an unknown
// "12" get the same error. Callers test the result as a condition, so 0 has to remain a value that
// no singer has.
std::int64_t HostBus::SingerId(Night& night, const QString& id) {
    bool ok = false;
    const qlonglong n = id.toLongLong(&ok);
    if (!ok || !night.Singers().Find(n)) {
        Fail("no singer " + Std(id) + " in the rotation");
        return 0;
    }
    return n;
}

HostSingerList HostBus::Rotation() const {
    HostSingerList list;
    // An id in the turn order that finds no singer is left out, so the list can be shorter than
    // the order.
    if (Night* night = Get())
        for (std::int64_t id : night->TurnOrder())
            if (const NightSinger* s = night->Singers().Find(id))
                list.push_back(HostSinger{QString::number(id), Q(s->name)});
    return list;
}

int HostBus::Countdown() const {
    Night* night = Get();
    return night ? night->Countdown() : 0;
}

void HostBus::SetCountdown(int seconds) {
    if (Night* night = Get())
        if (NightResult r = night->SetCountdown(seconds); !r)
            Fail(Reason(r));
}

QString HostBus::BreakMusic() const {
    Night* night = Get();
    return night ? Q(night->BreakMusic()) : QString();
}

void HostBus::SetBreakMusic(const QString& folder) {
    if (Night* night = Get())
        if (NightResult r = night->SetBreakMusic(Std(folder)); !r)
            Fail(Reason(r));
}

QString HostBus::AddSinger(const QString& name) {
    Night* night = Get();
    std::int64_t id = 0;
    if (!night)
        return {};
    if (NightResult r = night->AddSinger(Std(name), &id); !r) {
        Fail(Reason(r));
        return {};
    }
    return QString::number(id);
}

void HostBus::RemoveSinger(const QString& id) {
    if (Night* night = Get())
        if (const std::int64_t singer = SingerId(*night, id))
            if (NightResult r = night->RemoveSinger(singer); !r)
                Fail(Reason(r));
}

void HostBus::MoveSinger(const QString& id, int position) {
    if (Night* night = Get())
        if (const std::int64_t singer = SingerId(*night, id))
            if (NightResult r = night->MoveSinger(singer, position); !r)
                Fail(Reason(r));
}

QString HostBus::QueueSong(const QString& singer, const QString& song, int key, int tempo) {
    Night* night = Get();
    const std::int64_t id = night ? SingerId(*night, singer) : 0;
    // Zero stands for a missing night as well as an unknown singer; both have been answered by
    // now, so no Fail here.
    if (id == 0)
        return {};
    std::int64_t entry = 0;
    if (NightResult r = night->QueueSong(id, Std(song), key, tempo, &entry); !r) {
        Fail(Reason(r));
        return {};
    }
    return QString::number(entry);
}

QStringList HostBus::Songs(const QString& singer) {
    QStringList paths;
    // Find needs no null check in the loop: SingerId has just found the same id.
    if (Night* night = Get())
        if (const std::int64_t id = SingerId(*night, singer))
            for (const NightEntry& e : night->Singers().Find(id)->queue)
                paths.push_back(Q(e.path));
    return paths;
}

void HostBus::Start() {
    if (Night* night = Get())
        night->Start();
}

void HostBus::Next() {
    if (Night* night = Get())
        night->Next();
}

bool HostBus::Requests() const {
    NightRequests* requests = GetRequests();
    return requests && requests->On();
}

void HostBus::SetRequests(bool on) {
    if (NightRequests* requests = GetRequests(); requests && !requests->SetOn(on))
        Fail(Std(requests->Error()));
}

QString HostBus::RequestsAddress() const {
    NightRequests* requests = GetRequests();
    return requests ? requests->Address() : QString();
}

void HostBus::SetRequestsAddress(const QString& address) {
    if (NightRequests* requests = GetRequests()) {
        // There are two ways to fail: the text may be refused as an address, or it may be taken
        // and the requests still hold an error afterwards.
        if (!requests->SetAddress(address))
            Fail("not an address to listen on: " + Std(address));
        else if (!requests->Error().isEmpty())
            Fail(Std(requests->Error()));
    }
}

QString HostBus::RequestsUrl() const {
    NightRequests* requests = GetRequests();
    return requests ? requests->Url() : QString();
}

QString HostBus::RequestsError() const {
    NightRequests* requests = GetRequests();
    return requests ? requests->Error() : QString();
}

HostRequestList HostBus::PendingRequests() const {
    HostRequestList list;
    // The key becomes plain decimal text: -2 gives "-2", and 2 gives "2" without a plus sign.
    if (NightRequests* requests = GetRequests())
        for (const PendingRequest& p : requests->Pending())
            list.push_back(HostRequest{Q(p.id), Q(p.name), Q(p.title), QString::number(p.key)});
    return list;
}

void HostBus::AcceptRequest(const QString& id) {
    if (NightRequests* requests = GetRequests())
        if (NightResult r = requests->Accept(Std(id)); !r)
            Fail(Reason(r));
}

void HostBus::RejectRequest(const QString& id) {
    // Reject tells only yes or no, unlike Accept with its NightResult, so the reason is worded
    // here.
    if (NightRequests* requests = GetRequests(); requests && !requests->Reject(Std(id)))
        Fail("no request " + Std(id) + " waiting");
}

void HostBus::AttachSound(HostSound* sound) {
    // Cuts every connection from the old sound to this object. Without it a replaced sound would
    // go on reporting, and attaching the same one twice would double its signals.
    if (m_sound)
        disconnect(m_sound, nullptr, this, nullptr);
    m_sound = sound;
    if (!sound)
        return;
    // Changed does not say what changed, so all four properties are named and listeners read them
    // all again.
    connect(sound, &HostSound::Changed, this, [this] {
        Invalidated({QStringLiteral("Microphone"), QStringLiteral("MicEcho"),
                     QStringLiteral("RecordFolder"), QStringLiteral("VoiceLevel")});
    });
    connect(sound, &HostSound::Calibrated, this, &HostBus::Calibrated);
}

HostSound* HostBus::Sound() const {
    if (!m_sound && calledFromDBus())
        const_cast<HostBus*>(this)->sendErrorReply(QDBusError::NotSupported,
                                                   QStringLiteral("there is no player's sound"));
    return m_sound;
}

bool HostBus::Microphone() const {
    HostSound* sound = Sound();
    return sound && sound->Microphone();
}

void HostBus::SetMicrophone(bool on) {
    // The sound's own account of the problem is preferred; the general text is for when it has
    // none.
    if (HostSound* sound = Sound(); sound && !sound->SetMicrophone(on))
        Fail(sound->Problem().isEmpty() ? "the microphone cannot be turned on"
                                        : Std(sound->Problem()));
}

int HostBus::MicEcho() const {
    HostSound* sound = Sound();
    return sound ? sound->MicEcho() : 0;
}

void HostBus::SetMicEcho(int percent) {
    if (HostSound* sound = Sound(); sound && !sound->SetMicEcho(percent))
        Fail("an echo from 0 to 100 %");
}

QString HostBus::RecordFolder() const {
    HostSound* sound = Sound();
    return sound ? sound->RecordFolder() : QString();
}

void HostBus::SetRecordFolder(const QString& folder) {
    if (HostSound* sound = Sound(); sound && !sound->SetRecordFolder(folder))
        Fail(Std(folder) + ": not a folder");
}

int HostBus::VoiceLevel() const {
    HostSound* sound = Sound();
    return sound ? sound->VoiceLevel() : 0;
}

void HostBus::SetVoiceLevel(int percent) {
    if (HostSound* sound = Sound(); sound && !sound->SetVoiceLevel(percent))
        Fail("a guide-vocal level from 0 to 100 %");
}

// Returns before the result is known. The call's message is kept in m_calibrating and answered
// from Calibrated, once the sound reports the end.
int HostBus::CalibrateMicrophone() {
    HostSound* sound = Sound();
    if (!sound)
        return -1;
    // A second call while the bursts play waits for the same result.
    const bool running = !m_calibrating.isEmpty();
    // A list that is not empty marks a run in progress. If two scripts call during one run, the
    // first starts it, the second only joins the list, and both get the same number.
    if (!running && !sound->Calibrate()) {
        sendErrorReply(QDBusError::Failed, sound->Problem().isEmpty()
                                               ? QStringLiteral("the calibration cannot start")
                                               : sound->Problem());
        return -1;
    }
    // Tells QtDBus not to send the 0 below as the answer.
    setDelayedReply(true);
    m_calibrating.push_back(message());
    return 0;
}

void HostBus::Calibrated(int roundTripMs) {
    // The list is emptied before the replies go out, so the next call starts a new run. If nobody
    // on the bus is waiting, the loop sends nothing.
    const QList<QDBusMessage> waiting = std::exchange(m_calibrating, {});
    for (const QDBusMessage& call : waiting) {
        // A negative value means failure: -1 gives every waiting call an error, while 42 is sent
        // as the round trip, and 0 counts as a result too.
        const QDBusMessage reply =
            roundTripMs < 0 ? call.createErrorReply(QDBusError::Failed,
                                                    QStringLiteral("no tone burst came back to the "
                                                                   "microphone"))
                            : call.createReply(roundTripMs);
        // The slot that took the call has long returned, so the reply is built from the stored
        // message and sent on the connection found again by its name.
        QDBusConnection(m_busName).send(reply);
    }
}
