#pragma once
// Lyrics without times: the whole text with margins like the timed lines', for the
// user to scroll through. While the song plays the text follows it, scrolled by the
// share of the song played; a scroll of the user's own holds it where they put it
// for a while of the song (or until a seek back). The text grows with the window's
// height.
#include "app/lyrics/LyricsView.h"

#include <cstdint>
#include <string>

class QPlainTextEdit;

class LyricsPlainView : public LyricsView {
public:
    // lengthMs: the song's length (0 or less: unknown, the text then stays put).
    explicit LyricsPlainView(const std::string& text, std::int64_t lengthMs = -1,
                             QWidget* parent = nullptr);

    void ShowTime(double playedMs) override;
    QPlainTextEdit* TextBox() const { return m_text; }
    // Whether the text follows the song now (false for a while after a scroll).
    bool Following() const { return m_heldAtMs < 0; }

    // How long of the song a user's scroll holds the text.
    static constexpr double kHoldMs = 10000;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* m_text;
    std::int64_t m_lengthMs;
    double m_playedMs = 0;
    double m_heldAtMs = -1;
};
