/*
 * Uses the state number as the index of the frame to draw: SetState and a press choose it, and
 * DrawFace looks it up. A release only reports the click, so the owner has to answer with
 * SetState.
 */
#include "controls/IndicatorButton.h"

#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"

#include <algorithm>
#include <string>

IndicatorButton::IndicatorButton(QWidget* parent) : SkinButton(parent) {}

bool IndicatorButton::LoadFrames(ResourceModule* module, const char* baseName, unsigned count) {
    m_frameCount = std::min<unsigned>(count, MAX_FRAMES);
    const std::string base = baseName ? baseName : "";
    // Every slot is written, so a reload with fewer frames leaves none of the earlier set behind.
    for (unsigned i = 0; i < MAX_FRAMES; ++i)
        m_frames[i] = i < m_frameCount ? LoadSkinBitmap(module, (base + std::to_string(i)).c_str())
                                       : QPixmap();
    if (m_frameCount < 2 || m_frames[1].isNull())
        return false;
    m_sizeFace = SizeOf(m_frames[1]);
    return true;
}

void IndicatorButton::SetState(int state) {
    m_state = state;
    update();
    const bool enable = state != 0;
    if (!enable)
        ReleaseCapture();
    setEnabled(enable);
}

// A frame number outside the loaded frames draws nothing.
void IndicatorButton::DrawFace(QPainter& painter, int state) {
    if (state >= 0 && static_cast<unsigned>(state) < m_frameCount)
        BitBlt(painter, 0, 0, m_frames[state]);
}

void IndicatorButton::OnLButtonDown() {
    if (!m_hover)
        SetCapture();
    // State 1 goes to 2 and any other state to 4: 3 becomes 4, and 4 stays 4.
    m_state = m_state == 1 ? 2 : 4;
    update();
}

void IndicatorButton::OnLButtonUp(const QPoint&) {
    ReleaseCapture();
    ReportClick();
}
