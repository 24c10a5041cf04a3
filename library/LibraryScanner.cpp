/*
 * Brings the database in line with the song files on disk. Scan resolves the folders to canonical
 * paths and hands them to ScanFolder, which walks the tree, compares each file's size and time
 * with the stored rows and has ReadCandidate read the ones that are new or changed. ReadCandidate
 * writes nothing: it gives back songs or a reason, and ScanFolder stores either. The writes run
 * inside a transaction that Wrote commits and reopens in batches, so Wrote may only be called
 * between ScanFolder's Begin and its final Commit.
 */
#include "library/LibraryScanner.h"

#include "library/NamePattern.h"
#include "library/SongTagReader.h"
#include "media/OpenAudioSource.h"
#include "media/ZipSong.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Changes are committed in batches this small, so that a kill loses little and the
// window's reads are never held up for long.
constexpr int kWritesPerTransaction = 64;

std::string LowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char holds for bytes of accented
    // letters; hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Also used on whole paths, where "/k/a.cdg" and "/k/a.mp3" both give "/k/a", the key that pairs
// them. Such a path must have an extension, or a dot in a folder name would be cut at: "/k.1/a"
// gives "/k".
std::string Stem(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash test keeps "/music2/a" from counting as under "/music". A folder is not under itself.
bool IsUnder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

// What the walk notes of a file, enough to tell without opening it whether it has changed. For a
// zip, graphics and lrc stay false here, since its companions are inside it.
struct LibraryScanner::Candidate {
    std::string path;
    std::string ext;
    bool zip = false;
    bool graphics = false;
    bool lrc = false;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// The comparison is exact, so ext must come as LowerExtension gives it: lower case, without the
// dot.
bool LibraryScanner::IsAudioExtension(const std::string& ext) {
    if (ext == "mp3" || ext == "wav")
        return true;
    for (const char* known : kDecodedExtensions)
        if (ext == known)
            return true;
    return false;
}

// Counts one write; the 64th commits and at once begins the next transaction, so on success the
// caller is still inside one. After a failure the caller must stop and roll back.
LibraryResult LibraryScanner::Wrote() {
    if (++m_pendingWrites < kWritesPerTransaction)
        return LibraryResult::Ok();
    m_pendingWrites = 0;
    LibraryResult r = m_db.Commit();
    return r ? m_db.Begin() : r;
}

LibraryResult LibraryScanner::Scan(const std::vector<std::string>& folders, ScanReport& report,
                                   const Progress& progress, const Cancelled& cancelled) {
    report = {};
    // A pattern that does not parse was refused when it was set; none is used then.
    if (!m_pattern.Parse(m_db.Setting(kPatternSetting)))
        m_pattern = NamePattern();
    std::vector<std::string> roots;
    for (const std::string& f : folders.empty() ? m_db.Folders() : folders) {
        std::error_code ec;
        const fs::path canonical = fs::canonical(f, ec);
        if (ec || !fs::is_directory(canonical, ec)) {
            // No root is made for it, so a disk that is not mounted does not by itself cost the
            // library its songs.
            report.missingFolders.push_back(f);
            continue;
        }
        roots.push_back(canonical.string());
    }
    // A folder inside another is scanned with it.
    std::sort(roots.begin(), roots.end());
    std::vector<std::string> outer;
    for (const std::string& r : roots)
        if (outer.empty() || (r != outer.back() && !IsUnder(r, outer.back())))
            outer.push_back(r);
    for (const std::string& root : outer) {
        LibraryResult r = ScanFolder(root, report, progress, cancelled);
        if (!r)
            return r;
        // ScanFolder reports a cancel as success with this flag set, because what it stored before
        // the cancel is kept. Only here does it become an error, and the remaining roots are left
        // alone.
        if (report.cancelled)
            return LibraryResult::Fail(LibraryErrorKind::Cancelled);
    }
    return LibraryResult::Ok();
}

// Returns Ok for an unreadable file too, so that one bad file does not end the scan. The outcome
// is in the other two: a song, or no song and a reason, or neither for a zip of other things.
// reason is not cleared here and must come in empty.
LibraryResult LibraryScanner::ReadCandidate(const Candidate& file, std::vector<LibrarySong>& songs,
                                            std::string& reason) const {
    songs.clear();
    LibrarySong song;
    song.path = file.path;
    song.name = Stem(BaseName(file.path));
    song.size = file.size;
    song.mtimeNs = file.mtimeNs;
    SongTags tags;
    if (!file.zip) {
        if (!SongTagReader::ReadFile(file.path, file.ext, tags, reason))
            return LibraryResult::Ok();
        song.graphics = file.graphics;
        song.lrc = file.lrc;
    } else {
        // The player's own reader: what it would refuse (a hostile name, several
        // songs, a damaged directory) is skipped, so every entry is one it plays.
        ZipSong zip;
        const Result opened = zip.Open(file.path);
        if (!opened) {
            // A zip of something else (pictures, text): no song, no complaint.
            if (zip.Contents().song.empty() && !zip.Contents().members.empty())
                return LibraryResult::Ok();
            // The reason must not be empty: ScanFolder would take that for a file without
            // complaint and not remember it as skipped.
            reason = opened.reason.empty() ? "cannot be read" : opened.reason;
            return LibraryResult::Ok();
        }
        const ZipSongContents& contents = zip.Contents();
        song.member = contents.song;
        song.graphics = !contents.graphics.empty();
        song.lrc = !contents.lyrics.empty();
        // A zipped MP3 is read from its start only: inflating every song whole made
        // zips the most of a first scan's time. Should the start not do (a large cover
        // picture first), the whole member is read.
        const std::string ext = LowerExtension(BaseName(song.member));
        std::vector<std::uint8_t> bytes;
        std::uint64_t memberSize = 0;
        bool read = false;
        // A member that fits whole into the start goes to the full read below. For a longer one
        // the reader also gets the full size, as bytes holds just a part.
        if (ext == "mp3" && zip.ReadMemberStart(song.member, kMp3StartBytes, bytes, memberSize) &&
            bytes.size() < memberSize) {
            // Kept apart from reason: the full read may still succeed, and a reason left over from
            // this attempt would have the song recorded as skipped.
            std::string ignored;
            read =
                SongTagReader::ReadMp3Start(std::vector<char>(bytes.begin(), bytes.end()),
                                            static_cast<std::int64_t>(memberSize), tags, ignored);
        }
        if (!read) {
            if (const Result r = zip.ReadMember(song.member, kMaxMemberBytes, bytes); !r) {
                reason = r.reason;
                return LibraryResult::Ok();
            }
            if (!SongTagReader::ReadBytes(std::vector<char>(bytes.begin(), bytes.end()), ext, tags,
                                          reason)) {
                reason = song.member + " in the zip: " + reason;
                return LibraryResult::Ok();
            }
        }
    }
    // Tags win field by field and the name fills the gaps; the disc comes from the name alone. For
    // a zip this is the zip's own name, not the member's.
    const NameFields fromName =
        NamePattern::FromName(song.name, m_pattern.IsEmpty() ? nullptr : &m_pattern);
    song.artist = tags.artist.empty() ? fromName.artist : tags.artist;
    song.title = tags.title.empty() ? fromName.title : tags.title;
    song.album = tags.album;
    song.disc = fromName.disc;
    song.durationMs = tags.durationMs;
    song.tagLyrics = tags.lyrics;
    songs.push_back(std::move(song));
    return LibraryResult::Ok();
}

LibraryResult LibraryScanner::ScanFolder(const std::string& folder, ScanReport& report,
                                         const Progress& progress, const Cancelled& cancelled) {
    ScanProgress state;
    state.folder = folder;
    // The walk: every candidate with its size and time, and the graphics and words
    // files by folder and name (the extension in any case, the name exactly).
    std::vector<Candidate> files;
    std::unordered_set<std::string> cdgs, lrcs;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden files and folders (.Trash, "._Song.mp3" of other systems) are no songs.
        if (name.empty() || name[0] == '.') {
            // Skipping the entry is not enough: without this the next increment would still
            // descend into the hidden folder.
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = LowerExtension(name);
        const bool zip = ext == "zip";
        if (ext == "cdg" || ext == "lrc") {
            (ext == "cdg" ? cdgs : lrcs).insert(Stem(it->path().string()));
            continue;
        }
        if (!zip && !IsAudioExtension(ext))
            continue;
        struct stat st;
        // A folder called "live.mp3" is no candidate, but the walk still goes into it.
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Candidate c;
        c.path = it->path().string();
        c.ext = ext;
        c.zip = zip;
        c.size = st.st_size;
        // Widened to 64 bits before the multiplication. 2 s and 5 ns give 2000000005, so a rewrite
        // within the same second can still show.
        c.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        files.push_back(std::move(c));
        // Asked at every 256th candidate. No transaction is open yet, so returning leaves nothing
        // to close.
        if (cancelled && (files.size() & 255) == 0 && cancelled()) {
            report.cancelled = true;
            return LibraryResult::Ok();
        }
    }
    std::sort(files.begin(), files.end(),
              [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    // Done after the walk because directory order is unspecified and a .cdg may turn up after its
    // song. "/k/a.CDG" goes with "/k/a.mp3"; "/k/A.cdg" does not.
    for (Candidate& c : files) {
        if (!c.zip) {
            const std::string stem = Stem(c.path);
            c.graphics = cdgs.count(stem) > 0;
            c.lrc = lrcs.count(stem) > 0;
        }
    }
    state.filesTotal = static_cast<std::int64_t>(files.size());

    // A list for each path, since a row is identified by path and member together.
    std::unordered_map<std::string, std::vector<LibrarySong>> stored;
    for (LibrarySong& s : m_db.SongsUnder(folder))
        stored[s.path].push_back(std::move(s));
    std::unordered_map<std::string, SkippedFile> skippedBefore;
    for (SkippedFile& s : m_db.SkippedUnder(folder))
        skippedBefore[s.path] = std::move(s);
    std::unordered_set<std::string> seen;

    if (LibraryResult r = m_db.Begin(); !r)
        return r;
    // The final Commit does not reset the count, so a remainder from the folder before would cut
    // the first batch short.
    m_pendingWrites = 0;
    // Undoes the current batch only; those Wrote has committed stay.
    auto fail = [this](LibraryResult r) {
        m_db.Rollback();
        return r;
    };
    for (const Candidate& file : files) {
        if (cancelled && cancelled()) {
            report.cancelled = true;
            // Leaves the loop instead of returning, so that the Commit at the end still keeps the
            // batch in progress.
            break;
        }
        // Marked whatever becomes of the file, so the clean-up at the end only touches paths the
        // walk did not find.
        seen.insert(file.path);
        auto known = stored.find(file.path);
        // Size and time are those of the file on disk, for a zip the zip itself, so the first row
        // speaks for all rows of the path.
        const bool sameFile = known != stored.end() && !known->second.empty() &&
                              known->second.front().size == file.size &&
                              known->second.front().mtimeNs == file.mtimeNs;
        auto before = skippedBefore.find(file.path);
        if (sameFile) {
            // Unchanged: not read. Only the files beside it may have come or gone.
            for (const LibrarySong& s : known->second) {
                // Zips are left out: their flags were read from inside, and comparing them with
                // the candidate's, which are false, would wipe them.
                if (!file.zip && (s.graphics != file.graphics || s.lrc != file.lrc)) {
                    if (LibraryResult r = m_db.SetCompanions(s.id, file.graphics, file.lrc); !r)
                        return fail(r);
                    if (LibraryResult r = Wrote(); !r)
                        return fail(r);
                }
                ++report.unchanged;
                ++report.songs;
            }
        } else if (before != skippedBefore.end() && before->second.size == file.size &&
                   before->second.mtimeNs == file.mtimeNs) {
            report.skipped.push_back(before->second); // still the same bad file
        } else {
            std::vector<LibrarySong> songs;
            std::string reason;
            if (LibraryResult r = ReadCandidate(file, songs, reason); !r)
                return fail(r);
            if (!reason.empty()) {
                const SkippedFile bad{file.path, reason, file.size, file.mtimeNs};
                report.skipped.push_back(bad);
                if (LibraryResult r = m_db.SetSkipped(bad); !r)
                    return fail(r);
            } else if (before != skippedBefore.end()) {
                if (LibraryResult r = m_db.ClearSkipped(file.path); !r)
                    return fail(r);
            }
            // Entries of this file that it no longer holds (a zip's song renamed, a
            // file now damaged) go.
            if (known != stored.end())
                for (const LibrarySong& old : known->second) {
                    // A kept row is left for UpsertSong, which preserves its id. If a zip's
                    // "a.mp3" has become "b.mp3", the old row goes and a new one comes: one
                    // removed, one added, none updated. A damaged file has no songs, so all its
                    // rows go.
                    const bool kept = std::any_of(songs.begin(), songs.end(),
                                                  [&](auto& s) { return s.member == old.member; });
                    if (!kept) {
                        if (LibraryResult r = m_db.RemoveSong(old.id); !r)
                            return fail(r);
                        ++report.removed;
                    }
                }
            for (LibrarySong& song : songs) {
                const bool isNew = known == stored.end() ||
                                   std::none_of(known->second.begin(), known->second.end(),
                                                [&](auto& s) { return s.member == song.member; });
                if (LibraryResult r = m_db.UpsertSong(song); !r)
                    return fail(r);
                ++(isNew ? report.added : report.updated);
                ++report.songs;
            }
            // Counted once for the whole file, after its last change, so that a commit cannot fall
            // between removing an old row and adding its replacement.
            if (LibraryResult r = Wrote(); !r)
                return fail(r);
        }
        ++state.filesDone;
        // This figure runs on over all folders of the scan, while filesDone and filesTotal start
        // anew with each folder.
        state.songs = report.songs;
        if (progress)
            progress(state);
    }
    // What is no longer there goes; a cancelled scan has not seen everything and
    // removes nothing.
    if (!report.cancelled) {
        for (const auto& [path, songs] : stored) {
            if (seen.count(path))
                continue;
            for (const LibrarySong& s : songs) {
                if (LibraryResult r = m_db.RemoveSong(s.id); !r)
                    return fail(r);
                ++report.removed;
                if (LibraryResult r = Wrote(); !r)
                    return fail(r);
            }
        }
        // These are not counted by Wrote and go in with the Commit below.
        for (const auto& [path, file] : skippedBefore)
            if (!seen.count(path))
                if (LibraryResult r = m_db.ClearSkipped(path); !r)
                    return fail(r);
    }
    // Closes whichever transaction is open, the first or one begun by Wrote. A COMMIT that SQLite
    // refuses as busy leaves it open, hence the rollback.
    if (LibraryResult r = m_db.Commit(); !r)
        return fail(r);
    return LibraryResult::Ok();
}
