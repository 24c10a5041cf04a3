#pragma once
// What the engine tells whoever shows it: the player's window, the command-line
// exporter, tests. The engine never shows anything itself.
#include <cstdint>

struct Result;

// From the playing engine.
class EngineNotifications {
public:
    virtual ~EngineNotifications() = default;
    // A block has been played; its peaks (0 to 32768) and the engine's position have
    // advanced. Called on the engine's thread: must not allocate, nor wait for long.
    // showNs (std::chrono::steady_clock, ns) is when to show the peaks: the moment the
    // block's end was heard, later by the device's reporting period, so that blocks
    // reported together keep the spacing at which they were heard; 0: at once.
    virtual void OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight,
                            std::int64_t showNs) = 0;
    // The source has been played to its end, or a read failed (ReadError says which),
    // or the device took no more. playback numbers the playback that ended (the
    // engine's Playback() while it ran), so that a late report of an earlier one can
    // be told apart. Engine's thread or the caller's, as OnPosition.
    virtual void OnPlayEnd(std::uint32_t playback) = 0;
    // The decoder cannot produce sound for the song's stream. Caller's thread.
    virtual void OnDecoderHelp() = 0;
};

// From an export, on the thread that runs it.
class ExportMonitor {
public:
    virtual ~ExportMonitor() = default;
    // Every tenth block: how much of the source has been read, 0 to 100. The player
    // lets its window run here.
    virtual void OnExportProgress(int percent) = 0;
    // Asked after every written block: true ends the export early.
    virtual bool ExportCancelled() = 0;
    // After a cancel: true keeps what was written as a complete shorter file (the
    // player's Cancel button); false removes it and leaves the target as it was.
    virtual bool KeepCancelledOutput() const { return true; }
};
