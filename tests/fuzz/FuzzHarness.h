#pragma once
// What both fuzz targets share: the input and the output as files in memory
// (memfd), named through /proc/self/fd for the sources to open as any song. No skin
// module, no user interface: the engine reports results and the targets ignore them.
#include "engine/EngineNotifications.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class FuzzHarness {
public:
    FuzzHarness() {
        m_in = ::memfd_create("karaphon-fuzz-in", MFD_CLOEXEC);
        m_out = ::memfd_create("karaphon-fuzz-out", MFD_CLOEXEC);
        in = "/proc/self/fd/" + std::to_string(m_in);
        out = "/proc/self/fd/" + std::to_string(m_out);
    }
    ~FuzzHarness() {
        ::close(m_in);
        ::close(m_out);
    }
    FuzzHarness(const FuzzHarness&) = delete;
    FuzzHarness& operator=(const FuzzHarness&) = delete;

    // Replaces the input's bytes; false when they could not be written.
    bool WriteInput(const std::uint8_t* data, std::size_t size) const {
        if (::ftruncate(m_in, 0) != 0 || ::lseek(m_in, 0, SEEK_SET) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_in, data + done, size - done);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    std::string in, out;

    // An export that runs to the end.
    class Monitor final : public ExportMonitor {
    public:
        void OnExportProgress(int) override {}
        bool ExportCancelled() override { return false; }
    };

private:
    int m_in = -1;
    int m_out = -1;
};
