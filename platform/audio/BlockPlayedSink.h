#pragma once
// A block of sound on its way through an output device, and the report that the
// device gives back for it: every written block comes back exactly once, in the order
// written, either played (with the moment its last frame reached the listener) or
// dropped (a drop or the close took it back unplayed).
#include <cstdint>

struct SoundBlock {
    // The owner's, set before the write and left alone by the device until its report.
    const std::uint8_t* data = nullptr; // 16-bit interleaved frames
    std::uint32_t bytes = 0;
    std::uintptr_t tag = 0; // whatever the owner wants to find again in the report
    // The device's, under its lock: from the write until the block leaves its queue.
    bool queued = false;
};

class SoundOutput;

struct BlockPlayed {
    const SoundOutput* output = nullptr; // the device that played it
    SoundBlock* block = nullptr;
    // When the block's last frame was heard (std::chrono::steady_clock, ns); 0 when it
    // was dropped unplayed.
    std::int64_t heardNs = 0;
};

// Whoever receives a device's reports: usually the engine's thread.
class BlockPlayedSink {
public:
    virtual ~BlockPlayedSink() = default;
    // Any thread (the device's own): queues the report and returns; false once the
    // receiver takes no more. Must neither allocate nor wait for long.
    virtual bool PostBlockPlayed(const BlockPlayed& report) = 0;
};
