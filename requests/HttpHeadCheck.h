#pragma once
// The first look at a request's bytes as they arrive, before the HTTP server parses
// them: the request line and headers must end within a hard cap, be well formed, carry
// no transfer coding and no upgrade, and declare a body within the cap. Anything else is
// refused with its status before the rest is read, so that no caller can make the
// server hold more than one small request per connection.
#include <cstddef>
#include <string_view>

struct HeadVerdict {
    enum class Kind { NeedMore, Ok, Refuse };
    Kind kind = Kind::NeedMore;
    int status = 0;                // for Refuse
    std::size_t headBytes = 0;     // for Ok: the request line and headers with the blank line
    std::size_t contentLength = 0; // for Ok
};

class HttpHeadCheck {
public:
    static constexpr std::size_t kMaxRequestLine = 2048;
    static constexpr std::size_t kMaxHead = 8192;
    static constexpr std::size_t kMaxHeaders = 50;
    static constexpr std::size_t kMaxBody = 16 * 1024;

    // bytes: what has arrived of the request so far, from its first byte.
    static HeadVerdict Check(std::string_view bytes);
};
