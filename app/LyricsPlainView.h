#pragma once
// Lyrics without times: the whole text, centred, for the user to scroll through.
// The text grows with the window's height.
#include "LyricsView.h"

class QPlainTextEdit;

class LyricsPlainView : public LyricsView {
public:
    explicit LyricsPlainView(const std::string& text, QWidget* parent = nullptr);

    void ShowTime(double) override {}
    QPlainTextEdit* TextBox() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* m_text;
};
