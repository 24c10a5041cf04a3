/*
 * Opens a path for reading and refuses anything but a regular file, testing the open descriptor
 * rather than the name so that what was checked is what gets read. A failed call is reported in
 * error, a wrong kind in what.
 */
#include "platform/audio/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

} // namespace

RegularFileOpen OpenRegularFile(const std::string& path) {
    RegularFileOpen r;
    // Non-blocking, so that a FIFO without a writer cannot hold up the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Never left at 0, which NotRegular takes to mean a wrong kind of file.
        r.error = errno ? errno : EIO;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = errno ? errno : EIO;
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.what = KindOf(st.st_mode);
        ::close(fd);
        return r;
    }
    // Non-blocking was wanted for the open alone; only that flag is cleared.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        r.error = errno ? errno : EIO;
        ::close(fd);
        return r;
    }
    r.fd = fd;
    return r;
}

std::string NotRegularText(const char* what) {
    return std::string("is ") + what + ", not a regular file";
}
