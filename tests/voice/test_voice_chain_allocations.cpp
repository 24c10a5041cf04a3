// The voice chain's block path allocates nothing after Prepare, whatever the settings
// do between blocks. A program of its own: it replaces malloc for the whole process.
#include "tests/support/CountingMalloc.h"
#include "voice/VoiceChain.h"

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    VoiceChain chain;
    chain.Prepare(48000);
    std::vector<float> block(128);
    StartCountingAllocations();
    for (int k = 0; k < 2000; ++k) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.6f * std::sin(float(k * 128 + int(i)) * 0.05f);
        if (k % 100 == 0) {
            VoiceSettings s;
            s.echoDelayMs = 80 + k % 170;
            s.echoFeedbackPercent = k % 101;
            s.reverb = (k / 100) % 2 == 1;
            s.volume = 0.5f + float(k % 3);
            chain.Set(s);
        }
        chain.Process(block.data(), block.size());
        chain.Meter().Take();
    }
    const long n = StopCountingAllocations();
    std::printf("voice chain: %ld allocations\n", n);
    return n != 0;
}
