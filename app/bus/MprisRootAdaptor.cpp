/*
 * Passes the desktop's window commands on to the player behind the service and lists the audio
 * types it opens.
 */
#include "app/bus/MprisRootAdaptor.h"

#include "app/bus/MprisService.h"

// The service is both parent and referent: it deletes this adaptor, so the reference holds for the
// adaptor's life.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {}

// Some formats stand under several names, MP3 under four, so that a comparison by exact string
// finds whichever one is used.
QStringList MprisRootAdaptor::SupportedMimeTypes() const {
    // What the player opens, as its desktop entry offers it for.
    return {QStringLiteral("audio/mpeg"),         QStringLiteral("audio/mp3"),
            QStringLiteral("audio/x-mp3"),        QStringLiteral("audio/x-mpeg"),
            QStringLiteral("audio/wav"),          QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/vnd.wave"),     QStringLiteral("audio/flac"),
            QStringLiteral("audio/x-flac"),       QStringLiteral("audio/ogg"),
            QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("audio/opus"),
            QStringLiteral("audio/x-opus+ogg"),   QStringLiteral("audio/mp4"),
            QStringLiteral("audio/x-m4a"),        QStringLiteral("audio/aac"),
            QStringLiteral("audio/x-ms-wma")};
}

void MprisRootAdaptor::Raise() {
    m_service.Player().Raise();
}

void MprisRootAdaptor::Quit() {
    m_service.Player().Quit();
}
