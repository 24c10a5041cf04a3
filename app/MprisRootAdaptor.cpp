/*
 * Passes raise and quit on to the player and lists the audio types it is offered for.
 */
#include "MprisRootAdaptor.h"

#include "MprisService.h"

// The service as parent is what lets Qt export this interface with the service's object; it also
// deletes the adaptor.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {}

QStringList MprisRootAdaptor::SupportedMimeTypes() const {
    // What the desktop entry offers the player for.
    return {QStringLiteral("audio/mpeg"),    QStringLiteral("audio/mp3"),
            QStringLiteral("audio/x-mp3"),   QStringLiteral("audio/x-mpeg"),
            QStringLiteral("audio/wav"),     QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/vnd.wave")};
}

void MprisRootAdaptor::Raise() {
    m_service.Player().Raise();
}

void MprisRootAdaptor::Quit() {
    m_service.Player().Quit();
}
