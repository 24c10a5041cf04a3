#pragma once
// The processing parameters of one engine. The window's thread writes them while the
// thread that fills a block reads them, so every field is atomic; the filter takes one
// snapshot per block, so a block sees either the old or the new value of each field.
#include <atomic>

// A plain copy of the settings, taken once per block.
struct FilterParams {
    int bassOn = 0;
    float volume = 2.0f;
    bool volumeOn = false;
    bool cancelOn = false;
    float rightCancelGain = 1.0f;
    float leftCancelGain = 1.0f;
    int rightPanWeight = 1;
    int leftPanWeight = 1;
    int bassWindow = 100;
    // The voice removal: 0 the classic centre cancel, 1 the spectral one (VoiceRemover).
    int method = 0;
    // How much of the voice the cut takes, 0 (the song untouched) to 100 (the cut in
    // full, as ever): a guide vocal left under the singer (VoiceRemover).
    int voiceLevel = 100;
    // The key offset in semitones, -12 to 12; 0 leaves the pitch shifter out entirely.
    int key = 0;
    // The tempo in percent of the song's own, 50 to 150; 100 with the key at 0 leaves
    // the pitch shifter out entirely.
    int tempo = 100;
};

struct FilterSettings {
    std::atomic<int> bassOn{0};
    // Not set by the engine itself; 2.0 is the gain of the volume slider's start.
    std::atomic<float> volume{2.0f};
    std::atomic<bool> volumeOn{false};
    std::atomic<bool> cancelOn{false};
    std::atomic<float> rightCancelGain{1.0f};
    std::atomic<float> leftCancelGain{1.0f};
    std::atomic<int> rightPanWeight{1};
    std::atomic<int> leftPanWeight{1};
    std::atomic<int> bassWindow{100};
    std::atomic<int> method{0};
    std::atomic<int> voiceLevel{100};
    std::atomic<int> key{0};
    std::atomic<int> tempo{100};

    FilterParams Snapshot() const {
        constexpr auto r = std::memory_order_relaxed;
        FilterParams p;
        p.bassOn = bassOn.load(r);
        p.volume = volume.load(r);
        p.volumeOn = volumeOn.load(r);
        p.cancelOn = cancelOn.load(r);
        p.rightCancelGain = rightCancelGain.load(r);
        p.leftCancelGain = leftCancelGain.load(r);
        p.rightPanWeight = rightPanWeight.load(r);
        p.leftPanWeight = leftPanWeight.load(r);
        p.bassWindow = bassWindow.load(r);
        p.method = method.load(r);
        p.voiceLevel = voiceLevel.load(r);
        p.key = key.load(r);
        p.tempo = tempo.load(r);
        return p;
    }

    void Assign(const FilterParams& p) {
        constexpr auto r = std::memory_order_relaxed;
        bassOn.store(p.bassOn, r);
        volume.store(p.volume, r);
        volumeOn.store(p.volumeOn, r);
        cancelOn.store(p.cancelOn, r);
        rightCancelGain.store(p.rightCancelGain, r);
        leftCancelGain.store(p.leftCancelGain, r);
        rightPanWeight.store(p.rightPanWeight, r);
        leftPanWeight.store(p.leftPanWeight, r);
        bassWindow.store(p.bassWindow, r);
        method.store(p.method, r);
        voiceLevel.store(p.voiceLevel, r);
        key.store(p.key, r);
        tempo.store(p.tempo, r);
    }
};

// What a player's Save command exports with right after start-up, and so what the
// command-line exporter starts from: the centre cancelled, the extra bass on over
// the bass slider's starting window of 500 samples, equal pan weights, and no volume
// stage (Save switches the window's stages off before it copies them).
inline FilterParams StartupSaveSettings() {
    FilterParams p;
    p.bassOn = 1;
    p.bassWindow = 500;
    p.cancelOn = true;
    p.volumeOn = false;
    return p;
}
