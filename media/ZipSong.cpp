/*
 * Opens a zip archive through libzip, picks the one song in it with its graphics and lyrics, and
 * hands members out as bytes or as a sealed file in memory. Both ways of opening end in Inspect,
 * which checks the names, sorts them by extension and keeps a song when there is exactly one.
 * Reading goes through ReadInto, which looks the name up in the list Inspect made and passes the
 * inflated data to a sink, chunk by chunk. A name's position in that list doubles as its index in
 * the archive.
 */
#include "media/ZipSong.h"

#include "media/OpenAudioSource.h"
#include "platform/audio/RegularFile.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Defined here so that the header needs nothing from zip.h. The object lives as long as the
// ZipSong; its handle is null while no archive is open.
struct ZipSong::Archive {
    zip_t* zip = nullptr;
};

namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

// zip_fdopen reports a bare code, so an error object is made to get its words. They are copied
// into the string before zip_error_fini, which may free them.
std::string LibzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// libzip's words after ours: "cannot be read: not a zip archive".
std::string Uncapitalised(std::string text) {
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
        text.front() = char(text.front() - 'A' + 'a');
    return text;
}

// The name as a message may show it: control characters would garble a terminal.
std::string Shown(const std::string& name) {
    std::string shown = name;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "\"" + shown + "\"";
}

// A name that, taken as a path, would reach outside the archive's own tree: an
// absolute name, a drive letter, or a ".." step, with either kind of slash.
bool LeavesArchive(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name.front() == '/')
        return true;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        // Whole steps are compared: "a/../b" is caught at its second step, while "a..b/c" passes.
        // After a trailing slash start equals the length of the name, which compare accepts as an
        // empty step.
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") ==
            0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The member's name without its folder and extension, lower case, and its folder:
// a song and its companions share both.
struct NameParts {
    std::string folder, stem, ext;
};
// "Disc\Song.One.MP3" gives folder "Disc", stem "song.one" and extension "mp3": the last dot
// counts, and the folder keeps its case while stem and extension lose theirs.
NameParts PartsOf(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t slash = name.rfind('/');
    NameParts parts;
    parts.folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    parts.stem = Lower(dot == std::string::npos ? file : file.substr(0, dot));
    parts.ext = dot == std::string::npos ? std::string() : Lower(file.substr(dot + 1));
    return parts;
}

// Left behind by other systems' archivers (macOS's resource forks), never a song.
bool IsArchiverLitter(const std::string& name) {
    const NameParts parts = PartsOf(name);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // taken. An empty stem, tested below, is a name such as ".mp3".
    const std::string file = name.substr(name.find_last_of("/\\") + 1);
    return name.rfind("__MACOSX/", 0) == 0 || file.rfind("._", 0) == 0 || parts.stem.empty();
}

// The companion of the song among candidates: the one in its folder with its name,
// else the only one the archive holds.
std::string CompanionOf(const std::string& song, const std::vector<std::string>& candidates) {
    const NameParts want = PartsOf(song);
    for (const std::string& c : candidates) {
        const NameParts parts = PartsOf(c);
        if (parts.folder == want.folder && parts.stem == want.stem)
            return c;
    }
    // A lone candidate is taken whatever it is called. Of several, none of which matches, no guess
    // is made and the song goes without.
    return candidates.size() == 1 ? candidates.front() : std::string();
}

} // namespace

bool ZipSong::IsZipName(const std::string& path) {
    return path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".zip";
}

Result ZipSong::List(const std::string& path, ZipSongContents& contents) {
    ZipSong zip;
    Result result = zip.Open(path);
    // Copied whatever the result: after "holds no song" the member list is still there, and after
    // the other failures Close has left the contents empty.
    contents = zip.Contents();
    return result;
}

ZipSong::ZipSong() : m_archive(new Archive) {}

ZipSong::~ZipSong() {
    Close();
    delete m_archive;
}

// Leaves m_path alone, because Inspect closes the archive first and then calls Fail, which still
// has to name it. zip_discard also closes the descriptor or source that the archive took over.
void ZipSong::Close() {
    if (m_archive->zip)
        zip_discard(m_archive->zip);
    m_archive->zip = nullptr;
    m_contents = {};
}

Result ZipSong::Fail(std::string reason) const {
    return Result::Fail(ErrorKind::BadArchive, std::move(reason), m_path);
}

Result ZipSong::Open(const std::string& path) {
    Close();
    m_path = path;
    const RegularFileOpen opened = OpenRegularFile(path);
    if (!opened.ok()) {
        if (opened.NotRegular())
            return Result::Fail(ErrorKind::NotRegularFile, NotRegularText(opened.what), path);
        return Result::Fail(ErrorKind::CannotOpen, std::strerror(opened.error), path);
    }
    int code = 0;
    m_archive->zip = zip_fdopen(opened.fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_archive->zip) {
        ::close(opened.fd); // only a successful open takes the descriptor
        return Fail("cannot be read: " + Uncapitalised(LibzipText(code)));
    }
    return Inspect();
}

Result ZipSong::OpenMemory(const void* data, std::size_t size) {
    Close();
    m_path = "(memory)";
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free data, which stays the caller's. A successful open takes over
    // the source, so it is freed here on the failing path alone.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (source)
        m_archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_archive->zip) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        return Fail("cannot be read: " + Uncapitalised(text));
    }
    zip_error_fini(&error);
    return Inspect();
}

Result ZipSong::Inspect() {
    const zip_int64_t count = zip_get_num_entries(m_archive->zip, 0);
    if (count < 0 || std::uint64_t(count) > kMaxMembers) {
        Close();
        return Fail("holds more members than a song's archive does");
    }
    ZipSongContents contents;
    std::vector<std::string> songs, graphics, lyrics;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(m_archive->zip, zip_uint64_t(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !st.name) {
            // The text belongs to the open archive, so it is copied before Close discards that.
            const std::string text = zip_strerror(m_archive->zip);
            Close();
            return Fail("a member cannot be read: " + text);
        }
        const std::string name = st.name;
        if (LeavesArchive(name)) {
            Close();
            return Fail("member " + Shown(name) + " would leave the archive");
        }
        // Every name that gets this far is kept, folders and litter included, so that members[i]
        // is entry i of the archive. Skipping one here would make ReadInto read the wrong member.
        contents.members.push_back(name);
        if (name.empty() || name.back() == '/' || name.back() == '\\' || IsArchiverLitter(name))
            continue;
        const std::string ext = PartsOf(name).ext;
        if (ext == "cdg")
            graphics.push_back(name);
        else if (ext == "lrc")
            lyrics.push_back(name);
        else if (const SourceKind kind = SourceKindOf("." + ext);
                 kind != SourceKind::Unsupported && kind != SourceKind::Zip)
            songs.push_back(name);
    }
    if (songs.empty()) {
        Close();
        // Close has just emptied the contents; the names are put back for List's caller, while
        // song stays empty.
        m_contents.members = std::move(contents.members);
        return Fail("holds no song");
    }
    if (songs.size() > 1) {
        std::string names;
        for (std::size_t i = 0; i < songs.size() && i < 3; ++i)
            names += (i ? ", " : "") + Shown(songs[i]);
        if (songs.size() > 3)
            names += ", ...";
        Close();
        return Fail("holds several songs (" + names + "), not one");
    }
    contents.song = songs.front();
    contents.graphics = CompanionOf(contents.song, graphics);
    contents.lyrics = CompanionOf(contents.song, lyrics);
    zip_stat_t st;
    zip_stat_index(
        m_archive->zip,
        zip_uint64_t(std::find(contents.members.begin(), contents.members.end(), contents.song) -
                     contents.members.begin()),
        0, &st);
    contents.songBytes = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    m_contents = std::move(contents);
    return Result::Ok();
}

// The sink returns 0 to go on, an errno to fail, or kEnough to stop early.
constexpr int kEnough = -1;

// Each reader comes through here, so the checks on encryption, method and size hold for them all.
// The sink sees the data in order, in pieces of at most kChunkBytes, and may have taken some of it
// before a failure shows: its caller has to drop what it gathered.
template <class Sink>
Result ZipSong::ReadInto(const std::string& name, std::uint64_t cap, Sink&& sink) {
    if (!m_archive->zip)
        return Fail("is not open");
    const auto it = std::find(m_contents.members.begin(), m_contents.members.end(), name);
    if (it == m_contents.members.end())
        return Fail("holds no member " + Shown(name));
    // The position in the list is the archive's index. Should two members share a name, the first
    // is read.
    const zip_uint64_t index = zip_uint64_t(it - m_contents.members.begin());
    zip_stat_t st;
    if (zip_stat_index(m_archive->zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return Fail("member " + Shown(name) + " cannot be read: " + zip_strerror(m_archive->zip));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return Fail("member " + Shown(name) + " is encrypted");
    if ((st.valid & ZIP_STAT_COMP_METHOD) &&
        !zip_compression_method_supported(zip_int32_t(st.comp_method), 0))
        return Fail("member " + Shown(name) + " is compressed in a way this program cannot read");
    // Refused from the directory's word, before anything is inflated or allocated.
    if (st.size > cap)
        return Fail("member " + Shown(name) + " is larger than " + std::to_string(cap >> 20) +
                    " MiB");
    zip_file_t* file = zip_fopen_index(m_archive->zip, index, 0);
    if (!file)
        return Fail("member " + Shown(name) + " cannot be read: " + zip_strerror(m_archive->zip));
    std::vector<std::uint8_t> chunk(kChunkBytes);
    std::uint64_t total = 0;
    Result result = Result::Ok();
    // For a member of 100000 bytes the reads ask for 65536, then 34465, of which 34464 come, then
    // 1, which gives 0 and ends the loop. An empty member asks for 1 byte and ends at once. As
    // total never exceeds st.size here, the subtraction cannot wrap.
    for (;;) {
        // One byte more than is left to see whether the member goes on past its size.
        const std::uint64_t want = std::min<std::uint64_t>(kChunkBytes, st.size - total + 1);
        const zip_int64_t got = zip_fread(file, chunk.data(), want);
        if (got < 0) {
            result = Fail("member " + Shown(name) + " is damaged: " + zip_file_strerror(file));
            break;
        }
        if (got == 0)
            break;
        total += std::uint64_t(got);
        if (total > st.size) {
            result = Fail("member " + Shown(name) + " holds more than the archive says");
            break;
        }
        if (const int error = sink(chunk.data(), std::size_t(got))) {
            // An early stop leaves before the length is compared below, since the member was
            // deliberately not read to its end.
            if (error == kEnough) {
                zip_fclose(file);
                return result;
            }
            result = Result::Fail(ErrorKind::NoMemory, std::strerror(error), m_path);
            break;
        }
    }
    zip_fclose(file);
    if (result && total != st.size)
        result = Fail("member " + Shown(name) + " holds less than the archive says");
    return result;
}

Result ZipSong::ReadMember(const std::string& name, std::uint64_t cap,
                           std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    Result result = ReadInto(name, cap, [&bytes](const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return 0;
    });
    if (!result)
        bytes.clear();
    return result;
}

Result ZipSong::ReadMemberStart(const std::string& name, std::size_t count,
                                std::vector<std::uint8_t>& bytes, std::uint64_t& size) {
    bytes.clear();
    size = 0;
    Result result =
        ReadInto(name, kMaxSongBytes, [&bytes, count](const std::uint8_t* data, std::size_t got) {
            // The sink stops as soon as count bytes are there, so count - bytes.size() cannot
            // wrap. With a count of 100000 the first chunk gives 65536 bytes, the second is cut to
            // 34464, and kEnough ends the reading.
            bytes.insert(bytes.end(), data, data + std::min(got, count - bytes.size()));
            return bytes.size() >= count ? kEnough : 0;
        });
    if (!result) {
        bytes.clear();
        return result;
    }
    zip_stat_t st;
    const auto it = std::find(m_contents.members.begin(), m_contents.members.end(), name);
    if (zip_stat_index(m_archive->zip, zip_uint64_t(it - m_contents.members.begin()), 0, &st) ==
            0 &&
        (st.valid & ZIP_STAT_SIZE))
        size = st.size;
    return result;
}

Result ZipSong::ReadSongToMemoryFile(int& fd) {
    fd = -1;
    // Without MFD_ALLOW_SEALING the seals added below would be refused. The name is a label for
    // the kernel's listings and makes no file on disk.
    const int file = ::memfd_create("karaphon-zipped-song", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0)
        return Result::Fail(ErrorKind::NoMemory, std::strerror(errno), m_path);
    Result result = ReadInto(m_contents.song, kMaxSongBytes,
                             [file](const std::uint8_t* data, std::size_t size) {
                                 while (size > 0) {
                                     const ssize_t wrote = ::write(file, data, size);
                                     if (wrote < 0 && errno == EINTR)
                                         continue;
                                     // A write may take part of the data, hence the loop. One that
                                     // takes nothing is turned into ENOSPC, as trying again could
                                     // go on forever.
                                     if (wrote <= 0)
                                         return wrote < 0 ? errno : ENOSPC;
                                     data += wrote;
                                     size -= std::size_t(wrote);
                                 }
                                 return 0;
                             });
    // Sealed, so the sources read exactly what the archive held.
    if (result && (::fcntl(file, F_ADD_SEALS,
                           F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
                   ::lseek(file, 0, SEEK_SET) != 0))
        result = Result::Fail(ErrorKind::NoMemory, std::strerror(errno), m_path);
    // By now errno has been put into the result, so close may change it. The caller's fd stays -1
    // on this path.
    if (!result) {
        ::close(file);
        return result;
    }
    fd = file;
    return result;
}

Result OpenZippedSource(const std::string& path, SourceUse use,
                        std::unique_ptr<AudioSource>& source,
                        const std::function<bool()>& cancelled) {
    source.reset();
    ZipSong zip;
    Result result = zip.Open(path);
    if (!result)
        return result;
    int fd = -1;
    result = zip.ReadSongToMemoryFile(fd);
    if (!result)
        return result;
    // The source opens the memory file by name as it opens any song, and keeps its
    // own descriptor: this one is not needed once it has.
    const std::string inMemory = "/proc/self/fd/" + std::to_string(fd);
    // The kind comes from the member's name, because "/proc/self/fd/7" has no extension to tell it
    // by.
    result =
        OpenAudioSourceOfKind(inMemory, SourceKindOf(zip.Contents().song), use, source, cancelled);
    ::close(fd);
    // A failure that names the memory file would mean nothing to the user, so the archive's path
    // takes its place.
    if (result.path == inMemory)
        result.path = path;
    return result;
}
