#pragma once
// What an operation of the song library reports: success, or an error kind with the
// system's reason (SQLite's message, errno's text). The programs present it.
#include <string>
#include <utility>

enum class LibraryErrorKind {
    None,
    CannotOpen,  // the database file cannot be opened or created
    NewerSchema, // written by a newer program: left untouched
    Database,    // SQLite refused a statement (reason: its message)
    NotAFolder,  // a library folder that is not a directory
    BadPattern,  // a file-name pattern that cannot be used
    Cancelled,   // a scan stopped on request
};

struct LibraryResult {
    LibraryErrorKind kind = LibraryErrorKind::None;
    std::string reason;

    static LibraryResult Ok() { return {}; }
    static LibraryResult Fail(LibraryErrorKind kind, std::string reason = {}) {
        return LibraryResult{kind, std::move(reason)};
    }
    bool ok() const { return kind == LibraryErrorKind::None; }
    explicit operator bool() const { return ok(); }
};
