#include "controls/IndicatorButton.h"

#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"

#include <algorithm>
#include <string>

IndicatorButton::IndicatorButton(QWidget* parent) : SkinButton(parent) {}

bool IndicatorButton::LoadFrames(ResourceModule* hModule, const char* pszBase, unsigned nCount) {
    m_frameCount = std::min<unsigned>(nCount, MAX_FRAMES);
    const std::string base = pszBase ? pszBase : "";
    for (unsigned i = 0; i < MAX_FRAMES; ++i)
        m_frames[i] = i < m_frameCount ? LoadSkinBitmap(hModule, (base + std::to_string(i)).c_str())
                                       : QPixmap();
    if (m_frameCount < 2 || m_frames[1].isNull())
        return false;
    m_sizeFace = SizeOf(m_frames[1]);
    return true;
}

void IndicatorButton::SetState(int nState) {
    m_state = nState;
    update();
    const bool enable = nState != 0;
    if (!enable)
        ReleaseCapture();
    setEnabled(enable);
}

// A frame number outside the loaded frames draws nothing.
void IndicatorButton::DrawFace(QPainter& painter, int nState) {
    if (nState >= 0 && static_cast<unsigned>(nState) < m_frameCount)
        BitBlt(painter, 0, 0, m_frames[nState]);
}

void IndicatorButton::OnLButtonDown() {
    if (!m_hover)
        SetCapture();
    m_state = m_state == 1 ? 2 : 4;
    update();
}

void IndicatorButton::OnLButtonUp(const QPoint&) {
    ReleaseCapture();
    ReportClick();
}
