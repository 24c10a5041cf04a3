/*
 * Keeps the pending requests in arrival order behind one mutex, which also guards the id counter
 * and the callback. Add and Take change the list under the lock, release it, then call Changed.
 * Failed calls return early and notify nobody.
 */
#include "requests/RequestInbox.h"

#include <QString>

#include <algorithm>

RequestOutcome RequestInbox::Add(const SongRequest& request, const std::string& title) {
    {
        // The inner block ends the lock before Changed, which locks the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        if (int(m_pending.size()) >= kMaxPending)
            return {RequestRefusal::Full};
        const QString name = QString::fromStdString(request.name);
        const bool again = std::any_of(m_pending.begin(), m_pending.end(), [&](const auto& p) {
            return p.songId == request.songId &&
                   QString::fromStdString(p.name).compare(name, Qt::CaseInsensitive) == 0;
        });
        if (again)
            return {RequestRefusal::Duplicate};
        // Ids count up from "1" and are not reused after a Take, so an old id cannot pick up a
        // later request.
        m_pending.push_back({std::to_string(m_next++), request.name, request.songId, title,
                             request.key, request.address});
    }
    Changed();
    return {};
}

std::vector<PendingRequest> RequestInbox::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

int RequestInbox::Count() const {
    std::lock_guard lock(m_mutex);
    return int(m_pending.size());
}

std::optional<PendingRequest> RequestInbox::Take(const std::string& id) {
    std::optional<PendingRequest> taken;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                     [&](const PendingRequest& p) { return p.id == id; });
        if (it == m_pending.end())
            return std::nullopt;
        taken = std::move(*it);
        m_pending.erase(it);
    }
    Changed();
    return taken;
}

void RequestInbox::SetChanged(std::function<void()> changed) {
    std::lock_guard lock(m_mutex);
    m_changed = std::move(changed);
}

// The callback is copied under the lock and run outside it, so it may call Pending or Count
// itself.
void RequestInbox::Changed() {
    std::function<void()> changed;
    {
        std::lock_guard lock(m_mutex);
        changed = m_changed;
    }
    if (changed)
        changed();
}
