#pragma once
// Headless Chromium driven through its DevTools protocol on a pipe (file descriptors 3
// and 4 of the browser, messages ended by NUL): no port, no web socket. Every wait is
// for the browser's answer, with a generous bound.
#include <QJsonObject>
#include <QString>

#include <string>
#include <sys/types.h>

class ChromiumPipe {
public:
    // The browser to run: $KARAPHON_CHROMIUM, else chromium on the PATH; empty if none.
    static QString Find();

    ~ChromiumPipe();
    // Starts the browser with a fresh profile in profileDir; false (with reason) if not.
    bool Start(const QString& program, const QString& profileDir, std::string* reason);
    // Sends a command (to the page's session once attached) and returns its result, or
    // an object with "error" when the browser refused it or went away.
    QJsonObject Call(const QString& method, const QJsonObject& params = {});
    // Opens a page target and attaches to it; later calls go to that page.
    bool OpenPage();
    // Runs an expression in the page, waiting for a promise it returns; the value, or
    // an error text in *error.
    QJsonValue Evaluate(const QString& expression, QString* error = nullptr);

private:
    bool Send(const QJsonObject& message);
    bool Receive(QJsonObject& message);

    pid_t m_pid = -1;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_nextId = 1;
    QString m_session;
    std::string m_pending;
};
