/*
 * Makes the song files the library tests work on. The MP3s are copies of one fixture, read from
 * disk once, and a tag is added to a copy already written, so WriteMp3 has to come before TagMp3.
 * A helper that fails at a file throws std::runtime_error, so a test stops there and does not go
 * on with a half-made folder.
 */
#include "tests/library/LibraryFiles.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <zip.h>

const std::vector<char>& Mp3Bytes() {
    // Filled on the first call and shared by later ones; if the read throws, the next call tries
    // again.
    static const std::vector<char> bytes = [] {
        std::ifstream in(KARAPHON_TEST_DATA "/mpeg1-44100-128-notag.mp3", std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.empty())
            throw std::runtime_error("missing MP3 fixture");
        return b;
    }();
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteMp3(const std::string& path) {
    WriteBytes(path, Mp3Bytes());
}

void TagMp3(const std::string& path, const std::string& artist, const std::string& title,
            const std::string& lyrics) {
    TagLib::MPEG::File file(path.c_str());
    // true creates the ID3v2 tag when the file has none.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    tag->setTitle(TagLib::String(title, TagLib::String::UTF8));
    if (!lyrics.empty()) {
        auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setText(TagLib::String(lyrics, TagLib::String::UTF8));
        // The tag takes ownership of the frame, so it is not deleted here.
        tag->addFrame(frame);
    }
    if (!file.save(TagLib::MPEG::File::ID3v2))
        throw std::runtime_error("cannot tag " + path);
}

void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::vector<char>>>& members) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        throw std::runtime_error("cannot create " + path);
    for (const auto& [name, bytes] : members) {
        // The final 0 tells libzip not to free the bytes. It does not copy them either, so members
        // must stay alive until zip_close has read them.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add " + name);
    }
    // libzip writes the archive only at this point, so a full disk or a bad path can first show
    // here.
    if (zip_close(zip) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::vector<char> RandomBytes(std::size_t n, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
    std::mt19937 gen(seed);
    std::vector<char> bytes(n);
    for (char& c : bytes)
        c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

std::int64_t MtimeNs(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

void SetMtimeNs(const std::string& path, std::int64_t ns) {
    // UTIME_OMIT leaves the access time as it is. The rest is split into seconds and nanoseconds:
    // 1500000000 becomes 1 and 500000000.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}
