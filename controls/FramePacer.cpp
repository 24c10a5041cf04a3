#include "FramePacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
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
        // Frames fall on a steady beat of the refresh period, as a screen's do: what
        // is asked for within one period (the two meters' decay ticks, say, a moment
        // apart) is drawn in the same frame.
        const QScreen* s = widget->screen();
        const double rate = s && s->refreshRate() >= 1.0 ? s->refreshRate() : 60.0;
        const qint64 period = qint64(1e9 / rate);
        if (!m_beat.isValid())
            m_beat.start();
        const qint64 now = m_beat.nsecsElapsed();
        const qint64 next = (now / period + 1) * period;
        m_timer.start(int((next - now + 999'999) / 1'000'000));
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

    QTimer m_timer;
    QElapsedTimer m_beat;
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
