#pragma once
// The time of a place in an MP3 file. A VBR file's first frame usually carries a
// table of contents (a Xing header, or a VBRI header from other encoders): which
// byte of the stream each percent of its duration begins at. Through it a byte
// position maps to a time that holds however the bit rate varies; without one (or
// for a CBR file, whose "Info" header only repeats what the bit rate says) the time
// is estimated from the first frame's bit rate.
//
// The time is that of the sound the decoder makes from there: it starts again at
// the next frame after a seek, a header frame holds no sound, and when the encoder
// wrote its delay (LAME's tag) the decoder drops that much from the start of the
// stream, so every later frame's sound is that much earlier in the song.
#include <cstddef>
#include <cstdint>

class Mp3Toc {
public:
    // Reads the header of the stream's first frame, which starts at firstFrame in a
    // file of fileSize bytes; frame holds at least the frame's first bytes (up to
    // kHeadBytes). Nothing is kept of a frame that is no MPEG audio frame.
    static constexpr std::size_t kHeadBytes = 256;
    void Parse(const std::uint8_t* frame, std::size_t size, std::int64_t firstFrame,
               std::int64_t fileSize);

    bool IsValid() const { return m_rate != 0; }
    bool HasToc() const { return m_hasToc; }
    unsigned SampleRate() const { return m_rate; }
    // Sample frames of sound before byte pos of the file.
    std::int64_t FramesAt(std::int64_t pos) const;
    // The stream's sample frames according to its header, 0 when it does not say.
    std::int64_t TotalFrames() const { return m_totalFrames; }
    // Sample frames that the encoder and the decoder put before the song's first,
    // when the header says (0 otherwise).
    unsigned Delay() const { return m_delay; }
    unsigned SamplesPerFrame() const { return m_samplesPerFrame; }
    // The byte where the first frame of sound starts (after a header frame).
    std::int64_t AudioStart() const { return m_audioStart; }

private:
    bool ParseXing(const std::uint8_t* tag, std::size_t size);
    void ParseLame(const std::uint8_t* tag, std::size_t size);
    bool ParseVbri(const std::uint8_t* tag, std::size_t size);

    unsigned m_rate = 0;
    unsigned m_samplesPerFrame = 0;
    double m_bytesPerSecond = 0;   // of the first frame
    double m_frameBytes = 0;       // of a frame at the first frame's bit rate, unpadded
    std::int64_t m_audioStart = 0; // the first frame of sound (after a header frame)
    unsigned m_delay = 0;
    std::int64_t m_firstFrame = 0;
    std::int64_t m_streamBytes = 0;
    std::int64_t m_totalFrames = 0;
    bool m_hasToc = false;
    // Xing: byte of each percent, in 256ths of the stream; VBRI: the same scaled to
    // 1/256 as well, so that one mapping serves both.
    double m_toc[101] = {};
};
