#pragma once
// One player per user session. The first start takes a name on the session bus and
// answers Open and Raise there; a later start hands its file (or just a raise) to
// that player and ends. Without a session bus every start runs alone.
#include <QDBusConnection>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.karaphon.Karaphon")

public:
    static constexpr const char* kService = "org.karaphon.Karaphon";
    static constexpr const char* kObjectPath = "/org/karaphon/Karaphon";

    enum class Role {
        Alone,      // no session bus, or the name could not be had: run without it
        First,      // this process holds the name and answers the others
        HandedOver, // another player took the request: this process should end
    };

    // service: the bus name to hold (tests use their own).
    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QString service = QString::fromLatin1(kService),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first player, or hands file (an absolute path; empty for none) to
    // the one that is. Call once, with the application object in place.
    Role Claim(const QString& file);

    // A start-up argument as an absolute local path: relative paths are taken from
    // the working directory, file:// URLs as the files they name. Empty for an
    // argument that names no local file (another scheme).
    static QString AbsoluteFile(const QString& argument);

public slots:
    // Called over the bus by later starts.
    Q_SCRIPTABLE void Open(const QString& path);
    Q_SCRIPTABLE void Raise();

signals:
    void openRequested(const QString& path);
    void raiseRequested();

private:
    bool Register();
    bool HandOver(const QString& file);

    QDBusConnection m_bus;
    QString m_service;
    bool m_registered = false;
};
