#pragma once
// A zip archive that holds one song: an MP3+G pair, or one audio file with or without
// its lyrics. The song is played from the archive in place: its member is read into an
// anonymous file in memory, which every source opens as it opens a song on disk.
// Nothing is written beside the archive or into a temporary folder.
//
// Member names are the archive's words, not paths: they only choose members and are
// never joined to a folder. An archive with a name that would leave it ("../x", "/x",
// "C:\x") is refused as a whole. Sizes are checked before memory is spent: a member
// larger than its cap is refused from the size the directory gives, and a member that
// inflates past the size it claims (a zip bomb) is refused as it is read.
#include "media/OpenAudioSource.h"
#include "media/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ZipSongContents {
    std::vector<std::string> members; // every member's name, as the archive spells it
    std::string song;                 // the song's member
    std::string graphics;             // its .cdg member, "" when none
    std::string lyrics;               // its .lrc member, "" when none
    std::uint64_t songBytes = 0;      // the song member's size
};

class ZipSong {
public:
    // The most a song member may hold once inflated (a 45-minute 48 kHz WAV).
    static constexpr std::uint64_t kMaxSongBytes = std::uint64_t(512) << 20;
    // The most a graphics or lyrics member may hold (CD+G of hours, ample lyrics).
    static constexpr std::uint64_t kMaxCompanionBytes = std::uint64_t(64) << 20;
    // More members than this is no song's archive.
    static constexpr std::uint64_t kMaxMembers = 10000;

    // For a scan: what the archive at path holds, read from its directory alone
    // (nothing is inflated). The result is Open's; for an archive that holds no song
    // the members are still given, so that a zip of pictures can be told from a
    // damaged one.
    static Result List(const std::string& path, ZipSongContents& contents);

    // True for a name ending in ".zip", in any case.
    static bool IsZipName(const std::string& path);

    ZipSong();
    ~ZipSong();
    ZipSong(const ZipSong&) = delete;
    ZipSong& operator=(const ZipSong&) = delete;

    // Opens the archive at path (a regular file) and finds its song. Fails with
    // ErrorKind::BadArchive and the reason for a damaged archive, a hostile one, one
    // with no song or with several; CannotOpen/NotRegularFile when it cannot be read.
    Result Open(const std::string& path);
    // The same over an archive in memory (data stays the caller's while open).
    Result OpenMemory(const void* data, std::size_t size);
    void Close();

    // What the open archive holds; valid after a successful Open.
    const ZipSongContents& Contents() const { return m_contents; }

    // Reads the song member into an anonymous in-memory file, sealed against
    // writes and positioned at its start; fd is the caller's to close.
    Result ReadSongToMemoryFile(int& fd);
    // Reads a member (one of Contents()'s) into bytes, at most cap bytes.
    Result ReadMember(const std::string& name, std::uint64_t cap, std::vector<std::uint8_t>& bytes);
    // Reads the member's first count bytes (all of it when shorter), for the tags of a
    // large member without inflating it all; size is the member's whole size.
    Result ReadMemberStart(const std::string& name, std::size_t count,
                           std::vector<std::uint8_t>& bytes, std::uint64_t& size);

private:
    struct Archive;
    Result Inspect();
    Result Fail(std::string reason) const;
    template <class Sink> Result ReadInto(const std::string& name, std::uint64_t cap, Sink&& sink);

    Archive* m_archive = nullptr;
    std::string m_path; // the archive's name, for the results
    ZipSongContents m_contents;
};

// Opens the song of the archive at path as OpenAudioSource opens a file of its kind;
// failures name the archive.
Result OpenZippedSource(const std::string& path, SourceUse use,
                        std::unique_ptr<AudioSource>& source,
                        const std::function<bool()>& cancelled = {});
