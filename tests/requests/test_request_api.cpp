// The request page's answers to hostile calls, without sockets: only the page's own
// files, the API's methods, strict decoding of the query and the body, the night's code,
// names and keys, the budgets per address and for the pending list, and ids that never
// leave the server.
#include "requests/RequestApi.h"
#include "tests/requests/FakeDesk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

constexpr char kCode[] = "QRST";

// GoogleTest builds a new fixture for each test, so budgets, requests and the clock start afresh.
// Calls go straight to RequestApi::Handle, and the results are read from the reply and from
// m_desk.
class RequestApiTest : public ::testing::Test {
protected:
    // The API reads the time through this lambda, so a test moves time by changing m_now, in
    // milliseconds, and never sleeps.
    RequestApiTest() : m_api(m_desk, kCode, [this] { return m_now; }) {}

    HttpReply Get(const std::string& path, const std::string& query = {},
                  const std::string& address = "10.0.0.2") {
        HttpCall call;
        call.method = "GET";
        call.path = path;
        call.query = query;
        call.address = address;
        return m_api.Handle(call);
    }

    // The defaults describe an acceptable call. The lower-case content-type here and the
    // capitalised one in other tests are both accepted, so header names match in any case.
    HttpReply Post(const std::string& body, const std::string& address = "10.0.0.2",
                   std::vector<std::pair<std::string, std::string>> headers = {
                       {"content-type", "application/json"}, {"Host", "10.0.0.1:8080"}}) {
        HttpCall call;
        call.method = "POST";
        call.path = "/api/requests";
        call.body = body;
        call.headers = std::move(headers);
        call.address = address;
        return m_api.Handle(call);
    }

    // The token the page gets for a song, through a search.
    std::string TokenFor(const std::string& words) {
        // The words go into the query as they are, so they must need no escaping. The search also
        // spends one call of the default address.
        const HttpReply reply = Get("/api/search", "q=" + words);
        const QJsonArray songs = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
                                     .object()
                                     .value("songs")
                                     .toArray();
        // Takes the first hit. A refused search or one without hits gives an empty string, which a
        // test should rule out before relying on the token.
        return songs.isEmpty() ? std::string()
                               : songs[0].toObject().value("id").toString().toStdString();
    }

    std::string Request(const std::string& name, const std::string& song, int key = 0,
                        const std::string& code = kCode) {
        // Building the body with Qt escapes quotes and control characters, so a hostile name still
        // arrives as valid JSON and is judged as a name, not as a syntax error.
        QJsonObject object{{"name", QString::fromStdString(name)},
                           {"song", QString::fromStdString(song)},
                           {"key", key},
                           {"code", QString::fromStdString(code)}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    FakeDesk m_desk;
    // Declared before m_api, like m_desk, so that both exist when the API is constructed with
    // access to them.
    std::int64_t m_now = 1'000'000;
    RequestApi m_api;
};

TEST_F(RequestApiTest, ServesThePageFilesAndNothingElse) {
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    // Paths must match exactly: another case, a trailing slash or a percent escape gives 404. A
    // known path with the wrong method gives 405 instead.
    const Case cases[] = {
        {"GET", "/", 200},
        {"GET", "/app.js", 200},
        {"GET", "/style.css", 200},
        {"GET", "/index.html", 404},
        {"GET", "/../../etc/passwd", 404},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404},
        {"GET", "/%2E%2E%2Fetc%2Fpasswd", 404},
        {"GET", "/..%2f..%2fetc%2fpasswd", 404},
        {"GET", "//etc/passwd", 404},
        {"GET", "/etc/passwd", 404},
        {"GET", "/requests/app.js", 404},
        {"GET", "/app.js/", 404},
        {"GET", "/app.js%00", 404},
        {"GET", "/APP.JS", 404},
        {"GET", "/api/", 404},
        {"GET", "/api/search/", 404},
        {"GET", "/api/requests/1", 404},
        {"GET", "/qrc:/requests/app.js", 404},
        {"POST", "/", 405},
        {"PUT", "/app.js", 405},
        {"DELETE", "/api/requests", 405},
        {"GET", "/api/requests", 405},
        {"POST", "/api/search", 405},
        {"OPTIONS", "/api/requests", 405},
    };
    for (const Case& c : cases) {
        HttpCall call;
        call.method = c.method;
        call.path = c.path;
        // The loop variable is a reference into the array, so the subtraction gives the case's
        // index. Each case thus has its own address, and the call budget cannot turn an expected
        // status into 429.
        call.address = std::string("10.1.0.") + std::to_string(&c - cases);
        const HttpReply reply = m_api.Handle(call);
        EXPECT_EQ(reply.status, c.status) << c.method << ' ' << c.path;
        // HTTP requires a 405 to name the permitted methods in an Allow header.
        if (c.status == 405) {
            EXPECT_TRUE(std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
                return h.first == "Allow";
            })) << c.path;
        }
        // No answer grants another site access.
        for (const auto& [name, value] : reply.headers)
            EXPECT_NE(name, "Access-Control-Allow-Origin");
    }
    EXPECT_EQ(Get("/").contentType, "text/html; charset=utf-8");
    EXPECT_NE(Get("/").body.find("<script src=\"/app.js\""), std::string::npos);
    EXPECT_EQ(Get("/app.js").contentType, "text/javascript; charset=utf-8");
}

TEST_F(RequestApiTest, EveryReplyForbidsInlineScriptAndSniffing) {
    std::string policy, sniff;
    for (const auto& [name, value] : RequestApi::CommonHeaders()) {
        if (name == "Content-Security-Policy")
            policy = value;
        if (name == "X-Content-Type-Options")
            sniff = value;
    }
    // This check must find something, since an absent policy would leave the string empty and pass
    // the two searches below.
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(sniff, "nosniff");
    // The page itself holds no inline script, style or handler the policy would block.
    const std::string page = Get("/").body;
    // "<script>" with its closing bracket matches only a tag without attributes, so the page's own
    // script tag with a src is not caught.
    for (const char* inline_ : {"<script>", "onerror", "onclick", "onload", "style=", "<style"})
        EXPECT_EQ(page.find(inline_), std::string::npos) << inline_;
    EXPECT_EQ(Get("/app.js").body.find("innerHTML"), std::string::npos);
}

TEST_F(RequestApiTest, SearchGivesOpaqueIdsAndNoPaths) {
    const HttpReply reply = Get("/api/search", "q=queen");
    ASSERT_EQ(reply.status, 200);
    const QJsonArray songs =
        QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object()["songs"].toArray();
    // Song 11 matches by artist and song 12 by title.
    ASSERT_EQ(songs.size(), 2);
    for (const QJsonValue& value : songs) {
        const QJsonObject song = value.toObject();
        // keys() returns the names sorted, so this compares the complete set: an added field, such
        // as a file path, would fail here.
        EXPECT_EQ(song.keys(), (QStringList{"artist", "duration", "id", "title"}));
        const QString id = song["id"].toString();
        EXPECT_EQ(id.size(), 16);
        EXPECT_NE(id, "11");
        // A token may contain "11" by chance, so that alone is no failure. The test objects only
        // if the text also reads as the decimal number 11, as zero padding would make it.
        EXPECT_FALSE(id.contains("11") && id.toLongLong() == 11);
    }
    // The desk holds 354'000 milliseconds; the page is given whole seconds.
    EXPECT_EQ(songs[0].toObject()["duration"].toInt(), 354);
    // Tokens do not carry over to another server.
    FakeDesk desk;
    // Both servers hold the same songs and get the same query, so a difference between the bodies
    // has to come from the ids.
    RequestApi other(desk, kCode);
    HttpCall call;
    call.method = "GET";
    call.path = "/api/search";
    call.query = "q=queen";
    EXPECT_NE(other.Handle(call).body, reply.body);
}

TEST_F(RequestApiTest, SearchQueriesAreDecodedStrictly) {
    struct Case {
        const char* query;
        int status;
        int results;
    };
    // A plus sign and %20 both decode to a space. Unknown parameters are ignored, but a second q
    // is refused instead of one being picked. Blank queries give no songs, although FakeDesk would
    // match every song for empty words.
    const Case cases[] = {
        {"q=dancing+queen", 200, 1},
        {"q=Dancing%20Queen", 200, 1},
        {"q=", 200, 0},
        {"", 200, 0},
        {"q=%20%20", 200, 0},
        {"q=abba&x=1", 200, 1},
        {"q=%zz", 400, 0},
        {"q=%4", 400, 0},
        {"q=%", 400, 0},
        {"q=%ff%fe", 400, 0}, // not UTF-8
        {"q=a%00b", 400, 0},  // a control character
        {"q=a%0d%0ab", 400, 0},
        {"q=%e2%80%ae", 400, 0}, // a direction override
        {"q=a&q=b", 400, 0},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get("/api/search", c.query);
        EXPECT_EQ(reply.status, c.status) << c.query;
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
        if (c.status == 200) {
            EXPECT_EQ(object["songs"].toArray().size(), c.results) << c.query;
        } else {
            EXPECT_TRUE(object["error"].isString()) << c.query;
        }
    }
    // A hundred letters are the longest search accepted. One more is a bad request, while 2000 are
    // refused with 414 for the length of the query itself.
    EXPECT_EQ(Get("/api/search", "q=" + std::string(100, 'a')).status, 200);
    EXPECT_EQ(Get("/api/search", "q=" + std::string(101, 'a')).status, 400);
    EXPECT_EQ(Get("/api/search", "q=" + std::string(2000, 'a')).status, 414);
    // Empty searches never reach the library.
    const int before = m_desk.searches;
    // The plus decodes to a lone space, which counts as empty. FakeDesk counts each Search before
    // matching, so an unchanged counter shows that no call was made.
    Get("/api/search", "q=+");
    EXPECT_EQ(m_desk.searches, before);
}

TEST_F(RequestApiTest, RequestsReachTheHostOnlyWhenEveryFieldIsRight) {
    const std::string song = TokenFor("bohemian");
    ASSERT_FALSE(song.empty());
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const std::string name41(41, 'x');
    // A missing or mistyped code gives 403 and not 400, like a wrong one. A song of the wrong type
    // gives 404, like an unknown token, while other malformed fields give 400. Bodies that Request
    // cannot produce, with absent, extra or mistyped fields, are written as raw JSON around the
    // valid token.
    const Case cases[] = {
        {"no code", R"({"name":"Ann","song":")" + song + R"(","key":0})", 403},
        {"wrong code", Request("Ann", song, 0, "QRSU"), 403},
        {"code in lower case", Request("Ann", song, 0, "qrst"), 403},
        {"longer code", Request("Ann", song, 0, "QRSTX"), 403},
        {"empty code", Request("Ann", song, 0, ""), 403},
        {"code a number", R"({"name":"Ann","song":")" + song + R"(","code":1234})", 403},
        {"not JSON", "name=Ann", 400},
        {"truncated", Request("Ann", song).substr(0, 20), 400},
        {"an array", "[1,2]", 400},
        {"a string", "\"QRST\"", 400},
        {"unknown field", R"({"name":"Ann","song":")" + song + R"(","code":"QRST","admin":true})",
         400},
        {"nested name", R"({"name":{"a":[[[1]]]},"song":")" + song + R"(","code":"QRST"})", 400},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), 400},
        {"no name", R"({"song":")" + song + R"(","code":"QRST"})", 400},
        {"empty name", Request("", song), 400},
        {"blank name", Request("   ", song), 400},
        {"41 characters", Request(name41, song), 400},
        {"a bell", Request("Ann\a", song), 400},
        {"a new line", Request("Ann\nBob", song), 400},
        {"a delete", Request("Ann\x7f", song), 400},
        {"a C1 control", Request("An\xc2\x85n", song), 400},
        {"right-to-left override", Request("Ann\xe2\x80\xae", song), 400},
        {"zero-width space", Request("A\xe2\x80\x8bnn", song), 400},
        {"key 7", Request("Ann", song, 7), 400},
        {"key -7", Request("Ann", song, -7), 400},
        {"key a fraction", R"({"name":"Ann","song":")" + song + R"(","code":"QRST","key":1.5})",
         400},
        {"key a string", R"({"name":"Ann","song":")" + song + R"(","code":"QRST","key":"2"})", 400},
        {"key huge", R"({"name":"Ann","song":")" + song + R"(","code":"QRST","key":1e300})", 400},
        {"song a number", R"({"name":"Ann","song":11,"code":"QRST"})", 404},
        {"song the bare id", Request("Ann", "11"), 404},
        {"song made up", Request("Ann", "0123456789abcdef"), 404},
        {"song with a path", Request("Ann", "../../etc/passwd"), 404},
    };
    int address = 0;
    for (const Case& c : cases) {
        // There are more cases than the ten requests a minute one address may send, so each gets
        // its own; otherwise the later ones would end in 429.
        const HttpReply reply = Post(c.body, "10.2.0." + std::to_string(++address));
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_NE(reply.body.find("\"error\""), std::string::npos) << c.what;
    }
    // Checked once after the loop: none of the refused bodies left anything at the desk.
    EXPECT_TRUE(m_desk.Requests().empty());

    // What does pass: keys at both ends, 40 characters of any script, markup as text.
    const std::string name40 = "\xce\xa9" + std::string(39, 'o'); // Ω and 39 letters
    // The outer spaces are trimmed, so the desk receives "Ann".
    EXPECT_EQ(Post(Request("  Ann  ", song, -6)).status, 201);
    // The omega takes two bytes in UTF-8, making this name 41 bytes but 40 characters: the limit
    // counts characters.
    EXPECT_EQ(Post(Request(name40, song, 6)).status, 201);
    EXPECT_EQ(Post(Request("<img src=x onerror=alert(1)>", song)).status, 201);
    const std::vector<SongRequest> got = m_desk.Requests();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "Ann");
    EXPECT_EQ(got[0].key, -6);
    // The token from the search has been turned back into the desk's own id.
    EXPECT_EQ(got[0].songId, 11);
    EXPECT_EQ(got[1].name, name40);
    // Markup is stored unchanged; showing it as text is left to the page.
    EXPECT_EQ(got[2].name, "<img src=x onerror=alert(1)>");
}

TEST_F(RequestApiTest, RequestsMustComeAsJsonFromThePageItself) {
    // The body is valid throughout, so the small refusals below depend on the headers alone.
    const std::string body = Request("Ann", TokenFor("abba"));
    EXPECT_EQ(Post(body, "10.3.0.1", {{"Content-Type", "text/plain"}}).status, 415);
    EXPECT_EQ(Post(body, "10.3.0.2", {}).status, 415);
    // The Origin names another host than the Host header, which marks a call sent by a foreign
    // page.
    EXPECT_EQ(Post(body, "10.3.0.3",
                   {{"Content-Type", "application/json"},
                    {"Host", "10.0.0.1:8080"},
                    {"Origin", "http://evil.example"}})
                  .status,
              403);
    // Spaces alone are not JSON, yet the answer is 413 and not 400: the size is checked before
    // parsing.
    EXPECT_EQ(Post(std::string(RequestApi::kMaxBody + 1, ' '), "10.3.0.4").status, 413);
    EXPECT_TRUE(m_desk.Requests().empty());
    // A charset parameter after the media type is allowed, and the Origin agrees with Host, port
    // included.
    EXPECT_EQ(Post(body, "10.3.0.5",
                   {{"Content-Type", "application/json; charset=utf-8"},
                    {"Host", "10.0.0.1:8080"},
                    {"Origin", "http://10.0.0.1:8080"}})
                  .status,
              201);
}

TEST_F(RequestApiTest, TenRequestsAMinuteFromOneAddressWrongCodesIncluded) {
    const std::string song = TokenFor("abba");
    // Five wrong codes and the five good requests below use up the ten. The search behind TokenFor
    // came from the same address but is not counted among them.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Post(Request("Ann", song, 0, "XXXX")).status, 403);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Post(Request("Ann", song)).status, 201);
    EXPECT_EQ(Post(Request("Ann", song)).status, 429);
    // Even the right code: guessing cannot go faster than the budget.
    EXPECT_EQ(Post(Request("Ann", song, 0, "XXXX")).status, 429);
    // Another phone is not held up.
    EXPECT_EQ(Post(Request("Bob", song), "10.0.0.3").status, 201);
    // All ten were made at 1'000'000, so at 1'059'999 the budget is still spent and at 1'060'000
    // it is free again. The refused tries in between do not prolong the wait.
    m_now += 59'999;
    EXPECT_EQ(Post(Request("Ann", song)).status, 429);
    m_now += 1;
    EXPECT_EQ(Post(Request("Ann", song)).status, 201);
}

TEST_F(RequestApiTest, AtMostAHundredPendingInAll) {
    const std::string song = TokenFor("abba");
    // Leaves exactly one place. The first request fills it, and PendingCount then returns
    // kMaxPending, so the second is refused although its address has budget left.
    m_desk.extraPending = RequestApi::kMaxPending - 1;
    EXPECT_EQ(Post(Request("Ann", song), "10.4.0.1").status, 201);
    EXPECT_EQ(Post(Request("Bob", song), "10.4.0.2").status, 429);
    EXPECT_EQ(m_desk.Requests().size(), 1u);
}

TEST_F(RequestApiTest, CallsOfAnyKindHaveABudgetPerAddress) {
    int served = 0;
    // The call that ends the loop is the refused one and is not counted. The bound of 1000 stops
    // the loop if no refusal ever comes.
    while (Get("/api/rotation").status == 200 && served < 1000)
        ++served;
    // Exact equality holds because m_now stands still, so no budget is regained during the loop.
    EXPECT_EQ(served, RequestLimiter::kCallBurst);
    EXPECT_EQ(Get("/api/rotation", {}, "10.0.0.9").status, 200);
    // One second gives back at least one call.
    m_now += 1000;
    EXPECT_EQ(Get("/api/rotation").status, 200);
}

TEST_F(RequestApiTest, RotationShowsTheNightAsData) {
    m_desk.rotation.now = RequestRotationSlot{"<b>Ann</b>", "Dancing Queen"};
    // Each entry holds the name, the place in the queue and the wait in seconds.
    m_desk.rotation.singers = {{"Bob", 1, 240}, {"Cy", 2, 480}};
    const HttpReply reply = Get("/api/rotation");
    ASSERT_EQ(reply.status, 200);
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
    EXPECT_EQ(object["now"].toObject()["name"].toString(), "<b>Ann</b>");
    // No next singer was set. The field must still be present as null, since a missing key would
    // read as undefined and fail isNull.
    EXPECT_TRUE(object["next"].isNull());
    EXPECT_EQ(object["singers"].toArray()[1].toObject()["wait"].toInt(), 480);
    EXPECT_EQ(object["singers"].toArray()[1].toObject()["place"].toInt(), 2);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
}

TEST(RequestCode, ComparedExactly) {
    EXPECT_TRUE(RequestApi::CodeMatches("ABCD", "ABCD"));
    // Covers a prefix, an extension, another case, a difference in the last and in the first
    // letter, and a leading space.
    for (const char* wrong : {"", "ABC", "ABCDE", "abcd", "ABCE", "XBCD", " ABCD"})
        EXPECT_FALSE(RequestApi::CodeMatches(wrong, "ABCD")) << wrong;
    // The view is five bytes long, NUL included. A comparison that stopped at the NUL would accept
    // it.
    EXPECT_FALSE(RequestApi::CodeMatches(std::string_view("ABCD\0", 5), "ABCD"));
    // An empty code matches nothing, not even an empty expected one, so a blank code cannot open
    // the server.
    EXPECT_FALSE(RequestApi::CodeMatches("", ""));
    const std::string code = RequestApi::NewCode();
    EXPECT_EQ(code.size(), std::size_t(RequestApi::kCodeLength));
    // Allows 23 capital letters. The code is compared with case, so a lower-case letter here would
    // matter.
    for (const char c : code)
        EXPECT_TRUE(c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O') << code;
}

TEST(RequestSongToken, RoundTripsAndRefusesWhatItDidNotMake) {
    // A fixed key gives the same tokens in every run, which keeps the comparisons below
    // repeatable.
    const SongToken token({1, 2, 3, 4});
    // The ids reach past 32 bits and up to the largest signed 64-bit value, to show that no high
    // bits are lost.
    for (const std::int64_t id : {std::int64_t(1), std::int64_t(11), std::int64_t(1) << 40,
                                  std::numeric_limits<std::int64_t>::max()}) {
        const std::string text = token.Encode(id);
        EXPECT_EQ(text.size(), 16u);
        EXPECT_EQ(token.Decode(text), id);
        // With another key the text may decode to nothing or to a different id; either passes, as
        // an empty result equals no id.
        EXPECT_NE(SongToken({1, 2, 3, 5}).Decode(text), id);
    }
    // Neighbouring ids give unrelated tokens: nothing to count along.
    EXPECT_NE(token.Encode(11).substr(0, 8), token.Encode(12).substr(0, 8));
    // Refuses wrong lengths, capital letters and a character outside the hexadecimal digits, so an
    // id has one accepted spelling.
    for (const char* junk :
         {"", "11", "0123456789ABCDEF", "0123456789abcdeg", "0123456789abcdef0", "../../etc/passw"})
        EXPECT_FALSE(token.Decode(junk)) << junk;
    // Encode takes zero and negative ids, but Decode gives nothing back for them: the round trip
    // holds for positive ids only.
    EXPECT_FALSE(token.Decode(token.Encode(0)));
    EXPECT_FALSE(token.Decode(token.Encode(-5)));
}

} // namespace
