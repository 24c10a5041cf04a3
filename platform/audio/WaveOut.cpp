/*
 * Chooses the output device from an environment setting and keeps the flag rules that blocks
 * follow on any device. Open tries an empty setting first, then a well-formed virtual one, and
 * turns whatever is left into an error code and a null pointer. A block's flags carry its state
 * between calls: PrepareHeader must come before a write, CheckWritable enforces that, MarkQueued
 * records the hand-over, and UnprepareHeader refuses until the queued flag is gone.
 */
#include "WaveOut.h"

#include "PortAudioWaveOut.h"
#include "VirtualWaveOut.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// "virtual[,speed=X][,writes=N][,period=FRAMES][,oversleep=SECONDS][,record=PATH]"; false on
// anything else. The path runs to the end of the value, so it may itself contain commas
// once it is last.
bool ParseVirtual(std::string_view setting, VirtualWaveOut::Options& options) {
    // Options may already be partly filled when this returns false, so the caller must discard
    // them then.
    if (setting.substr(0, 7) != "virtual")
        return false;
    setting.remove_prefix(7);
    while (!setting.empty()) {
        if (setting.front() != ',')
            return false;
        setting.remove_prefix(1);
        // Tested before the search for a comma: "virtual,speed=2,record=a,b.wav" gives speed 2 and
        // the path "a,b.wav".
        if (setting.substr(0, 7) == "record=") {
            options.recordPath = std::string(setting.substr(7));
            return !options.recordPath.empty();
        }
        const std::size_t end = setting.find(',');
        const std::string_view item = setting.substr(0, end);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view key = item.substr(0, eq);
        // A copy, because strtod needs a terminating zero and a string_view has none.
        const std::string number(item.substr(eq + 1));
        char* stop = nullptr;
        const double value = std::strtod(number.c_str(), &stop);
        // The number must be used up to its end, so "2x" fails; the negated comparison also turns
        // away NaN.
        if (number.empty() || *stop != '\0' || !(value >= 0))
            return false;
        if (key == "speed")
            options.speed = value;
        else if (key == "writes" && value == double(long(value)))
            options.writes = long(value);
        else if (key == "period" && value == double(long(value)))
            options.period = long(value);
        else if (key == "oversleep" && value <= 10)
            options.oversleep = value;
        else
            return false;
        // The comma stays in front for the next round, which demands it; a trailing one leaves an
        // empty item and fails.
        setting.remove_prefix(item.size());
    }
    return true;
}

} // namespace

WaveOut* WaveOut::Open(const WaveOutFormat& format, ThreadMessageReceiver* receiver,
                       MMRESULT* result) {
    const char* env = std::getenv("KARAPHON_AUDIO");
    const std::string_view setting = env ? env : "";
    if (!receiver) {
        *result = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    if (setting.empty())
        return PortAudioWaveOut::Create(format, receiver, result);
    VirtualWaveOut::Options options;
    if (ParseVirtual(setting, options))
        return VirtualWaveOut::Create(format, receiver, options, result);
    // A misspelt virtual setting is an error, never a silent fall back to the sound card.
    if (setting.substr(0, 7) == "virtual") {
        *result = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    // "unavailable", and any device we do not know of.
    *result = setting == "unavailable" ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    return nullptr;
}

MMRESULT WaveOut::PrepareHeader(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    // Clears the done mark of an earlier round, so a block can be used again.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOut::UnprepareHeader(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOut::CheckWritable(const WAVEHDR* header, std::size_t inUse, std::size_t capacity) {
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    // Every queued block must find room among the completions later.
    if (inUse >= capacity)
        return MMSYSERR_NOMEM;
    return MMSYSERR_NOERROR;
}

// Leaves the prepared flag alone: 0x03 (prepared, done) becomes 0x12 (prepared, queued).
void WaveOut::MarkQueued(WAVEHDR* header) {
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
}
