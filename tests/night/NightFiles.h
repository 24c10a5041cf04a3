#pragma once
// What the night's tests share: a folder of their own with tone songs in it, the
// library's database there, and an event loop waited on for an event, not a time.
#include <chrono>
#include <functional>
#include <string>

// A fresh folder under the temporary directory, removed with the object.
class NightFolder {
public:
    NightFolder();
    ~NightFolder();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // A stereo 16-bit WAV of a sine at hz, 44.1 kHz; returns its path.
    std::string Tone(const std::string& name, double hz, double seconds) const;

private:
    std::string m_path;
};

// Runs the Qt event loop until done() holds; false after the (generous) bound.
bool SpinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(60));
// A QCoreApplication for the process, made once.
void EnsureCoreApplication();
