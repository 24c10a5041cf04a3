#pragma once
// A CD+G stream as a timeline: the screen after any number of packets, at 300 packets
// a second. The stream is held in memory (a song's file is a few megabytes); the
// screen is kept every few thousand packets on the way forward, so a seek anywhere,
// backwards too, replays at most that many packets.
#include "media/CdgScreen.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CdgDecoder {
public:
    enum class Error {
        None,
        Open,     // the file could not be opened
        Read,     // reading it failed
        TooLarge, // longer than any song (kMaxFileBytes)
    };
    static constexpr int kPacketsPerSecond = 300;
    // 64 MiB is over two hours of packets; anything larger is not a song's graphics.
    static constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
    // Screens kept at most this many packets apart (10 s), more for very long streams.
    static constexpr std::size_t kSnapshotInterval = 3000;
    static constexpr std::size_t kMaxSnapshots = 256;

    // interval: packets between kept screens (at least 1); tests choose small ones.
    explicit CdgDecoder(std::size_t interval = kSnapshotInterval);

    // Reads the whole file; on failure the decoder is empty and LastError() and
    // ErrorReason() (the system's text) say why.
    // A zipped song's archive (ZipSong) gives the graphics it holds.
    bool Open(const std::string& path);
    // Takes the stream from memory. A trailing part of a packet is ignored.
    void Load(std::vector<std::uint8_t> bytes);
    void Close();

    Error LastError() const { return m_error; }
    const std::string& ErrorReason() const { return m_errorReason; }

    std::size_t PacketCount() const { return m_bytes.size() / CdgScreen::kPacketSize; }
    // The screen after the first n packets; past the end, the screen after the last.
    const CdgScreen& SeekToPacket(std::size_t n);
    // The number of packets due at a time given in sample frames: samples * 300 / rate,
    // rounded down; 0 for negative times.
    static std::size_t PacketsAt(std::int64_t samples, int sampleRate);
    // The same for a time in milliseconds.
    static std::size_t PacketsAtMs(double ms);

    const CdgScreen& Screen() const { return m_screen; }
    // Packets carried out so far (the screen is the one after them).
    std::size_t Position() const { return m_position; }
    // Changes whenever the screen may have changed; a viewer redraws when it does.
    std::uint64_t Generation() const { return m_generation; }

    // A part of the picture as shown (CdgScreen::DisplayPixel), in its pixels:
    // [left, right) x [top, bottom).
    struct Area {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Empty() const { return left >= right || top >= bottom; }
        // Grows to take in other as well.
        void Add(const Area& other);
    };
    // The part of the picture that may have changed since the last call (the whole of
    // it after anything but tiles, a seek back or a new stream), and starts afresh: a
    // viewer redraws that much. Tiles are the many small changes of a song's words.
    Area TakeChanged();
    std::size_t SnapshotCount() const { return m_snapshots.size(); }

private:
    bool OpenZipped(const std::string& path);
    void Restore(std::size_t index);
    // Adds what the packet just carried out may have changed.
    void MarkChanged(const std::uint8_t* packet);
    void MarkAllChanged();

    std::vector<std::uint8_t> m_bytes;
    CdgScreen m_screen;
    std::size_t m_position = 0;
    std::uint64_t m_generation = 0;
    Area m_changed;
    std::size_t m_baseInterval;
    std::size_t m_interval;
    // m_snapshots[k] is the screen after k * m_interval packets; always from 0 up.
    std::vector<CdgScreen> m_snapshots;
    Error m_error = Error::None;
    std::string m_errorReason;
};
