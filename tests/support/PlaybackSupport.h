#pragma once
// Helpers of the playback tests: the output device chosen for a test, waiting for
// the engine's thread, and the filter's output for a whole file as reference.
#include "engine/FilterSettings.h"
#include "engine/PlayFileThread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sets KARAPHON_AUDIO while it lives.
class ScopedAudio {
public:
    explicit ScopedAudio(const std::string& value);
    ~ScopedAudio();
    ScopedAudio(const ScopedAudio&) = delete;
    ScopedAudio& operator=(const ScopedAudio&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

// Polls until done() or the timeout; returns done().
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Stereo samples whose channels differ in level and shape (a left/right mix-up or a
// shifted block shows).
std::vector<std::int16_t> TestSignal(std::size_t frames, unsigned seed = 1);

// The filter run over the whole of samples at once, from an empty bass ring.
std::vector<std::int16_t> FilteredWhole(const std::vector<std::int16_t>& samples,
                                        const FilterParams& params);

// The effect fully on, as the window starts it, with a long bass window.
void SwitchEffectOn(PlayFileThread& engine);
FilterParams EffectOnParams();
