#include "controls/FramePacer.h"

#include "platform/qt/FrameBeat.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

class Pacer : public QObject {
public:
    explicit Pacer(QObject* parent) : QObject(parent) {}

    void Add(QWidget* widget) {
        const bool listed = std::any_of(m_pending.begin(), m_pending.end(),
                                        [&](const QPointer<QWidget>& w) { return w == widget; });
        if (!listed)
            m_pending.emplace_back(widget);
        // Frames fall on the screen's beat: what is asked for within one period (the
        // two meters' decay ticks, say, a moment apart) is drawn in the same frame, and
        // what the engine's states bring on a beat is drawn at once, in the same wake.
        FrameBeat::Schedule(
            this, [this] { Frame(); }, widget->screen(), kGraceNs);
    }

    int Pending() const { return int(m_pending.size()); }

private:
    // Work started this soon after a beat still belongs to it.
    static constexpr long long kGraceNs = 2'000'000;

    // Painted now, on the beat, one picture per window: update() would post a request
    // and wake the event loop once more for it, every frame.
    void Frame() {
        std::vector<QPointer<QWidget>> widgets;
        widgets.swap(m_pending);
        std::vector<std::pair<QPointer<QWidget>, QRegion>> windows;
        for (const QPointer<QWidget>& w : widgets) {
            if (!w)
                continue;
            // The window's repaint leaves out an opaque child (it is taken to be drawn
            // already), so such a widget asks for its own update.
            if (!w->isVisible() || !w->updatesEnabled() ||
                w->testAttribute(Qt::WA_OpaquePaintEvent) || w->autoFillBackground()) {
                w->update();
                continue;
            }
            QWidget* top = w->window();
            const QRect place(w->mapTo(top, QPoint(0, 0)), w->size());
            auto it = std::find_if(windows.begin(), windows.end(),
                                   [&](const auto& entry) { return entry.first == top; });
            if (it == windows.end())
                windows.emplace_back(top, QRegion(place));
            else
                it->second += place;
        }
        for (const auto& [top, region] : windows)
            if (top)
                top->repaint(region);
    }

    std::vector<QPointer<QWidget>> m_pending;
};

// One pacer for the application, ending with it.
Pacer* Instance() {
    static QPointer<Pacer> pacer;
    if (!pacer)
        pacer = new Pacer(QCoreApplication::instance());
    return pacer;
}

} // namespace

void FramePacer::Update(QWidget* widget) {
    if (widget)
        Instance()->Add(widget);
}

int FramePacer::Pending() {
    return Instance()->Pending();
}
