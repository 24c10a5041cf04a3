/*
 * Decides per address key whether a call or a request may go ahead, from budgets held in one map.
 * Both checks go through Find, which creates a budget on first sight and returns null when the
 * table stays full after pruning, and the answer is then no. There is no lock here, so calls must
 * not overlap.
 */
#include "requests/RequestLimiter.h"

#include <QHostAddress>

#include <algorithm>

RequestLimiter::Budget* RequestLimiter::Find(const std::string& address, std::int64_t nowMs) {
    auto it = m_budgets.find(address);
    if (it == m_budgets.end()) {
        if (m_budgets.size() >= kMaxAddresses)
            Prune(nowMs);
        if (m_budgets.size() >= kMaxAddresses)
            return nullptr;
        Budget budget;
        budget.refilledMs = nowMs;
        it = m_budgets.emplace(address, std::move(budget)).first;
    }
    // Refused attempts count as activity too, so an address that keeps trying is not pruned.
    it->second.lastMs = nowMs;
    return &it->second;
}

void RequestLimiter::Prune(std::int64_t nowMs) {
    // An address idle for a minute has a full bucket and no request within the window:
    // forgetting it changes nothing.
    std::erase_if(m_budgets,
                  [nowMs](const auto& entry) { return nowMs - entry.second.lastMs >= kMinuteMs; });
}

bool RequestLimiter::AllowCall(const std::string& address, std::int64_t nowMs) {
    Budget* budget = Find(address, nowMs);
    if (!budget)
        return false;
    // An empty bucket gains 4 tokens in 500 ms and is full at 120 after 15 seconds.
    const std::int64_t elapsed = std::max<std::int64_t>(0, nowMs - budget->refilledMs);
    budget->tokens =
        std::min<double>(kCallBurst, budget->tokens + double(elapsed) * kCallsPerSecond / 1000.0);
    budget->refilledMs = nowMs;
    if (budget->tokens < 1.0)
        return false;
    budget->tokens -= 1.0;
    return true;
}

bool RequestLimiter::AllowRequest(const std::string& address, std::int64_t nowMs) {
    Budget* budget = Find(address, nowMs);
    if (!budget)
        return false;
    // With ten sent at time 0, another at 59,999 is refused and one at 60,000 passes. Refused ones
    // are not recorded.
    while (!budget->sent.empty() && nowMs - budget->sent.front() >= kMinuteMs)
        budget->sent.pop_front();
    if (budget->sent.size() >= std::size_t(kRequestsPerMinute))
        return false;
    budget->sent.push_back(nowMs);
    return true;
}

std::string RequestLimiter::AddressKey(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString().toStdString();
    Q_IPV6ADDR v6 = address.toIPv6Address();
    // Clears the lower 64 bits: 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64".
    for (int i = 8; i < 16; ++i)
        v6[i] = 0;
    return QHostAddress(v6).toString().toStdString() + "/64";
}
