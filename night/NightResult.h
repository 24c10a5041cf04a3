#pragma once
// What a command of the night reports: success, or an error kind with the reason.
// The host window and the bus put it into words.
#include <string>
#include <utility>

enum class NightErrorKind {
    None,
    NoSuchSinger,
    NoSuchEntry,
    BadName,    // empty, or another singer of tonight has it
    NoSuchSong, // not a file, or not a library id
    BadSetting, // a countdown or a tempo out of range, a folder that is not one
    CannotPlay, // the player could not open the song (reason: its message)
    Database,   // the library's database refused (reason: SQLite's message)
};

struct NightResult {
    NightErrorKind kind = NightErrorKind::None;
    std::string reason;

    static NightResult Ok() { return {}; }
    static NightResult Fail(NightErrorKind kind, std::string reason = {}) {
        return NightResult{kind, std::move(reason)};
    }
    bool ok() const { return kind == NightErrorKind::None; }
    explicit operator bool() const { return ok(); }
};
