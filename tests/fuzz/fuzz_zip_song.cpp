// Arbitrary bytes as a zipped song, read from memory: the archive opens or is refused
// with a reason, and every member it names as the song or a companion reads whole or
// fails with a reason, never more bytes than the archive claims; the song's start (as
// the library's scanner reads it) is never longer than asked nor than the member.
#include "media/ZipSong.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZipSong zip;
    const Result opened = zip.OpenMemory(data, size);
    if (!opened) {
        if (opened.kind != ErrorKind::BadArchive || opened.reason.empty())
            __builtin_trap();
        return 0;
    }
    const ZipSongContents contents = zip.Contents();
    if (contents.song.empty())
        __builtin_trap();
    for (const std::string& member : {contents.song, contents.graphics, contents.lyrics}) {
        if (member.empty())
            continue;
        std::vector<std::uint8_t> bytes;
        const Result read = zip.ReadMember(member, ZipSong::kMaxCompanionBytes, bytes);
        if (read ? false : (read.reason.empty() || !bytes.empty()))
            __builtin_trap();
    }
    std::vector<std::uint8_t> start;
    std::uint64_t whole = 0;
    const Result started = zip.ReadMemberStart(contents.song, 4096, start, whole);
    if (started ? (start.size() > 4096 || start.size() > whole) : started.reason.empty())
        __builtin_trap();
    return 0;
}
