/*
 * Gives the tests a throwaway folder filled with generated tones, a bounded wait that keeps Qt's
 * events flowing, and the application object that such a wait relies on.
 */
#include "tests/night/NightFiles.h"

#include "tests/support/TestFiles.h"
#include "tests/support/ToneAnalysis.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

NightFolder::NightFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "karaphon-night-XXXXXX").string();
    // mkdtemp writes the folder's real name over the six X's, so m_path takes pattern after the
    // call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    m_path = pattern;
}

NightFolder::~NightFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string NightFolder::Tone(const std::string& name, double hz, double seconds) const {
    const std::string path = File(name);
    WriteFile(path, Wav16(::Tone(hz, seconds, 44100, 2, 0.4), 2, 44100));
    return path;
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // The 50 ms cap brings control back to done() and the deadline even while events keep
        // arriving.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void EnsureCoreApplication() {
    if (!QCoreApplication::instance()) {
        // Static, as QCoreApplication refers to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "karaphon-night-tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}
