#include "FramePacer.h"

#include "FrameBeat.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

class Pacer : public QObject {
public:
    explicit Pacer(QObject* parent) : QObject(parent) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Pacer::Frame);
    }

    void Add(QWidget* widget) {
        const bool listed = std::any_of(m_pending.begin(), m_pending.end(),
                                        [&](const QPointer<QWidget>& w) { return w == widget; });
        if (!listed)
            m_pending.emplace_back(widget);
        if (m_timer.isActive())
            return;
        // Frames fall on the screen's beat: what is asked for within one period (the
        // two meters' decay ticks, say, a moment apart) is drawn in the same frame, and
        // what the engine's states bring on a beat is drawn at once, in the same wake.
        m_timer.start(FrameBeat::MsToNext(widget->screen(), kGraceNs));
    }

    int Pending() const { return int(m_pending.size()); }

private:
    void Frame() {
        std::vector<QPointer<QWidget>> widgets;
        widgets.swap(m_pending);
        for (const QPointer<QWidget>& w : widgets)
            if (w)
                w->update();
    }

    // Work started this soon after a beat still belongs to it.
    static constexpr long long kGraceNs = 2'000'000;

    QTimer m_timer;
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
