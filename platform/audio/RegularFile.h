#pragma once
// Opening an input that must be a regular file. A name may point at a directory, a
// device that never ends (/dev/zero) or a FIFO that would block the open until a
// writer comes: those are refused before anything is read.
#include <string>

struct RegularFileOpen {
    int fd = -1;           // the descriptor, blocking, close-on-exec; -1 on refusal
    int error = 0;         // errno when the open itself failed
    const char* what = ""; // when the name is no regular file: what it is instead
    bool ok() const { return fd >= 0; }
    bool NotRegular() const { return fd < 0 && error == 0; }
};

// Opens path for reading. Never blocks, whatever the name points at.
RegularFileOpen OpenRegularFile(const std::string& path);

// The reason given for a refused name: "is a character device, not a regular file".
std::string NotRegularText(const char* what);
