#pragma once
// What the virtual device records, kept for the life of the process: every device
// opened with the same record= file adds to it, in play order, so one recording holds
// a whole session of songs. The end of each device leaves the file a complete WAV. A
// song in another format (rate or channels) cannot share the file: the recording
// goes on in a numbered one beside it (out.wav, then out-2.wav, out-3.wav...).
#include "platform/audio/RiffFile.h"
#include "platform/audio/SoundOutput.h"

#include <memory>
#include <mutex>
#include <string>

class SessionRecording {
public:
    // The recording to path for a device of format (16-bit PCM); nullptr when the file
    // cannot be created.
    static std::shared_ptr<SessionRecording> For(const std::string& path,
                                                 const SoundFormat& format);

    // Appends played samples; any thread.
    void Write(const void* data, long bytes);
    // A device is done with it: the header's sizes are brought up to date.
    void Finish();

    const SoundFormat& Format() const { return m_format; }
    SessionRecording(const SessionRecording&) = delete;
    SessionRecording& operator=(const SessionRecording&) = delete;
    ~SessionRecording();

private:
    explicit SessionRecording(const SoundFormat& format) : m_format(format) {}
    bool Create(const std::string& path);

    const SoundFormat m_format;
    std::mutex m_mutex;
    RiffFile m_file;
    ChunkInfo m_riff;
    ChunkInfo m_data;
};
