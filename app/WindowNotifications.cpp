/*
 * Turns playback events into messages posted to the chosen window, or to the main window when none
 * is set.
 */
#include "WindowNotifications.h"

#include "PlayerMessages.h"
#include "UiServices.h"

HWND WindowNotifications::Target() const {
    return m_window ? m_window : Ui().MainWindow();
}

void WindowNotifications::OnPosition(std::uint16_t peakLeft, std::uint16_t peakRight,
                                     std::int64_t showNs) {
    // Left peak in the low 16 bits, right above: 3 and 2 give 3 + 131072 = 131075.
    const WPARAM peaks = WPARAM(peakLeft) + 65536u * WPARAM(peakRight);
    Ui().PostMessageAt(Target(), UM_POSITION, peaks, LPARAM(peaks), showNs);
}

void WindowNotifications::OnPlayEnd(std::uint32_t playback) {
    Ui().PostMessage(Target(), UM_PLAY_END, WPARAM(playback), 0);
}

void WindowNotifications::OnDecoderHelp() {
    Ui().PostMessage(Target(), UM_DECODER_HELP, 0, 0);
}
