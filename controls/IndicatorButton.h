#pragma once
// A skinned button with two faces the owner switches between, from numbered frames:
// 0 disabled, 1 and 2 the first face (normal, pressed), 3 and 4 the second face. A
// press shows the pressed frame of the current face; a release reports the click
// wherever the pointer is and leaves the pressed frame until the owner sets the next.
#include "controls/SkinButton.h"

constexpr unsigned MAX_FRAMES = 10;

class IndicatorButton : public SkinButton {
public:
    explicit IndicatorButton(QWidget* parent = nullptr);

    // Frames base + "0" to base + (count - 1), at most MAX_FRAMES; true when frame 1
    // loaded (it sets the size).
    bool LoadFrames(ResourceModule* module, const char* baseName, unsigned count);
    unsigned FrameCount() const { return m_frameCount; }
    // Shows frame state; frame 0 also disables the window, any other enables it.
    void SetState(int state) override;
    void DrawFace(QPainter& painter, int state) override;

protected:
    void OnLButtonDown() override;
    void OnLButtonUp(const QPoint& point) override;

private:
    QPixmap m_frames[MAX_FRAMES];
    unsigned m_frameCount = 0;
};
