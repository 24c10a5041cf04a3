/*
 * Chooses the output device from an environment variable and holds the queue checks common to the
 * devices. Open reads the variable anew on each call: an empty value leads to PortAudio, a
 * well-formed virtual setting to the virtual device, and anything else to a failure with a static
 * reason. SpaceLeft and CheckWritable both weigh the blocks in use against a capacity, the first
 * taking m_mutex itself, the second relying on its caller to hold it.
 */
#include "platform/audio/SoundOutput.h"

#include "platform/audio/PortAudioOutput.h"
#include "platform/audio/VirtualOutput.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// "virtual[,speed=X][,writes=N][,period=FRAMES][,oversleep=SECONDS][,record=PATH]" (and the
// microphone's mic=, mic-latency= and monitor=, see MicStream); false on
// anything else. The path runs to the end of the value, so it may itself contain commas
// once it is last.
bool ParseVirtual(std::string_view setting, VirtualOutput::Options& options) {
    if (setting.substr(0, 7) != "virtual")
        return false;
    setting.remove_prefix(7);
    // Each pass starts at a comma and consumes one item, so "virtual,speed=2,record=a,b.wav" sets
    // speed to 2 and then takes "a,b.wav" whole as the path. "virtualx" and a trailing comma are
    // both refused.
    while (!setting.empty()) {
        if (setting.front() != ',')
            return false;
        setting.remove_prefix(1);
        if (setting.substr(0, 7) == "record=") {
            options.recordPath = std::string(setting.substr(7));
            return !options.recordPath.empty();
        }
        const std::size_t end = setting.find(',');
        const std::string_view item = setting.substr(0, end);
        // The microphone's (see MicStream).
        if (item.substr(0, 4) == "mic=" || item.substr(0, 8) == "monitor=" ||
            item.substr(0, 12) == "mic-latency=") {
            // Skipped without checking the value, since the output has no use for it; what remains
            // is empty or starts with a comma.
            setting.remove_prefix(item.size());
            continue;
        }
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view key = item.substr(0, eq);
        const std::string number(item.substr(eq + 1));
        char* stop = nullptr;
        const double value = std::strtod(number.c_str(), &stop);
        // The negated comparison turns away NaN as well as negative numbers, and *stop catches
        // trailing text such as "2x".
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
        setting.remove_prefix(item.size());
    }
    return true;
}

} // namespace

OutputResult SoundOutput::Open(const SoundFormat& format, BlockPlayedSink& reports,
                               std::unique_ptr<SoundOutput>& output) {
    output.reset();
    const char* env = std::getenv("KARAPHON_AUDIO");
    const std::string_view setting = env ? env : "";
    if (setting.empty())
        return PortAudioOutput::Create(format, reports, output);
    VirtualOutput::Options options;
    if (ParseVirtual(setting, options))
        return VirtualOutput::Create(format, reports, options, output);
    // Tested after parsing failed, so a mistyped option is reported as a bad setting and not as an
    // unknown device.
    if (setting.substr(0, 7) == "virtual")
        return OutputResult::Fail(OutputError::BadSetting, "malformed KARAPHON_AUDIO=virtual");
    if (setting == "unavailable")
        return OutputResult::Fail(OutputError::NoDevice, "KARAPHON_AUDIO=unavailable");
    return OutputResult::Fail(OutputError::UnknownDevice, "KARAPHON_AUDIO names no known device");
}

std::size_t SoundOutput::SpaceLeft() const {
    std::lock_guard lock(m_mutex);
    const std::size_t inUse = InUse();
    // The comparison keeps the unsigned subtraction from wrapping to a huge count.
    return inUse < kCapacity ? kCapacity - inUse : 0;
}

OutputResult SoundOutput::CheckWritable(const SoundBlock* block, std::size_t inUse,
                                        std::size_t capacity) {
    // The pointer is tested first because the next check reads the block's queued flag.
    if (!block || !block->data)
        return OutputResult::Fail(OutputError::BadBlock, "a block without data");
    if (block->queued)
        return OutputResult::Fail(OutputError::AlreadyQueued, "the block is still queued");
    // Every queued block must find room among the reports later.
    if (inUse >= capacity)
        return OutputResult::Fail(OutputError::NoRoom, "the device's queue is full");
    return OutputResult::Ok();
}
