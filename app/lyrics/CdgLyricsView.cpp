#include "app/lyrics/CdgLyricsView.h"

#include "app/lyrics/LyricsClock.h"
#include "controls/CdgView.h"

#include <QVBoxLayout>

CdgLyricsView::CdgLyricsView(QWidget* parent) : LyricsView(parent), m_view(new CdgView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

bool CdgLyricsView::Open(const std::string& path) {
    return m_view->Open(path);
}

void CdgLyricsView::Load(std::vector<std::uint8_t> bytes) {
    m_view->Load(std::move(bytes));
}

// The window already calls this once a frame, so the screen is brought up to date
// now rather than at the view's own next frame.
void CdgLyricsView::ShowTime(double playedMs) {
    m_view->ShowPacketNow(CdgDecoder::PacketsAtMs(playedMs));
}

// The screen drawn is the one due at the moment of drawing: a paint that comes late
// (a busy machine, a slow display) still shows what is heard then.
void CdgLyricsView::SetClock(const LyricsClock* clock) {
    if (!clock) {
        m_view->SetPacketSource({});
        return;
    }
    m_view->SetPacketSource([clock] { return CdgDecoder::PacketsAtMs(clock->PlayedMs()); });
}
