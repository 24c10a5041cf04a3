/*
 * Posts each engine event to the target window, with its values packed into the message
 * parameters.
 */
#include "app/core/WindowNotifications.h"

#include "app/core/PlayerMessages.h"
#include "platform/qt/UiServices.h"

WindowHandle WindowNotifications::Target() const {
    return m_window ? m_window : Ui().MainWindow();
}

void WindowNotifications::OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight,
                                     std::int64_t showNs) {
    // Peaks of 2 and 3 give 2 + 65536 × 3 = 196610; two peaks of 65535 still fit in 32 bits.
    const std::uintptr_t peaks = std::uintptr_t(peakLeft) + 65536u * std::uintptr_t(peakRight);
    Ui().PostMessageAt(Target(), UM_POSITION, peaks, std::intptr_t(peaks), showNs);
}

void WindowNotifications::OnPlayEnd(std::uint32_t playback) {
    Ui().PostMessage(Target(), UM_PLAY_END, std::uintptr_t(playback), 0);
}

void WindowNotifications::OnDecoderHelp() {
    Ui().PostMessage(Target(), UM_DECODER_HELP, 0, 0);
}
