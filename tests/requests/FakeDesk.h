/*
 * Keeps the whole desk in memory: Search and AddRequest read the same song list, and accepted
 * requests land in a vector whose size feeds PendingCount and Rotation. The overrides take the
 * mutex and return copies. The data fields are public and unguarded, so a test touches them
 * directly only while no call is running, and otherwise reads the requests through Requests().
 */
#pragma once
// A desk for the request tests: a few songs, the requests it was given, and a rotation
// the test sets. Guarded, since the server calls it on its own thread.
#include "requests/RequestDesk.h"

#include <algorithm>
#include <cctype>
#include <mutex>

class FakeDesk : public RequestDesk {
public:
    FakeDesk() {
        songs = {{11, "Queen", "Bohemian Rhapsody", 354'000},
                 {12, "ABBA", "Dancing Queen", 231'000},
                 {13, "<b>Bold</b> Artist", "<script>alert(1)</script>", 60'000}};
    }

    std::vector<RequestSong> Search(const std::string& words, int limit) override {
        std::lock_guard lock(m_mutex);
        ++searches;
        std::vector<RequestSong> found;
        for (const RequestSong& song : songs) {
            // Artist and title are matched as one text, so "queen" finds song 11 by its artist and
            // song 12 by its title.
            if (Contains(song.artist + " " + song.title, words) && int(found.size()) < limit)
                found.push_back(song);
        }
        return found;
    }

    RequestOutcome AddRequest(const SongRequest& request) override {
        std::lock_guard lock(m_mutex);
        if (std::none_of(songs.begin(), songs.end(),
                         [&](const RequestSong& s) { return s.id == request.songId; }))
            return {RequestRefusal::UnknownSong};
        requests.push_back(request);
        return {};
    }

    int PendingCount() override {
        std::lock_guard lock(m_mutex);
        // extraPending lets a test fill the list without real requests; Rotation leaves it out.
        return int(requests.size()) + extraPending;
    }

    RequestRotation Rotation() override {
        std::lock_guard lock(m_mutex);
        RequestRotation snapshot = rotation;
        snapshot.pending = int(requests.size());
        return snapshot;
    }

    std::vector<SongRequest> Requests() {
        std::lock_guard lock(m_mutex);
        return requests;
    }

    std::vector<RequestSong> songs;
    std::vector<SongRequest> requests;
    RequestRotation rotation;
    int extraPending = 0;
    int searches = 0;

private:
    static bool Contains(std::string text, std::string words) {
        auto lower = [](std::string& s) {
            // The cast is needed because std::tolower is undefined for negative values, which
            // UTF-8 bytes can be as plain char.
            for (char& c : s)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        };
        lower(text);
        lower(words);
        // Empty words match every song, because find then returns 0.
        return text.find(words) != std::string::npos;
    }

    std::mutex m_mutex;
};
