#pragma once
// The host's list of requests from phones, waiting to be accepted into the rotation or
// rejected. The server adds on its thread, the host window reads and takes on its own:
// every method may be called from any thread.
#include "requests/RequestDesk.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct PendingRequest {
    std::string id; // for the host (AcceptRequest, RejectRequest); never shown on the page
    std::string name;
    std::int64_t songId = 0;
    std::string title;
    int key = 0;
    std::string address; // the phone's
};

class RequestInbox {
public:
    static constexpr int kMaxPending = 100;

    // Full at kMaxPending; Duplicate when that singer (case ignored) already waits for
    // that song.
    RequestOutcome Add(const SongRequest& request, const std::string& title);
    // In the order they came.
    std::vector<PendingRequest> Pending() const;
    int Count() const;
    // Takes the request off the list (to accept or reject it); empty when there is no
    // such id (taken already).
    std::optional<PendingRequest> Take(const std::string& id);
    // Called after every change, on the thread that made it, with no lock held: the
    // host hands it to its own thread.
    void SetChanged(std::function<void()> changed);

private:
    void Changed();

    mutable std::mutex m_mutex;
    std::vector<PendingRequest> m_pending;
    std::uint64_t m_next = 1;
    std::function<void()> m_changed;
};
