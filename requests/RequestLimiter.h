#pragma once
// Per-address budgets of the request page: requests sent (a sliding minute) and calls of
// any kind (a bucket that refills), so that one phone, or one machine posing as many,
// can neither flood the host's list nor keep the server busy. The table of addresses is
// bounded: when it is full of addresses seen within the minute, new ones wait.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

class QHostAddress;

class RequestLimiter {
public:
    static constexpr int kRequestsPerMinute = 10;
    static constexpr int kCallBurst = 120;    // calls at once
    static constexpr int kCallsPerSecond = 8; // refill of the call bucket
    static constexpr std::size_t kMaxAddresses = 4096;
    static constexpr std::int64_t kMinuteMs = 60'000;

    // True when the address may make another call (and counts it).
    bool AllowCall(const std::string& address, std::int64_t nowMs);
    // True when the address may send another request (and counts it).
    bool AllowRequest(const std::string& address, std::int64_t nowMs);

    // The key an address is counted under: IPv4 as it is (also when mapped into IPv6),
    // IPv6 by its /64, which one machine can fill with addresses of its own.
    static std::string AddressKey(const QHostAddress& address);

private:
    struct Budget {
        double tokens = kCallBurst;
        std::int64_t refilledMs = 0;
        std::deque<std::int64_t> sent; // times of the requests within the minute
        std::int64_t lastMs = 0;
    };
    Budget* Find(const std::string& address, std::int64_t nowMs);
    void Prune(std::int64_t nowMs);

    std::unordered_map<std::string, Budget> m_budgets;
};
