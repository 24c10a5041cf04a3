/*
 * Drives a headless Chromium through its DevTools protocol over two pipes, one for commands and
 * one for answers. Start launches the process and waits for a first answer; OpenPage then creates
 * a tab and keeps its session id, which Call attaches to later page commands such as the one
 * Evaluate sends. Calls are synchronous: each sends one numbered message and reads until the
 * answer with that number arrives.
 */
#include "tests/requests/ChromiumPipe.h"

#include <QDir>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Limits a single wait in Receive, in milliseconds. The wait starts anew after each read, so a
// whole call may take longer.
constexpr int kAnswerMs = 120'000; // a cold start of the browser on a loaded machine

} // namespace

// A nonempty KARAPHON_CHROMIUM is returned unchecked; otherwise the search path decides, and the
// result is empty if nothing is found.
QString ChromiumPipe::Find() {
    const QByteArray chosen = qgetenv("KARAPHON_CHROMIUM");
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    return QStandardPaths::findExecutable("chromium");
}

ChromiumPipe::~ChromiumPipe() {
    if (m_pid > 0) {
        Call("Browser.close");
        ::close(m_toBrowser);
        // The browser ends on its own once told and its pipe is gone; if not, it is
        // ours to end.
        for (int i = 0; i < 200; ++i) {
            // WNOHANG makes this a poll: 200 rounds of 50 ms give the browser about 10 seconds to
            // exit.
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                // Once reaped, the pid may be reused by the system, so it must not reach the kill
                // below.
                m_pid = -1;
                break;
            }
            ::usleep(50'000);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_fromBrowser);
    }
}

bool ChromiumPipe::Start(const QString& program, const QString& profileDir, std::string* reason) {
    QDir().mkpath(profileDir);
    // In each pair, index 0 is the read end and index 1 the write end.
    int commands[2], answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
        *reason = "no pipe";
        return false;
    }
    std::vector<std::string> args = {program.toStdString(),
                                     "--headless=new",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profileDir.toStdString(),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--hide-scrollbars",
                                     "about:blank"};
    // The browser's sandbox refuses to run as root (the CI container's user).
    if (::geteuid() == 0)
        args.insert(args.begin() + 1, "--no-sandbox");
    const std::string log = profileDir.toStdString() + "/browser.log";
    m_pid = ::fork();
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes answers
    // to descriptor 4.
    if (m_pid == 0) {
        ::dup2(commands[0], 3);
        ::dup2(answers[1], 4);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // These pointers refer to the strings in args, which must stay unchanged until execv. If
        // that fails, _exit ends the child without running the parent's exit handlers.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    m_toBrowser = commands[1];
    m_fromBrowser = answers[0];
    if (m_pid < 0) {
        *reason = "cannot start the browser";
        return false;
    }
    // A successful fork says nothing about the exec, so this first round trip shows whether the
    // browser runs.
    const QJsonObject version = Call("Browser.getVersion");
    if (version.contains("error")) {
        *reason = "the browser does not answer (see " + log + ")";
        return false;
    }
    return true;
}

bool ChromiumPipe::Send(const QJsonObject& message) {
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // A zero byte ends each message. JSON text escapes control characters, so none can occur
    // inside it.
    bytes.append('\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_toBrowser, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A pipe may take only part of a long message; the next round continues after the bytes
        // already written.
        done += n;
    }
    return true;
}

// Delivers one message per call. A read may bring several messages or a fragment, so the remainder
// stays in m_pending: from "A\0B", A is returned and B waits for its own zero byte.
bool ChromiumPipe::Receive(QJsonObject& message) {
    while (true) {
        const std::size_t end = m_pending.find('\0');
        if (end != std::string::npos) {
            const QByteArray bytes(m_pending.data(), qsizetype(end));
            m_pending.erase(0, end + 1);
            message = QJsonDocument::fromJson(bytes).object();
            return true;
        }
        pollfd readable{m_fromBrowser, POLLIN, 0};
        const int ready = ::poll(&readable, 1, kAnswerMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::read(m_fromBrowser, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.append(buffer, std::size_t(n));
    }
}

// Failures of the pipe and errors reported by the browser both come back as an object with an
// "error" key, which callers test for.
QJsonObject ChromiumPipe::Call(const QString& method, const QJsonObject& params) {
    const int id = m_nextId++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    // Target and Browser commands address the browser as a whole, so they go without the page's
    // session id.
    if (!m_session.isEmpty() && !method.startsWith("Target.") && !method.startsWith("Browser."))
        message["sessionId"] = m_session;
    if (!Send(message))
        return {{"error", "the browser went away"}};
    QJsonObject answer;
    while (Receive(answer)) {
        if (answer.value("id").toInt() != id)
            continue; // an event, or another session's answer
        if (answer.contains("error"))
            return {{"error", answer.value("error").toObject().value("message")}};
        return answer.value("result").toObject();
    }
    return {{"error", "no answer from the browser"}};
}

bool ChromiumPipe::OpenPage() {
    const QJsonObject target = Call("Target.createTarget", {{"url", "about:blank"}});
    const QString id = target.value("targetId").toString();
    if (id.isEmpty())
        return false;
    // With flatten, the session's messages travel over the same pipe, marked by a top-level
    // sessionId.
    const QJsonObject attached =
        Call("Target.attachToTarget", {{"targetId", id}, {"flatten", true}});
    m_session = attached.value("sessionId").toString();
    return !m_session.isEmpty();
}

// Waits for a promise to settle and returns its value as JSON, not as a handle to a page object.
// If given, error is written on success too, then with an empty string.
QJsonValue ChromiumPipe::Evaluate(const QString& expression, QString* error) {
    const QJsonObject result =
        Call("Runtime.evaluate",
             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    QString problem;
    if (result.contains("error"))
        problem = result.value("error").toString();
    else if (result.contains("exceptionDetails"))
        problem = result.value("exceptionDetails")
                      .toObject()
                      .value("exception")
                      .toObject()
                      .value("description")
                      .toString();
    if (error)
        *error = problem;
    return problem.isEmpty() ? result.value("result").toObject().value("value") : QJsonValue();
}
