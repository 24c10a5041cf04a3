/*
 * Lists the members of a zip and reads one of them, whole or just its beginning, through libzip.
 * Each call opens the archive anew and discards it before returning, so no handle is shared
 * between calls. Failures come back as false with a reason, and the two readers then leave bytes
 * empty.
 */
#include "library/ZipMembers.h"

#include <algorithm>
#include <zip.h>

namespace {

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string before zip_error_fini, which frees the text that zip_error_strerror
    // returned.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

zip_t* OpenZip(const std::string& zipPath, std::string& reason) {
    int code = 0;
    zip_t* zip = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (zip == nullptr)
        reason = "damaged zip (" + ZipErrorText(code) + ")";
    return zip;
}

} // namespace

bool ListZipMembers(const std::string& zipPath, std::vector<std::string>& names,
                    std::string& reason) {
    names.clear();
    zip_t* zip = OpenZip(zipPath, reason);
    if (zip == nullptr)
        return false;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The readers below look names up with the same encoding flag, so a name listed here can
        // be passed back to them.
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name == nullptr || name[0] == '\0')
            continue;
        std::string member = name;
        // A name ending in '/' is a folder entry, not a file.
        if (member.back() != '/')
            names.push_back(std::move(member));
    }
    zip_discard(zip);
    return true;
}

bool ReadZipMember(const std::string& zipPath, const std::string& member, std::vector<char>& bytes,
                   std::size_t maxBytes, std::string& reason) {
    bytes.clear();
    zip_t* zip = OpenZip(zipPath, reason);
    if (zip == nullptr)
        return false;
    bool ok = false;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known and within maxBytes before the buffer is allocated, since it decides
    // how much memory is taken.
    if (zip_stat(zip, member.c_str(), ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        reason = "damaged zip (" + std::string(zip_strerror(zip)) + ")";
    } else if (st.size > maxBytes) {
        reason = member + " in the zip is too large";
    } else if (zip_file_t* file = zip_fopen(zip, member.c_str(), ZIP_FL_ENC_GUESS)) {
        bytes.resize(static_cast<std::size_t>(st.size));
        std::size_t got = 0;
        for (;;) {
            // One read past the end lets libzip compare the CRC.
            char extra;
            // Once the buffer is full, one byte is asked for into extra. For a 10-byte member, 0
            // bytes after the tenth means a complete read; 1 byte means the data is longer than
            // the zip's directory says, and a negative result is a read or CRC error.
            char* to = got < bytes.size() ? bytes.data() + got : &extra;
            const zip_uint64_t want = got < bytes.size() ? bytes.size() - got : 1;
            const zip_int64_t n = zip_fread(file, to, want);
            if (n < 0) {
                reason = "damaged zip (" + std::string(zip_file_strerror(file)) + ")";
                break;
            }
            if (n == 0) {
                ok = got == bytes.size();
                if (!ok)
                    reason = "damaged zip (" + member + " is cut short)";
                break;
            }
            if (got >= bytes.size()) {
                reason = "damaged zip (" + member + " is longer than it says)";
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        zip_fclose(file);
    } else {
        reason = "damaged zip (" + std::string(zip_strerror(zip)) + ")";
    }
    zip_discard(zip);
    if (!ok)
        bytes.clear();
    return ok;
}

// Reads at most count bytes but sets size to the member's full unpacked size, which
// SongTagReader::ReadMp3Start needs to work out a length.
bool ReadZipMemberStart(const std::string& zipPath, const std::string& member, std::size_t count,
                        std::vector<char>& bytes, std::int64_t& size, std::string& reason) {
    bytes.clear();
    zip_t* zip = OpenZip(zipPath, reason);
    if (zip == nullptr)
        return false;
    bool ok = false;
    zip_stat_t st;
    zip_stat_init(&st);
    zip_file_t* file = nullptr;
    // The member is opened inside the condition so that it is tried only after its size is known,
    // and both failures share one message.
    if (zip_stat(zip, member.c_str(), ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        (file = zip_fopen(zip, member.c_str(), ZIP_FL_ENC_GUESS)) == nullptr) {
        reason = "damaged zip (" + std::string(zip_strerror(zip)) + ")";
    } else {
        size = static_cast<std::int64_t>(st.size);
        // A member shorter than count is read whole: with count 256 KiB, a 100 KiB member gives
        // 100 KiB.
        bytes.resize(std::min<std::size_t>(count, static_cast<std::size_t>(st.size)));
        std::size_t got = 0;
        // zip_fread may return less than was asked for, so reading goes on until the buffer is
        // full; an early end or an error leaves got short and fails below.
        while (got < bytes.size()) {
            const zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == bytes.size();
        if (!ok)
            reason = "damaged zip (" + member + " cannot be read)";
        zip_fclose(file);
    }
    zip_discard(zip);
    if (!ok)
        bytes.clear();
    return ok;
}
