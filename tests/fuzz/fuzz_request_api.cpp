// The request page's parsing from arbitrary bytes: the head check on the raw bytes, then
// the same bytes read as a call (first line "METHOD TARGET", header lines up to a blank
// line, the rest the body; CR before LF ignored) and answered by the API. Whatever they hold, the
// head check keeps its caps, every answer has a status the page knows and a JSON body where it says
// so, and only a valid name and key ever reach the desk.
#include "requests/HttpHeadCheck.h"
#include "requests/RequestApi.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class FuzzDesk : public RequestDesk {
public:
    std::vector<RequestSong> Search(const std::string& words, int) override {
        if (words.empty())
            std::abort();
        return {{1, "A", words, 1000}, {2, "<b>", "\"", 0}};
    }
    RequestOutcome AddRequest(const SongRequest& request) override {
        if (!RequestApi::ValidName(request.name) ||
            request.name != *RequestApi::ValidName(request.name) ||
            request.key < RequestApi::kMinKey || request.key > RequestApi::kMaxKey)
            std::abort();
        return request.songId == 1 ? RequestOutcome{} : RequestOutcome{RequestRefusal::UnknownSong};
    }
    int PendingCount() override { return 0; }
    RequestRotation Rotation() override {
        return {RequestRotationSlot{"<x>", "\xff"}, {}, {{"a", 1, 2}}, 0};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const HeadVerdict verdict = HttpHeadCheck::Check(input);
    if (verdict.kind == HeadVerdict::Kind::Ok &&
        (verdict.headBytes > HttpHeadCheck::kMaxHead || verdict.headBytes > input.size() ||
         verdict.contentLength > HttpHeadCheck::kMaxBody))
        std::abort();
    if (verdict.kind == HeadVerdict::Kind::Refuse && verdict.status != 400 &&
        verdict.status != 413 && verdict.status != 414 && verdict.status != 431 &&
        verdict.status != 501)
        std::abort();

    static FuzzDesk desk;
    static std::int64_t now = 0;
    // One API for the run, with a key fixed so that a found input replays; the clock moves
    // a minute each input so that the budgets do not end the search.
    static RequestApi api(desk, "ABCD", [] { return now; });
    now += 60'000;

    HttpCall call;
    std::size_t lineEnd = input.find('\n');
    auto chop = [](std::string text) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    };
    const std::string line = chop(input.substr(0, lineEnd));
    const std::size_t space = line.find(' ');
    call.method = line.substr(0, space);
    const std::string target = space == std::string::npos ? std::string() : line.substr(space + 1);
    const std::size_t question = target.find('?');
    call.path = target.substr(0, question);
    call.query = question == std::string::npos ? std::string() : target.substr(question + 1);
    std::size_t at = lineEnd == std::string::npos ? input.size() : lineEnd + 1;
    while (at < input.size()) {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        const std::string header = chop(input.substr(at, end - at));
        at = end + 1;
        if (header.empty())
            break;
        const std::size_t colon = header.find(':');
        call.headers.emplace_back(header.substr(0, colon), colon == std::string::npos
                                                               ? std::string()
                                                               : header.substr(colon + 1));
    }
    call.body = at < input.size() ? input.substr(at) : std::string();
    call.address = "10.0.0.1";

    const HttpReply reply = api.Handle(call);
    switch (reply.status) {
    case 200:
    case 201:
    case 400:
    case 403:
    case 404:
    case 405:
    case 409:
    case 413:
    case 414:
    case 415:
    case 429:
        break;
    default:
        std::abort();
    }
    if (reply.contentType.rfind("application/json", 0) == 0 &&
        QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).isNull())
        std::abort();
    return 0;
}
