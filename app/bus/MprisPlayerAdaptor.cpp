#include "app/bus/MprisPlayerAdaptor.h"

#include "app/bus/MprisService.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <limits>

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return MprisService::PlaybackStatusText(m_service.Player().Status());
}

QVariantMap MprisPlayerAdaptor::Metadata() const {
    return MprisService::Metadata(m_service.Player().Status());
}

qlonglong MprisPlayerAdaptor::Position() const {
    return m_service.Player().PositionUs();
}

QString MprisPlayerAdaptor::LoopStatus() const {
    return MprisService::LoopStatusText(m_service.Player().Status());
}

void MprisPlayerAdaptor::SetLoopStatus(const QString& status) {
    if (status == QLatin1String("None") || status == QLatin1String("Track"))
        m_service.Player().SetRepeat(status == QLatin1String("Track"));
}

double MprisPlayerAdaptor::Rate() const {
    return m_service.Player().Status().tempo / 100.0;
}

double MprisPlayerAdaptor::MinimumRate() const {
    return m_service.Player().Status().minTempo / 100.0;
}

double MprisPlayerAdaptor::MaximumRate() const {
    return m_service.Player().Status().maxTempo / 100.0;
}

void MprisPlayerAdaptor::SetRate(double rate) {
    if (rate == 0) {
        m_service.Player().Pause();
        return;
    }
    const PlayerStatus status = m_service.Player().Status();
    // Out of range (or no number) the interface leaves to the player: the nearest end.
    if (!(rate > 0))
        return;
    const double percent = std::clamp(rate * 100, double(status.minTempo), double(status.maxTempo));
    m_service.Player().SetTempo(int(std::lround(percent)));
}

bool MprisPlayerAdaptor::CanPlay() const {
    return m_service.Player().Status().canPlay;
}

bool MprisPlayerAdaptor::CanPause() const {
    return m_service.Player().Status().canPause;
}

bool MprisPlayerAdaptor::CanSeek() const {
    return m_service.Player().Status().canSeek;
}

void MprisPlayerAdaptor::Pause() {
    m_service.Player().Pause();
}

void MprisPlayerAdaptor::PlayPause() {
    m_service.Player().PlayPause();
}

void MprisPlayerAdaptor::Stop() {
    m_service.Player().Stop();
}

void MprisPlayerAdaptor::Play() {
    m_service.Player().Play();
}

void MprisPlayerAdaptor::Seek(qlonglong offset) {
    MediaPlayerControl& player = m_service.Player();
    if (!player.Status().canSeek)
        return;
    // Before the start means the start; the player keeps a place past the end at
    // the end. Any offset a caller sends saturates rather than wrapping round.
    qlonglong target = 0;
    if (__builtin_add_overflow(qlonglong(player.PositionUs()), offset, &target))
        target = offset > 0 ? std::numeric_limits<qlonglong>::max() : 0;
    player.SeekTo(std::max<qlonglong>(0, target));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    MediaPlayerControl& player = m_service.Player();
    const PlayerStatus status = player.Status();
    // A request for another song, or for a place outside this one, is ignored.
    if (!status.canSeek || trackId != MprisService::TrackId(status) || position < 0 ||
        position > status.lengthUs)
        return;
    player.SeekTo(position);
}

void MprisPlayerAdaptor::OpenUri(const QString& uri) {
    // Local files only: the player reads no other kind of address.
    const QUrl url(uri);
    if (!url.isLocalFile())
        return;
    const std::string reason =
        m_service.Player().OpenFile(QFile::encodeName(url.toLocalFile()).toStdString());
    if (!reason.empty())
        m_service.FailCall(url.toLocalFile() + QStringLiteral(": ") +
                           QString::fromStdString(reason));
}
