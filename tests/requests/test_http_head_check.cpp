// The first look at a request's head, before the HTTP server reads it: hard caps on the
// request line, the headers and the declared body, and no framing the server could be
// made to read differently from us.
#include "requests/HttpHeadCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = HeadVerdict::Kind;

// Each case feeds raw bytes to the check and compares the verdict; NeedMore stands for a head that
// is acceptable so far but unfinished.
TEST(HttpHeadCheck, RefusesHostileHeads) {
    // Lacks the closing blank line, so that a case can append headers of its own before ending the
    // head.
    const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        Kind kind;
        int status;
    };
    // The body limit is tried at its edge: 16384 declared bytes pass, 16385 give 413. 2^64 does
    // not fit 64 bits, and a parser that wrapped would read it as 0. Overlong input is refused
    // before its line or head has ended, since NeedMore would let a sender go on filling the
    // buffer. The NUL case passes its length, 10, because a std::string built from the bare
    // literal would stop at the NUL.
    const Case cases[] = {
        {"a plain GET", get + "\r\n", Kind::Ok, 0},
        {"a POST with a body", "POST /api/requests HTTP/1.1\r\nContent-Length: 16384\r\n\r\n",
         Kind::Ok, 0},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", Kind::Ok, 0},
        {"half a head", "GET / HTTP/1.1\r\nHost:", Kind::NeedMore, 0},
        {"nothing yet", "", Kind::NeedMore, 0},
        {"a long request line", "GET /" + std::string(3000, 'a'), Kind::Refuse, 414},
        {"a long line, complete", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n\r\n",
         Kind::Refuse, 414},
        {"a head that never ends", get + "X: " + std::string(9000, 'a'), Kind::Refuse, 431},
        {"a huge complete head", get + "X: " + std::string(9000, 'a') + "\r\n\r\n", Kind::Refuse,
         431},
        {"too many headers",
         [&] {
             // Sixty short headers make a head of only 497 bytes, far below the 9000-byte cases,
             // so the refusal comes from their count and not their size.
             std::string s = get;
             for (int i = 0; i < 60; ++i)
                 s += "X" + std::to_string(i) + ": 1\r\n";
             return s + "\r\n";
         }(),
         Kind::Refuse, 431},
        {"a body over 16 KB", "POST /api/requests HTTP/1.1\r\nContent-Length: 16385\r\n\r\n",
         Kind::Refuse, 413},
        {"a body of 2^64", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
         Kind::Refuse, 413},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         Kind::Refuse, 400},
        {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Kind::Refuse, 400},
        {"a length with a sign", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", Kind::Refuse,
         400},
        {"a length list", "POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", Kind::Refuse, 400},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Kind::Refuse, 501},
        {"chunked in capitals", "POST / HTTP/1.1\r\nTRANSFER-ENCODING: chunked\r\n\r\n",
         Kind::Refuse, 501},
        {"an upgrade to a web socket", get + "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         Kind::Refuse, 400},
        {"an absolute URL", "GET http://a/ HTTP/1.1\r\n\r\n", Kind::Refuse, 400},
        {"an asterisk", "OPTIONS * HTTP/1.1\r\n\r\n", Kind::Refuse, 400},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", Kind::Refuse, 400},
        {"HTTP/0.9", "GET /\r\n\r\n", Kind::Refuse, 400},
        {"a lower-case method", "get / HTTP/1.1\r\n\r\n", Kind::Refuse, 400},
        {"a space in the path", "GET /a b HTTP/1.1\r\n\r\n", Kind::Refuse, 400},
        {"a control in the path", "GET /a\x01 HTTP/1.1\r\n\r\n", Kind::Refuse, 400},
        {"a byte over 127 in the path", "GET /\xc3\xa9 HTTP/1.1\r\n\r\n", Kind::Refuse, 400},
        {"a folded header", get + " folded\r\n\r\n", Kind::Refuse, 400},
        {"a header without colon", get + "Broken\r\n\r\n", Kind::Refuse, 400},
        {"a space before the colon", get + "Content-Length : 5\r\n\r\n", Kind::Refuse, 400},
        {"a lone LF in a value", get + "X: a\nContent-Length: 99999\r\n\r\n", Kind::Refuse, 400},
        {"a NUL in a value", get + std::string("X: a\0b\r\n\r\n", 10), Kind::Refuse, 400},
    };
    for (const Case& c : cases) {
        const HeadVerdict verdict = HttpHeadCheck::Check(c.bytes);
        EXPECT_EQ(verdict.kind, c.kind) << c.what;
        // The status is compared for refusals only; the 0 in the other cases is a filler.
        if (c.kind == Kind::Refuse) {
            EXPECT_EQ(verdict.status, c.status) << c.what;
        }
    }
    // Only the first body byte is present, yet the head is Ok: the check does not wait for the 42
    // declared bytes. Spaces around the number are dropped.
    const HeadVerdict post =
        HttpHeadCheck::Check("POST /api/requests HTTP/1.1\r\nContent-Length:  42 \r\n\r\n{");
    EXPECT_EQ(post.kind, Kind::Ok);
    EXPECT_EQ(post.contentLength, 42u);
    EXPECT_EQ(post.headBytes, 53u);
}

} // namespace
