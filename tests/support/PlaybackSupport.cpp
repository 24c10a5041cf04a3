/*
 * Chooses the playback tests' audio device through the environment and makes the filter's input
 * and reference output. A ScopedAudio puts the former KARAPHON_AUDIO back when destroyed, so
 * nested ones must end in reverse order. SwitchEffectOn hands a running engine the settings of
 * EffectOnParams; the same settings given to FilteredWhole yield the samples to compare with.
 */
#include "tests/support/PlaybackSupport.h"

#include "engine/BassHistory.h"
#include "engine/VocalFilter.h"

#include <cstdlib>
#include <cstring>
#include <thread>

ScopedAudio::ScopedAudio(const std::string& value) {
    // The old value is copied before setenv, which may invalidate getenv's pointer; m_had keeps an
    // unset variable apart from one set to an empty value.
    if (const char* old = std::getenv("KARAPHON_AUDIO")) {
        m_had = true;
        m_old = old;
    }
    ::setenv("KARAPHON_AUDIO", value.c_str(), 1);
}

ScopedAudio::~ScopedAudio() {
    if (m_had)
        ::setenv("KARAPHON_AUDIO", m_old.c_str(), 1);
    else
        ::unsetenv("KARAPHON_AUDIO");
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // One last check, since done() may have turned true during the final sleep.
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::int16_t> TestSignal(std::size_t frames, unsigned seed) {
    std::vector<std::int16_t> s(frames * 2);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        // Between -2048 and 2047, so the left channel stays within -10048..10046 and the right
        // within 16 bits too.
        const int noise = int(x >> 20) - 2048;
        s[2 * i] = std::int16_t((int(i * 37 % 16000) - 8000) + noise);
        s[2 * i + 1] = std::int16_t(-(int(i * 11 % 9000) - 4500) * 3 + noise / 2);
    }
    return s;
}

std::vector<std::int16_t> FilteredWhole(const std::vector<std::int16_t>& samples,
                                        const FilterParams& params) {
    BassHistory history;
    std::vector<std::int16_t> out(samples), centre(samples.size()), bass(samples.size());
    // Rounded down to whole frames: 7 samples give 6, or 3 frames, and index 6 is left for the
    // half frame.
    const std::size_t whole = samples.size() / 2 * 2;
    VocalFilter::Process(params, history, out.data(), centre.data(), bass.data(),
                         unsigned(whole / 2));
    if (whole != samples.size()) // a mono song's odd sample
        VocalFilter::ProcessHalfFrame(params, history, &out[whole], &centre[whole], &bass[whole]);
    return out;
}

void SwitchEffectOn(PlayFileThread& engine) {
    const FilterParams p = EffectOnParams();
    engine.SetBassOn(p.bassOn);
    engine.SetBassWindow(p.bassWindow);
    engine.SetVolume(p.volume);
    engine.SetCancelOn(p.cancelOn);
    engine.SetVolumeOn(p.volumeOn);
}

FilterParams EffectOnParams() {
    FilterParams p;
    p.bassOn = 1;
    p.bassWindow = 500;
    p.volume = 1.5f;
    p.cancelOn = true;
    p.volumeOn = true;
    return p;
}
