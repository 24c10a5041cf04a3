/*
 * Judges the start of a request from the bytes received so far, without keeping state between
 * calls. Check() is meant to be called again with the longer buffer while it answers NeedMore. It
 * applies the size caps first, then checks the request line, then walks the headers once, and the
 * first broken rule decides the status.
 */
#include "requests/HttpHeadCheck.h"

#include <algorithm>
#include <cctype>

namespace {

HeadVerdict Refuse(int status) {
    HeadVerdict verdict;
    verdict.kind = HeadVerdict::Kind::Refuse;
    verdict.status = status;
    return verdict;
}

bool Token(char c) {
    // The cast matters: a negative char passed to isalnum() is undefined behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// METHOD SP origin-form SP HTTP/1.x: no absolute URLs, no '*', nothing but visible ASCII.
bool RequestLine(std::string_view line) {
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    // Equal positions mean a single space. A method has 1 to 10 letters. A third space would land
    // in the target and is refused there.
    if (first == std::string_view::npos || first == last || first == 0 || first > 10)
        return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (!std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return false;
    if (target.empty() || target[0] != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return false;
    return version == "HTTP/1.1" || version == "HTTP/1.0";
}

} // namespace

HeadVerdict HttpHeadCheck::Check(std::string_view bytes) {
    const std::size_t lineEnd = bytes.find("\r\n");
    // Without a line end, find() gives npos and the minimum is the size received, so an endless
    // first line is refused before it is complete.
    if (std::min(lineEnd, bytes.size()) > kMaxRequestLine)
        return Refuse(414);
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > kMaxHead) {
        // Either the head ended beyond the cap or the cap is reached with no end in sight.
        // Otherwise the default verdict asks for more bytes.
        if (end != std::string_view::npos || bytes.size() >= kMaxHead)
            return Refuse(431);
        return {};
    }
    if (!RequestLine(bytes.substr(0, lineEnd)))
        return Refuse(400);

    HeadVerdict verdict;
    verdict.kind = HeadVerdict::Kind::Ok;
    verdict.headBytes = end + 4;
    bool haveLength = false;
    std::size_t count = 0;
    std::size_t start = lineEnd + 2;
    // The bound takes in the last header's own line end. In "GET / HTTP/1.1", "Host: a" and a
    // blank line, lineEnd is 14 and end is 23: the one header runs from 16 to 23, start becomes 25
    // and the loop stops. With no headers start already equals end + 2.
    while (start < end + 2) {
        const std::size_t stop = bytes.find("\r\n", start);
        const std::string_view line = bytes.substr(start, stop - start);
        start = stop + 2;
        if (++count > kMaxHeaders)
            return Refuse(431);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return Refuse(400);
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        // A space is no token character, so "Host : a" and continuation lines that begin with a
        // blank are refused.
        if (!std::all_of(name.begin(), name.end(), Token))
            return Refuse(400);
        // No control characters (a lone CR or LF would split the header elsewhere).
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && u != '\t') || u == 0x7f;
            }))
            return Refuse(400);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (SameName(name, "Transfer-Encoding"))
            return Refuse(501);
        if (SameName(name, "Upgrade"))
            return Refuse(400);
        if (SameName(name, "Content-Length")) {
            // A second length is refused even if it repeats the first. Eighteen digits stay below
            // 2^63, so the sum below cannot overflow a 64-bit size.
            if (haveLength || value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return Refuse(value.size() > 18 ? 413 : 400);
            haveLength = true;
            std::size_t length = 0;
            for (const char c : value)
                length = length * 10 + std::size_t(c - '0');
            if (length > kMaxBody)
                return Refuse(413);
            verdict.contentLength = length;
        }
    }
    return verdict;
}
