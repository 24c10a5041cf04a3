#pragma once
// The engine's notifications as messages posted to a window (UM_POSITION, UM_PLAY_END,
// UM_DECODER_HELP), so that they are handled on the window's thread. The Qt services
// carry posts from the engine's thread through a preallocated ring: nothing is
// allocated on that thread.
#include "engine/EngineNotifications.h"
#include "platform/WinTypes.h"

class WindowNotifications final : public EngineNotifications {
public:
    // window: nullptr means the services' main window at the time of each post.
    explicit WindowNotifications(WindowHandle window = nullptr) : m_window(window) {}

    void OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight, std::int64_t showNs) override;
    void OnPlayEnd(std::uint32_t playback) override;
    void OnDecoderHelp() override;

private:
    WindowHandle Target() const;

    WindowHandle m_window;
};
