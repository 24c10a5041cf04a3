#pragma once
// Finds the round trip from the output through the air to the input: a few tone bursts
// are played on the monitor in place of the voice, half a second apart after half a
// second of listening, and each is looked for in the input after it: a rise well over
// what the input carried in the 50 ms before the burst. A round trip is found up to
// 440 ms. Runs on the audio thread a block at a time; allocation-free. Input
// and output blocks of one call are the same frames of the stream, so a burst found
// d frames after it was played took d frames to come back, the stream's own buffers
// included, as a recording would need to align the voice with what was heard.
#include <array>
#include <cstddef>
#include <cstdint>

class Calibration {
public:
    static constexpr int kBursts = 5;

    // Before the first block.
    void Start(unsigned rate);
    // input: the block heard; replaced by what is to be played.
    void Process(float* samples, std::size_t frames);
    bool Done() const { return m_done; }
    // The median round trip in frames of the bursts heard back, or -1 when fewer than
    // three were (nothing reached the input, or too little of it).
    std::int64_t RoundTripFrames() const;

private:
    unsigned m_rate = 48000;
    std::int64_t m_frame = 0;
    std::int64_t m_every = 0;
    std::int64_t m_burstFrames = 0;
    std::int64_t m_lastBurst = -1;
    std::int64_t m_quietFrom = 0; // phase from which the input before a burst is measured
    float m_quietPeak = 0;
    float m_threshold = 1;
    bool m_listening = false;
    int m_played = 0;
    int m_heard = 0;
    std::array<std::int64_t, kBursts> m_trips{};
    bool m_done = false;
};
