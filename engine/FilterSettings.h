#pragma once
// The processing parameters of one engine. The window's thread writes them while the
// thread that fills a block reads them, so every field is atomic; the filter takes one
// snapshot per block, so a block sees either the old or the new value of each field.
#include <atomic>

// A plain copy of the settings, taken once per block.
struct FilterParams {
    int nBassOn = 0;
    float fVolume = 2.0f;
    bool bVolumeOn = false;
    bool bCancelOn = false;
    float fRightCancelGain = 1.0f;
    float fLeftCancelGain = 1.0f;
    int nRightPanWeight = 1;
    int nLeftPanWeight = 1;
    int nBassWindow = 100;
    // The voice removal: 0 the classic centre cancel, 1 the spectral one (VoiceRemover).
    int nMethod = 0;
    // How much of the voice the cut takes, 0 (the song untouched) to 100 (the cut in
    // full, as ever): a guide vocal left under the singer (VoiceRemover).
    int nVoiceLevel = 100;
    // The key offset in semitones, -12 to 12; 0 leaves the pitch shifter out entirely.
    int nKey = 0;
    // The tempo in percent of the song's own, 50 to 150; 100 with the key at 0 leaves
    // the pitch shifter out entirely.
    int tempo = 100;
};

struct FilterSettings {
    std::atomic<int> nBassOn{0};
    // Not set by the engine itself; 2.0 is the gain of the volume slider's start.
    std::atomic<float> fVolume{2.0f};
    std::atomic<bool> bVolumeOn{false};
    std::atomic<bool> bCancelOn{false};
    std::atomic<float> fRightCancelGain{1.0f};
    std::atomic<float> fLeftCancelGain{1.0f};
    std::atomic<int> nRightPanWeight{1};
    std::atomic<int> nLeftPanWeight{1};
    std::atomic<int> nBassWindow{100};
    std::atomic<int> nMethod{0};
    std::atomic<int> nVoiceLevel{100};
    std::atomic<int> nKey{0};
    std::atomic<int> tempo{100};

    FilterParams Snapshot() const {
        constexpr auto r = std::memory_order_relaxed;
        FilterParams p;
        p.nBassOn = nBassOn.load(r);
        p.fVolume = fVolume.load(r);
        p.bVolumeOn = bVolumeOn.load(r);
        p.bCancelOn = bCancelOn.load(r);
        p.fRightCancelGain = fRightCancelGain.load(r);
        p.fLeftCancelGain = fLeftCancelGain.load(r);
        p.nRightPanWeight = nRightPanWeight.load(r);
        p.nLeftPanWeight = nLeftPanWeight.load(r);
        p.nBassWindow = nBassWindow.load(r);
        p.nMethod = nMethod.load(r);
        p.nVoiceLevel = nVoiceLevel.load(r);
        p.nKey = nKey.load(r);
        p.tempo = tempo.load(r);
        return p;
    }

    void Assign(const FilterParams& p) {
        constexpr auto r = std::memory_order_relaxed;
        nBassOn.store(p.nBassOn, r);
        fVolume.store(p.fVolume, r);
        bVolumeOn.store(p.bVolumeOn, r);
        bCancelOn.store(p.bCancelOn, r);
        fRightCancelGain.store(p.fRightCancelGain, r);
        fLeftCancelGain.store(p.fLeftCancelGain, r);
        nRightPanWeight.store(p.nRightPanWeight, r);
        nLeftPanWeight.store(p.nLeftPanWeight, r);
        nBassWindow.store(p.nBassWindow, r);
        nMethod.store(p.nMethod, r);
        nVoiceLevel.store(p.nVoiceLevel, r);
        nKey.store(p.nKey, r);
        tempo.store(p.tempo, r);
    }
};

// What a player's Save command exports with right after start-up, and so what the
// command-line exporter starts from: the centre cancelled, the extra bass on over
// the bass slider's starting window of 500 samples, equal pan weights, and no volume
// stage (Save switches the window's stages off before it copies them).
inline FilterParams StartupSaveSettings() {
    FilterParams p;
    p.nBassOn = 1;
    p.nBassWindow = 500;
    p.bCancelOn = true;
    p.bVolumeOn = false;
    return p;
}
