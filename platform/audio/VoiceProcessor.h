#pragma once
// What a microphone stream does with each block of the voice, on the stream's
// real-time thread (after PrepareVoice): mono samples of the input, processed in place into what
// the singer hears. It must not allocate, lock or block.
#include <cstddef>

class VoiceProcessor {
public:
    // Before the stream starts, with the rate it runs at: the processor's set-up.
    virtual void PrepareVoice(unsigned rate) = 0;
    virtual void ProcessVoice(float* samples, std::size_t frames) = 0;
    // True while what ProcessVoice gives is a test signal to be heard back through the
    // room (the calibration's bursts) rather than the voice.
    virtual bool PlaysTones() const { return false; }

protected:
    ~VoiceProcessor() = default;
};
