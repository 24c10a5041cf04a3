#pragma once
// What the request page needs from the karaoke night and the song library. The night
// implements it; the server calls it on its own thread, so every method must be safe to
// call there (the night hands the work to its own thread or guards its state). Nothing
// here reaches the page unchecked: the server validates every field before a call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One song as the page may see it: never its path.
struct RequestSong {
    std::int64_t id = 0; // the library's id; the page only ever sees an opaque token
    std::string artist;
    std::string title;
    std::int64_t durationMs = 0;
};

// A request as it reaches the host, already validated.
struct SongRequest {
    std::string name;    // 1 to 40 printable characters, trimmed
    std::int64_t songId; // a song the library had when the page searched
    int key = 0;         // semitones, -6 to +6
    std::string address; // the phone's address, for the host to see
};

enum class RequestRefusal {
    None,
    UnknownSong, // no such song (any more)
    Full,        // the pending list is full
    Closed,      // the host takes no requests now
    Duplicate,   // the same singer already asked for that song
};

struct RequestOutcome {
    RequestRefusal refusal = RequestRefusal::None;
    bool Accepted() const { return refusal == RequestRefusal::None; }
};

struct RequestRotationSlot {
    std::string name;
    std::string title; // the song, when the night knows it
};

struct RequestRotationSinger {
    std::string name;
    int place = 0;                // 1: next to sing
    std::int64_t waitSeconds = 0; // the night's estimate until this singer's turn
};

struct RequestRotation {
    std::optional<RequestRotationSlot> now;
    std::optional<RequestRotationSlot> next;
    std::vector<RequestRotationSinger> singers; // in rotation order, the one singing not included
    int pending = 0;                            // requests waiting for the host
};

class RequestDesk {
public:
    virtual ~RequestDesk() = default;
    // The library's as-you-type search (the Library window's), at most limit songs.
    virtual std::vector<RequestSong> Search(const std::string& words, int limit) = 0;
    // Puts the request on the host's pending list, or says why not.
    virtual RequestOutcome AddRequest(const SongRequest& request) = 0;
    virtual int PendingCount() = 0;
    virtual RequestRotation Rotation() = 0;
};
