/*
 * Points descriptor 2 at /dev/null and later back at a saved copy, flushing stderr before each
 * switch so buffered text goes where it was meant to.
 */
#include "platform/audio/QuietStderr.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QuietStderr::QuietStderr() {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (m_saved >= 0 && null >= 0)
        ::dup2(null, 2);
    if (null >= 0)
        ::close(null);
}

QuietStderr::~QuietStderr() {
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
}
