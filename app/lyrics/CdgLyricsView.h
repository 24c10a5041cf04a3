#pragma once
// The lyrics window's view for an MP3+G song: the CD+G graphics in place of text,
// following the played time that the window reads each frame.
#include "app/lyrics/LyricsView.h"

#include <string>
#include <vector>

class CdgView;

class CdgLyricsView : public LyricsView {
public:
    explicit CdgLyricsView(QWidget* parent = nullptr);

    // The graphics file; false when it cannot be read (nothing is shown then).
    bool Open(const std::string& path);
    void Load(std::vector<std::uint8_t> bytes);
    void ShowTime(double playedMs) override;
    void SetClock(const LyricsClock* clock) override;
    bool IsPicture() const override { return true; }
    CdgView* Graphics() const { return m_view; }

private:
    CdgView* m_view;
};
