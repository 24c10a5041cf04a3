/*
 * Answers HTTP calls for the request page: its static files, a song search, the rotation and the
 * posting of a request. Handle() is the entry; it applies the call limit and the query cap, finds
 * the route and passes the call to one method, which turns to the desk for data. Search() gives
 * out song tokens that Submit() later decodes with the same m_tokens. Input is decoded and checked
 * before it reaches the desk, and failures become JSON errors with a fitting status.
 */
#include "requests/RequestApi.h"

#include <QChar>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::optional<QString> DecodeUtf8(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end count as an error. Otherwise the decoder would
    // hold it back, waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded, strictly: a '%' must start two hex digits.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text. "%4" has size 2, so 0 + 2 >= 2 refuses it;
            // "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an encoded %26 or %3D stays part of its value.
// Repeated names are kept in order, and one undecodable part fails the whole query.
std::optional<Fields> ParseQuery(std::string_view query) {
    Fields fields;
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view part = query.substr(start, end - start);
        if (!part.empty()) {
            // A part without '=' is a name with an empty value; substr() with npos then takes the
            // whole part as the name.
            const std::size_t equals = part.find('=');
            auto name = PercentDecode(part.substr(0, equals));
            auto value = PercentDecode(equals == std::string_view::npos ? std::string_view()
                                                                        : part.substr(equals + 1));
            if (!name || !value)
                return std::nullopt;
            fields.emplace_back(std::move(*name), std::move(*value));
        }
        // Steps over the '&'. At the end of the query this makes start larger than the size, which
        // ends the loop.
        start = end + 1;
    }
    return fields;
}

// Characters a name or a search may hold: nothing that controls the terminal or the
// text's direction, no invisible formatting, no line breaks, nothing unassigned.
bool Printable(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        // A character above U+FFFF fills two UTF-16 units, so the second is skipped. U+1F600 is
        // stored as D83D DE00 and is judged once, as a whole.
        if (c > 0xffff)
            ++i;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

int CodePoints(const QString& text) {
    // Counts characters rather than UTF-16 units: U+1F600 is 1 here, while size() would say 2.
    return int(text.toUcs4().size());
}

// Value of the first header of that name, compared without regard to case. A missing header and an
// empty one both give an empty string.
std::string Header(const HttpCall& call, std::string_view name) {
    for (const auto& [key, value] : call.headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return value;
    }
    return {};
}

std::string Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

HttpReply JsonReply(int status, const QJsonObject& object) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = Json(object);
    return reply;
}

HttpReply Error(int status, const char* text) {
    return JsonReply(status, QJsonObject{{"error", QString::fromUtf8(text)}});
}

QJsonValue Slot(const std::optional<RequestRotationSlot>& slot) {
    // An explicit null keeps the field in the reply when nobody holds the slot.
    if (!slot)
        return QJsonValue::Null;
    return QJsonObject{{"name", QString::fromStdString(slot->name)},
                       {"title", QString::fromStdString(slot->title)}};
}

std::string ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

} // namespace

// Outside any namespace, as the resource's registration asks.
static void LoadPageResource() {
    // The page is in a library: without this reference the linker would drop it.
    Q_INIT_RESOURCE(requests_page);
}

RequestApi::RequestApi(RequestDesk& desk, std::string code, Clock clock)
    : m_desk(desk), m_code(std::move(code)), m_clock(std::move(clock)) {
    // A steady clock, so that setting the system time neither lifts nor prolongs a limit. Passing
    // a clock to the constructor replaces it.
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    // The page's files, read once: serving never touches a file.
    LoadPageResource();
    m_files = {
        {"/", "text/html; charset=utf-8", ReadResource(":/requests/index.html")},
        {"/app.js", "text/javascript; charset=utf-8", ReadResource(":/requests/app.js")},
        {"/style.css", "text/css; charset=utf-8", ReadResource(":/requests/style.css")},
    };
    // A file that could not be read is dropped, so its path gets a 404 instead of an empty page.
    std::erase_if(m_files, [](const PageFile& file) { return file.bytes.empty(); });
}

std::vector<std::pair<std::string, std::string>> RequestApi::CommonHeaders() {
    // 'self' without 'unsafe-inline' keeps inline scripts and styles from running, so the page's
    // code must stay in app.js and style.css. Handle() does not put these headers on its replies.
    return {
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        // The page's address carries the night's code: never pass it on.
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cache-Control", "no-store"},
    };
}

std::optional<std::string> RequestApi::ValidName(std::string_view name) {
    const std::optional<QString> text = DecodeUtf8(name);
    if (!text)
        return std::nullopt;
    // Trimmed before measuring, so blanks around a name do not count: "  Ann  " becomes "Ann" with
    // length 3. The trimmed form is the one returned.
    const QString trimmed = text->trimmed();
    const int length = CodePoints(trimmed);
    if (length < 1 || length > kMaxNameChars || !Printable(trimmed))
        return std::nullopt;
    return trimmed.toStdString();
}

bool RequestApi::CodeMatches(std::string_view given, std::string_view expected) {
    // Every byte of the expected code is compared whatever the given one holds, and a
    // length mismatch is folded into the same sum, so the time says nothing.
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g =
            i < given.size() ? static_cast<unsigned char>(given[i]) : static_cast<unsigned char>(0);
        // XOR gives 0 just for equal bytes, and OR keeps each difference found. For "AB" against
        // "AC" the second step gives 0x42 ^ 0x43 = 1, which nothing later can clear.
        difference |= unsigned(g ^ static_cast<unsigned char>(expected[i]));
    }
    // An empty expected code would match an empty given one, so it is made to match nothing.
    return difference == 0 && !expected.empty();
}

std::string RequestApi::NewCode() {
    // I, L and O are left out, as they are easily misread for digits or each other.
    static constexpr char kLetters[] = "ABCDEFGHJKMNPQRSTUVWXYZ";
    // The array's size includes the closing zero. Without the subtraction, bounded() could pick
    // that zero as a letter.
    constexpr int kCount = int(sizeof(kLetters)) - 1;
    std::string code;
    for (int i = 0; i < kCodeLength; ++i)
        code += kLetters[QRandomGenerator::system()->bounded(kCount)];
    return code;
}

HttpReply RequestApi::Handle(const HttpCall& call) {
    const std::int64_t now = m_clock();
    HttpReply reply;
    // The limit comes first, so calls that end in an error count towards it too.
    if (!m_limiter.AllowCall(call.address, now)) {
        reply = Error(429, "Too many requests: wait a moment");
        reply.headers.emplace_back("Retry-After", "10");
    } else if (call.query.size() > kMaxQuery) {
        reply = Error(414, "Address too long");
    } else {
        struct Route {
            const char* path;
            const char* method;
        };
        static constexpr Route kApi[] = {
            {"/api/search", "GET"}, {"/api/rotation", "GET"}, {"/api/requests", "POST"}};
        const Route* route = nullptr;
        for (const Route& r : kApi) {
            if (call.path == r.path)
                route = &r;
        }
        bool file = false;
        for (const PageFile& f : m_files)
            file = file || call.path == f.path;
        // An unknown path is settled before the method is looked at, so the 405 below is given
        // only for paths that exist and can name the method they allow.
        if (!route && !file) {
            reply = Error(404, "Not found");
        } else if (call.method != (route ? route->method : "GET")) {
            reply = Error(405, "Method not allowed");
            reply.headers.emplace_back("Allow", route ? route->method : "GET");
        } else if (file) {
            reply = File(call.path);
        } else if (call.path == "/api/search") {
            reply = Search(call);
        } else if (call.path == "/api/rotation") {
            reply = Rotation();
        } else {
            reply = Submit(call);
        }
    }
    return reply;
}

HttpReply RequestApi::File(std::string_view path) const {
    // Looks the path up in the list of loaded files and never builds a file name from it.
    for (const PageFile& file : m_files) {
        if (file.path == path) {
            HttpReply reply;
            reply.contentType = file.contentType;
            reply.body = file.bytes;
            return reply;
        }
    }
    return Error(404, "Not found");
}

HttpReply RequestApi::Search(const HttpCall& call) {
    const std::optional<Fields> fields = ParseQuery(call.query);
    if (!fields)
        return Error(400, "Malformed query");
    std::optional<std::string> words;
    for (const auto& [name, value] : *fields) {
        // Other parameters are ignored, but a second q is an error. Without any q the search is
        // empty and gets an empty list.
        if (name != "q")
            continue;
        if (words)
            return Error(400, "One search at a time");
        words = value;
    }
    const std::optional<QString> text = DecodeUtf8(words.value_or(std::string()));
    // The length is taken before trimming, so blanks at the ends count towards the limit here,
    // unlike in ValidName().
    if (!text || !Printable(*text) || CodePoints(*text) > kMaxSearchChars)
        return Error(400, "The search must be up to 100 printable characters");
    QJsonArray songs;
    // Blank words get an empty list without asking the desk.
    if (!text->trimmed().isEmpty()) {
        for (const RequestSong& song : m_desk.Search(text->toStdString(), kSearchLimit)) {
            // The limit is applied again here, so the reply stays within it whatever number of
            // songs the desk returns.
            if (songs.size() >= kSearchLimit)
                break;
            // The page gets a token in place of the library's id and must send it back as "song".
            // The duration is rounded to whole seconds: 1499 ms gives 1 and 1500 ms gives 2.
            songs.append(QJsonObject{{"id", QString::fromStdString(m_tokens.Encode(song.id))},
                                     {"artist", QString::fromStdString(song.artist)},
                                     {"title", QString::fromStdString(song.title)},
                                     {"duration", qint64((song.durationMs + 500) / 1000)}});
        }
    }
    return JsonReply(200, QJsonObject{{"songs", songs}});
}

HttpReply RequestApi::Rotation() {
    // The whole reply is built from one copy, so its parts come from a single call to the desk.
    const RequestRotation snapshot = m_desk.Rotation();
    QJsonArray singers;
    for (const RequestRotationSinger& singer : snapshot.singers) {
        singers.append(QJsonObject{{"name", QString::fromStdString(singer.name)},
                                   {"place", singer.place},
                                   {"wait", qint64(singer.waitSeconds)}});
    }
    return JsonReply(200, QJsonObject{{"now", Slot(snapshot.now)},
                                      {"next", Slot(snapshot.next)},
                                      {"singers", singers},
                                      {"pending", snapshot.pending}});
}

HttpReply RequestApi::Submit(const HttpCall& call) {
    // Counted before anything is looked at, so that guessing the code costs the same.
    if (!m_limiter.AllowRequest(call.address, m_clock())) {
        // This limit applies in addition to the one in Handle(), so a post has to pass both.
        HttpReply reply = Error(429, "Too many requests from this phone: wait a minute");
        reply.headers.emplace_back("Retry-After", "60");
        return reply;
    }
    // A page of another site cannot send JSON here without asking first (and is never
    // answered yes); one that tries anyway names itself in Origin.
    const std::string origin = Header(call, "Origin");
    if (!origin.empty() && origin != "http://" + Header(call, "Host"))
        return Error(403, "Requests only from the request page");
    const std::string type = Header(call, "Content-Type");
    // Cuts off parameters, so "application/json; charset=utf-8" is accepted. The view points into
    // type, which must outlive it.
    const std::string_view mime = std::string_view(type).substr(0, type.find(';'));
    if (mime != "application/json")
        return Error(415, "Send JSON");
    if (call.body.size() > kMaxBody)
        return Error(413, "Request too large");

    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(call.body.data(), qsizetype(call.body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Error(400, "Malformed request");
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        // Unknown fields are refused rather than skipped. A misspelled "key" would otherwise pass
        // silently as key 0.
        if (key != "name" && key != "song" && key != "key" && key != "code")
            return Error(400, "Malformed request");
    }
    const QJsonValue code = object.value("code");
    // Checked before the name, key and song, so without the code the reply does not reveal whether
    // a song token is valid.
    if (!code.isString() || !CodeMatches(code.toString().toStdString(), m_code))
        return Error(403, "Wrong or missing code: scan the code on the screen again");

    const QJsonValue name = object.value("name");
    const std::optional<std::string> singer =
        name.isString() ? ValidName(name.toString().toStdString()) : std::nullopt;
    if (!singer)
        return Error(400, "Your name must be 1 to 40 printable characters");
    int key = 0;
    // A missing key means 0, but a key that is present must be a number: null or "2" is refused.
    if (object.contains("key")) {
        const QJsonValue value = object.value("key");
        const double number = value.toDouble(1000);
        // 2.5 fails because floor() makes it 2. The range is checked while the value is still a
        // double, since converting a huge one to int would be undefined.
        if (!value.isDouble() || number != std::floor(number) || number < kMinKey ||
            number > kMaxKey)
            return Error(400, "The key must be a whole number from -6 to +6");
        key = int(number);
    }
    const QJsonValue song = object.value("song");
    const std::optional<std::int64_t> songId =
        song.isString() ? m_tokens.Decode(song.toString().toStdString()) : std::nullopt;
    if (!songId)
        return Error(404, "No such song: search again");

    // An early answer for a full list. Another thread may fill it between this count and
    // AddRequest(), so Full is still handled below.
    if (m_desk.PendingCount() >= kMaxPending)
        return Error(429, "The host has too many requests waiting: try again later");
    SongRequest request;
    request.name = *singer;
    request.songId = *songId;
    request.key = key;
    request.address = call.address;
    // There is no default case: a refusal without a case of its own leaves the switch and ends in
    // the 500 below.
    switch (m_desk.AddRequest(request).refusal) {
    case RequestRefusal::None:
        // Created, but still waiting for the host, hence "pending".
        return JsonReply(201, QJsonObject{{"status", "pending"}});
    case RequestRefusal::UnknownSong:
        return Error(404, "No such song: search again");
    case RequestRefusal::Full:
        return Error(429, "The host has too many requests waiting: try again later");
    case RequestRefusal::Closed:
        return Error(403, "The host takes no requests now");
    case RequestRefusal::Duplicate:
        return Error(409, "You asked for that song already");
    }
    return Error(500, "Request not taken");
}
