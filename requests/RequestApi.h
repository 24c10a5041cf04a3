#pragma once
// The request page's answers, from one parsed HTTP request to one reply, with no socket:
// the page's own files (from the program's resources, read once) and the API. Every
// byte of a call is hostile: paths are matched exactly as sent (so no spelling of a
// file name, encoded or not, reaches anything but the table of the page's three files),
// the query and the body are decoded strictly, names and keys are checked, the night's
// code is compared in constant time, and errors say what was wrong without internals.
#include "requests/RequestDesk.h"
#include "requests/RequestLimiter.h"
#include "requests/SongToken.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpCall {
    std::string method;
    std::string path;  // as sent (percent-encoding kept), without the query
    std::string query; // as sent, without the '?'
    std::vector<std::pair<std::string, std::string>> headers; // names in any case
    std::string body;
    std::string address; // the limiter's key for the caller (RequestLimiter::AddressKey)
};

struct HttpReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // beyond the common ones
};

class RequestApi {
public:
    static constexpr std::size_t kMaxBody = 16 * 1024;
    static constexpr std::size_t kMaxQuery = 1024; // bytes as sent
    static constexpr int kMaxSearchChars = 100;    // the decoded search text
    static constexpr int kMaxNameChars = 40;
    static constexpr int kSearchLimit = 30;
    static constexpr int kMaxPending = 100;
    static constexpr int kMinKey = -6;
    static constexpr int kMaxKey = 6;
    static constexpr int kCodeLength = 4;

    using Clock = std::function<std::int64_t()>; // milliseconds, never going back

    // A code of kCodeLength letters; the clock defaults to a steady one.
    RequestApi(RequestDesk& desk, std::string code, Clock clock = {});

    HttpReply Handle(const HttpCall& call);

    const std::string& Code() const { return m_code; }
    // The headers every reply carries.
    static std::vector<std::pair<std::string, std::string>> CommonHeaders();

    // A name as the host will see it (trimmed), or nothing when it is not 1 to
    // kMaxNameChars printable characters of valid UTF-8.
    static std::optional<std::string> ValidName(std::string_view name);
    // Compares in time that depends only on the length of the expected code.
    static bool CodeMatches(std::string_view given, std::string_view expected);
    // A fresh code of kCodeLength letters that cannot be misread (no I, L, O).
    static std::string NewCode();

private:
    HttpReply Search(const HttpCall& call);
    HttpReply Rotation();
    HttpReply Submit(const HttpCall& call);
    HttpReply File(std::string_view path) const;

    RequestDesk& m_desk;
    std::string m_code;
    Clock m_clock;
    SongToken m_tokens;
    RequestLimiter m_limiter;
    struct PageFile {
        std::string path;
        std::string contentType;
        std::string bytes;
    };
    std::vector<PageFile> m_files;
};
