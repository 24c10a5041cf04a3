/*
 * Picks the microphone backend from KARAPHON_AUDIO, read afresh on each call. With nothing set,
 * the sound server is tried first where it is built in, then PortAudio; a setting that starts with
 * "virtual" is parsed into options for the virtual stream, and other values mean no input. Open
 * and InputNames try the backends in the same order.
 */
#include "platform/audio/MicStream.h"

#include "platform/audio/PortAudioMicStream.h"
#ifdef KARAPHON_HAVE_PULSE
#include "platform/audio/PulseMicStream.h"
#endif
#include "platform/audio/VirtualMicStream.h"

#include <cstdlib>
#include <string_view>

namespace {

// The microphone's items of "virtual,...": mic=FILE, monitor=PATH and speed=X; the
// song's device checks the rest. A path runs to the next comma, or to the end when
// it is last. False when they are malformed.
bool ParseVirtualMic(std::string_view setting, VirtualMicStream::Options& options) {
    // Drops "virtual", which the caller has already matched; what is left must be empty or start
    // with a comma, so "virtualx" is malformed.
    setting.remove_prefix(7);
    while (!setting.empty()) {
        if (setting.front() != ',')
            return false;
        setting.remove_prefix(1);
        std::size_t end = setting.find(',');
        // record= takes the rest, commas and all.
        if (setting.substr(0, 7) == "record=")
            end = std::string_view::npos;
        const std::string_view item = setting.substr(0, end);
        if (item.substr(0, 4) == "mic=")
            options.micPath = std::string(item.substr(4));
        else if (item.substr(0, 12) == "mic-latency=") {
            const std::string number(item.substr(12));
            char* stop = nullptr;
            options.latencyMs = std::strtod(number.c_str(), &stop);
            // A stop short of the terminator means trailing text, as in "20ms". The negated
            // comparison also refuses NaN, which compares false with everything.
            if (number.empty() || *stop != '\0' || !(options.latencyMs >= 0) ||
                options.latencyMs > 10000)
                return false;
        } else if (item.substr(0, 8) == "monitor=")
            options.monitorPath = std::string(item.substr(8));
        else if (item.substr(0, 6) == "speed=") {
            const std::string number(item.substr(6));
            char* stop = nullptr;
            options.speed = std::strtod(number.c_str(), &stop);
            if (number.empty() || *stop != '\0' || !(options.speed >= 0))
                return false;
        }
        // Leaves the next comma in front for the check at the top of the loop: "mic=a.wav,speed=2"
        // becomes ",speed=2". Items not recognised here are skipped without an error.
        setting.remove_prefix(item.size());
    }
    return true;
}

} // namespace

MicResult MicStream::Open(const MicOptions& options, VoiceProcessor& processor,
                          std::unique_ptr<MicStream>& stream) {
    // Lets go of any stream the caller still holds before another is opened, and leaves the
    // pointer null on the failures returned below.
    stream.reset();
    const char* env = std::getenv("KARAPHON_AUDIO");
    // getenv gives null for an unset variable, and a string_view must not be built from null.
    const std::string_view setting = env ? env : "";
    if (setting.empty()) {
#ifdef KARAPHON_HAVE_PULSE
        // The sound server's own protocol where one answers: a block or two each way.
        const MicResult pulse = PulseMicStream::Create(options, processor, stream);
        // Only NoInput falls through to PortAudio; success or any other error is the final answer.
        if (pulse.error != MicError::NoInput)
            return pulse;
#endif
        return PortAudioMicStream::Create(options, processor, stream);
    }
    if (setting.substr(0, 7) == "virtual") {
        VirtualMicStream::Options virtualOptions;
        if (!ParseVirtualMic(setting, virtualOptions))
            return MicResult::Fail(MicError::BadSetting, "malformed KARAPHON_AUDIO=virtual");
        if (virtualOptions.micPath.empty())
            return MicResult::Fail(MicError::NoInput, "the virtual device has no microphone");
        return VirtualMicStream::Create(options, virtualOptions, processor, stream);
    }
    return MicResult::Fail(MicError::NoInput, "no input device");
}

std::vector<std::string> MicStream::InputNames() {
    const char* env = std::getenv("KARAPHON_AUDIO");
    const std::string_view setting = env ? env : "";
    if (setting.empty()) {
#ifdef KARAPHON_HAVE_PULSE
        std::vector<std::string> names = PulseMicStream::InputNames();
        // An empty list falls back to PortAudio, as NoInput does in Open.
        if (!names.empty())
            return names;
#endif
        return PortAudioMicStream::InputNames();
    }
    if (setting.substr(0, 7) == "virtual" && setting.find("mic=") != std::string_view::npos)
        return {"Virtual microphone"};
    return {};
}
