// The request server on a real loopback socket: what reaches the HTTP server, what is
// cut off before it, the headers on every answer, and a port that closes with Stop.
#include "library/LibraryDatabase.h"
#include "requests/LibraryRequestDesk.h"
#include "requests/RequestServer.h"
#include "tests/requests/FakeDesk.h"
#include "tests/support/TestFiles.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr int kWaitMs = 30'000; // generous: a loaded machine must not fail a test

// One answer taken apart: head is everything before the blank line, body what follows it, and
// status stays 0 when no answer came.
struct RawReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;
};

// Sends bytes and reads one answer (until its length is complete or the peer closes).
RawReply Exchange(quint16 port, const QByteArray& bytes, bool keepSending = false) {
    // A raw socket sends the bytes exactly as given, which an HTTP client class would not do with
    // malformed heads or odd paths.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(kWaitMs));
    socket.write(bytes);
    // A client that goes on sending a huge body still gets its answer.
    const QByteArray filler(64 * 1024, 'x');
    QByteArray data;
    qint64 sent = 0;
    while (true) {
        // Sending stops at 64 MiB, so the loop ends even if the server reads on without answering.
        // That is less than the 100,000,000 bytes the caller declares, so the body is never
        // complete and an answer can only rest on the head.
        if (keepSending && sent < 64 * 1024 * 1024 &&
            socket.state() == QAbstractSocket::ConnectedState) {
            sent += socket.write(filler);
            socket.waitForBytesWritten(50);
        }
        // While sending, the wait is short so that writing and listening alternate; otherwise a
        // single long wait covers a slow answer.
        if (!socket.waitForReadyRead(keepSending ? 50 : kWaitMs)) {
            // Without sending, a wait that brings nothing ends the exchange. While sending it only
            // means no answer yet, unless the peer has closed.
            if (socket.state() != QAbstractSocket::ConnectedState || !keepSending)
                break;
            if (sent >= 64 * 1024 * 1024)
                break;
            continue;
        }
        data += socket.readAll();
        // An answer may arrive in pieces, so the whole of the data so far is searched again after
        // every read.
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = data.left(end);
            // Header names may come in any case. The lowered copy only serves to find the place;
            // its positions are the same in the original head.
            const qsizetype at = head.toLower().indexOf("content-length:");
            if (at >= 0) {
                const qsizetype lineEnd = head.indexOf("\r\n", at);
                // 15 is the length of "content-length:". The head was cut before the blank line,
                // so a last header has no line end after it, and -1 then takes the rest.
                const int length =
                    head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toInt();
                // Complete once the head, the 4 bytes of the blank line and the declared body are
                // there. Without a length the loop goes on until the peer closes or the wait runs
                // out.
                if (data.size() >= end + 4 + length)
                    break;
            }
        }
    }
    RawReply reply;
    const qsizetype end = data.indexOf("\r\n\r\n");
    reply.head = data.left(end);
    reply.body = end >= 0 ? data.mid(end + 4) : QByteArray();
    // From "HTTP/1.1 200 OK" the second word is taken. value() gives an empty array for a missing
    // part, so a broken or absent line reads as status 0.
    const QList<QByteArray> statusLine = reply.head.split('\r').value(0).split(' ');
    reply.status = statusLine.value(1).toInt();
    return reply;
}

class RequestServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // real one is read back after the start.
    void SetUp() override {
        const RequestServerResult started = m_server.Start("127.0.0.1:0");
        ASSERT_TRUE(started.ok()) << started.reason.toStdString();
        m_port = m_server.Port();
        ASSERT_NE(m_port, 0);
    }

    // Declared before the server, so it exists when the server is built on it and is destroyed
    // only after the server is gone.
    FakeDesk m_desk;
    RequestServer m_server{m_desk};
    quint16 m_port = 0;
};

TEST_F(RequestServerTest, ServesThePageWithItsHeaders) {
    const RawReply page = Exchange(m_port, "GET /?code=ABCD HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.head.contains("Content-Security-Policy: default-src 'self'"))
        << page.head.data();
    EXPECT_TRUE(page.head.contains("X-Content-Type-Options: nosniff"));
    EXPECT_TRUE(page.head.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(page.body.startsWith("<!DOCTYPE html>"));

    const RawReply search = Exchange(m_port, "GET /api/search?q=queen HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(search.status, 200);
    EXPECT_TRUE(search.body.contains("Bohemian Rhapsody"));
    EXPECT_TRUE(search.head.contains("nosniff"));

    // Every spelling of a way out of the page is simply not there.
    for (const char* path : {"/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                             "/..%2f..%2fetc%2fpasswd", "/%2fetc%2fpasswd", "//etc/passwd",
                             "/./app.js/../../etc/passwd", "/api/../../etc/passwd"}) {
        // The path goes into the request line untouched, so dots and percent escapes reach the
        // server as written instead of being tidied on the way.
        const RawReply reply =
            Exchange(m_port, QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.status, 404) << path;
        // The usual first entry of a passwd file starts this way, so its absence shows that no
        // such content came back, whatever the status.
        EXPECT_FALSE(reply.body.contains("root:")) << path;
        // The headers belong on refusals as well as on pages.
        EXPECT_TRUE(reply.head.contains("nosniff")) << path;
    }
}

TEST_F(RequestServerTest, RequestsTravelFromSocketToDesk) {
    const RawReply search = Exchange(m_port, "GET /api/search?q=abba HTTP/1.1\r\nHost: x\r\n\r\n");
    const qsizetype at = search.body.indexOf("\"id\":\"");
    ASSERT_GE(at, 0) << search.body.data();
    // Skips the 6 characters of the "id":" marker and takes the 16 of the token. The page only
    // sees this token; the server turns it back into the song id.
    const QByteArray token = search.body.mid(at + 6, 16);
    // The code has to be the running server's own, or the request is refused as further below.
    const QByteArray body = "{\"name\":\"Ann\",\"song\":\"" + token + "\",\"key\":-2,\"code\":\"" +
                            m_server.Code().toLatin1() + "\"}";
    const RawReply posted = Exchange(
        m_port, "POST /api/requests HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(posted.status, 201) << posted.body.data();
    const std::vector<SongRequest> requests = m_desk.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The fake desk's id for the song found by "abba", so the token was resolved on the way.
    EXPECT_EQ(requests[0].songId, 12);
    EXPECT_EQ(requests[0].key, -2);
    // The address is the one the connection comes from; the body says nothing about it.
    EXPECT_EQ(requests[0].address, "127.0.0.1");

    // The token is still the valid one; the wrong code is what earns the 403.
    const QByteArray wrong = "{\"name\":\"Ann\",\"song\":\"" + token + "\",\"code\":\"ZZZZ\"}";
    const RawReply refused = Exchange(
        m_port, "POST /api/requests HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                    QByteArray::number(wrong.size()) + "\r\n\r\n" + wrong);
    EXPECT_EQ(refused.status, 403);
    // Still only the first request: the refused one did not get as far as the desk.
    EXPECT_EQ(m_desk.Requests().size(), 1u);
}

TEST_F(RequestServerTest, OversizedRequestsAreCutOffBeforeTheServerReadsThem) {
    // A huge declared body is refused on its head, while the client is still sending.
    const RawReply huge =
        Exchange(m_port,
                 "POST /api/requests HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Content-Length: 100000000\r\n\r\n",
                 true);
    EXPECT_EQ(huge.status, 413);
    EXPECT_TRUE(huge.head.contains("nosniff"));
    // One byte more than 16 KiB (16384), this time with the whole body really sent, so the length
    // alone decides.
    const RawReply over = Exchange(
        m_port, "POST /api/requests HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Content-Length: 16385\r\n\r\n" +
                    QByteArray(16385, ' '));
    EXPECT_EQ(over.status, 413);
    // The head never ends, as no blank line is sent. The refusal must come from the bytes gathered
    // so far; a server waiting for the end would leave this exchange to time out.
    const RawReply head = Exchange(m_port, "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a'));
    EXPECT_EQ(head.status, 431);
    // Here the head is complete and only the request line is too long, which has a status of its
    // own.
    const RawReply line = Exchange(m_port, "GET /" + QByteArray(5000, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(line.status, 414);
    // A chunked body declares no length up front, so its size cannot be judged from the head; it
    // is refused as a kind, even with 5 bytes in it.
    const RawReply chunked = Exchange(
        m_port, "POST /api/requests HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                "5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, 501);
    // A well-formed WebSocket handshake, refused as a bad request and not switched to another
    // protocol.
    const RawReply upgrade = Exchange(
        m_port, "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(upgrade.status, 400);
    // Not one of the refused requests above reached the desk.
    EXPECT_TRUE(m_desk.Requests().empty());
    // And the server still answers the next caller.
    EXPECT_EQ(Exchange(m_port, "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

TEST_F(RequestServerTest, StopClosesThePortAndStartOpensAnother) {
    const QString url = m_server.Url();
    const QUrl parsed(url);
    EXPECT_EQ(parsed.scheme(), "http");
    EXPECT_EQ(parsed.host(), "127.0.0.1");
    EXPECT_EQ(parsed.port(), m_port);
    // The address carries the code as a query item, so whoever opens it has the code at hand.
    EXPECT_EQ(QUrlQuery(parsed).queryItemValue("code"), m_server.Code());
    EXPECT_EQ(m_server.Address(), "127.0.0.1:" + QString::number(m_port));

    // A connection left open does not keep the server alive.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(idle.waitForConnected(kWaitMs));
    // Half a head, with no blank line: the server is still waiting for the rest of this request
    // when it is stopped.
    idle.write("GET / HTTP/1.1\r\n");
    ASSERT_TRUE(idle.waitForBytesWritten(kWaitMs));
    m_server.Stop();
    EXPECT_FALSE(m_server.IsRunning());
    EXPECT_TRUE(m_server.Url().isEmpty());
    // The close may already have been noticed, and waitForDisconnected returns false on a socket
    // that is no longer connected, so it is called only while the state says connected.
    if (idle.state() == QAbstractSocket::ConnectedState) {
        EXPECT_TRUE(idle.waitForDisconnected(kWaitMs));
    }
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, m_port);
    EXPECT_FALSE(late.waitForConnected(kWaitMs));
    // Refused, not timed out: nothing listens on the old port any more.
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);

    ASSERT_TRUE(m_server.Start("127.0.0.1:0").ok());
    // The port is asked for again, since the system may have picked another one for this start.
    EXPECT_EQ(Exchange(m_server.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

// The desk made of the library and the pending list, as the player joins it: the server
// adds on its thread, the host takes on this one.
TEST(RequestServerWithLibrary, ARequestWaitsInTheHostsListUntilTaken) {
    TempDir dir;
    const std::string path = dir.Path("library.sqlite");
    LibrarySong song;
    {
        LibraryDatabase db;
        ASSERT_TRUE(db.Open(path).ok());
        song.path = "/home/host/Karaoke/Queen - Bohemian Rhapsody.mp3";
        song.name = "Queen - Bohemian Rhapsody";
        song.artist = "Queen";
        song.title = "Bohemian Rhapsody";
        song.durationMs = 354'000;
        ASSERT_TRUE(db.UpsertSong(song).ok());
    }
    LibraryRequestDesk desk(path);
    // Atomic because the callback counts on the thread that adds while this one reads. It is
    // declared before the server, so it outlives the server's thread.
    std::atomic<int> changes{0};
    // Set before the server starts, so no request can arrive while the callback is being put in
    // place.
    desk.Inbox().SetChanged([&] { ++changes; });
    RequestServer server(desk);
    ASSERT_TRUE(server.Start("127.0.0.1:0").ok());

    const RawReply search =
        Exchange(server.Port(), "GET /api/search?q=bohem HTTP/1.1\r\nHost: x\r\n\r\n");
    // The library knows the full path of the file; the guests' page must not show any of it.
    EXPECT_FALSE(search.body.contains("/home/host")) << search.body.data();
    const qsizetype at = search.body.indexOf("\"id\":\"");
    ASSERT_GE(at, 0) << search.body.data();
    const QByteArray body = "{\"name\":\"Ann\",\"song\":\"" + search.body.mid(at + 6, 16) +
                            "\",\"key\":1,\"code\":\"" + server.Code().toLatin1() + "\"}";
    const QByteArray post = "POST /api/requests HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(Exchange(server.Port(), post).status, 201);
    // The very same bytes again: the inbox finds the same singer with the same song, and its
    // duplicate refusal comes out as a 409.
    EXPECT_EQ(Exchange(server.Port(), post).status, 409); // asked already
    ASSERT_EQ(desk.Inbox().Count(), 1);
    // Only the accepted request notified the host.
    EXPECT_EQ(changes.load(), 1);
    const PendingRequest pending = desk.Inbox().Pending().at(0);
    EXPECT_EQ(pending.title, "Bohemian Rhapsody");
    EXPECT_EQ(pending.songId, song.id);
    // Empties the list, which is why the rotation shows no pending requests at the end.
    ASSERT_TRUE(desk.Inbox().Take(pending.id));

    RequestRotation rotation;
    rotation.singers = {{"Ann", 1, 0}};
    desk.SetRotation(rotation);
    const RawReply shown = Exchange(server.Port(), "GET /api/rotation HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(shown.body.contains("\"name\":\"Ann\"")) << shown.body.data();
    EXPECT_TRUE(shown.body.contains("\"pending\":0")) << shown.body.data();
}

TEST(RequestServerAddress, ReadsTheUsualSpellings) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        quint16 port;
    };
    // A missing host means every address and a missing port means 8080. An IPv6 address needs
    // brackets to carry a port; a bare "::1" is all host. A port must be plain digits up to 65535,
    // and an empty one after the colon is refused. Host names are refused too, as only literal
    // addresses are read.
    const Case cases[] = {
        {"", true, "0.0.0.0", 8080}, // every address, as QHostAddress::Any prints it
        {":9000", true, "0.0.0.0", 9000},
        {"127.0.0.1:0", true, "127.0.0.1", 0},
        {"192.168.1.5", true, "192.168.1.5", 8080},
        {"[::1]:8081", true, "::1", 8081},
        {"[::1]", true, "::1", 8080},
        {"::1", true, "::1", 8080},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"127.0.0.1:+80", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
        {"host.example:80", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const Case& c : cases) {
        QHostAddress host;
        // No case expects port 1, so a port left unset by a successful parse would show.
        quint16 port = 1;
        EXPECT_EQ(RequestServer::ParseAddress(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.text;
            const QHostAddress expected = std::string(c.host) == "0.0.0.0"
                                              ? QHostAddress(QHostAddress::Any)
                                              : QHostAddress(QString(c.host));
            EXPECT_EQ(host, expected) << c.text;
        }
    }
    FakeDesk desk;
    RequestServer server(desk);
    // Fails while reading the text, before any socket is opened.
    EXPECT_EQ(server.Start("nonsense:port").error, RequestServerError::BadAddress);
    // An address of no interface here cannot be listened on, and says why.
    const RequestServerResult result = server.Start("192.0.2.77:0");
    EXPECT_EQ(result.error, RequestServerError::CannotListen);
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_FALSE(server.IsRunning());
}

} // namespace
