#include "platform/qt/FrameBeat.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

class Beat : public QObject {
public:
    explicit Beat(QObject* parent) : QObject(parent) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Beat::Fire);
    }

    // due: on NowNs()'s clock.
    void Schedule(QObject* receiver, std::function<void()> call, long long due) {
        auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                               [&](const Waiting& w) { return w.receiver == receiver; });
        // A receiver already waiting keeps its first call and the new one is dropped; only the due
        // time can move, and only earlier.
        if (it == m_waiting.end())
            m_waiting.push_back({receiver, std::move(call), due});
        else
            it->due = std::min(it->due, due);
        Arm();
    }

private:
    struct Waiting {
        QPointer<QObject> receiver;
        std::function<void()> call;
        long long due;
    };

    void Arm() {
        if (m_waiting.empty()) {
            m_timer.stop();
            return;
        }
        long long first = m_waiting.front().due;
        for (const Waiting& w : m_waiting)
            first = std::min(first, w.due);
        const long long wait = std::max(0LL, first - FrameBeat::NowNs());
        m_timer.start(int((wait + 999'999) / 1'000'000));
    }

    // Calls what is due, in the order asked. What that asks for within the grace goes
    // in a further round of the same wake (the repaints the states bring, say), not in
    // another turn of the event loop; anything later waits for its beat.
    void Fire() {
        for (int round = 0; round < kRounds; ++round) {
            const long long now = FrameBeat::NowNs();
            std::vector<Waiting> due;
            for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                if (it->due <= now) {
                    due.push_back(std::move(*it));
                    it = m_waiting.erase(it);
                } else {
                    ++it;
                }
            }
            if (due.empty())
                break;
            for (const Waiting& w : due)
                if (w.receiver)
                    w.call();
        }
        Arm();
    }

    // Rounds in one wake; work that keeps asking at once goes on by the timer.
    static constexpr int kRounds = 4;

    QTimer m_timer;
    std::vector<Waiting> m_waiting;
};

long long PeriodNs(const QScreen* screen) {
    const double rate = screen && screen->refreshRate() >= 1.0 ? screen->refreshRate() : 60.0;
    return static_cast<long long>(1e9 / rate);
}

// One beat for the program, ending with it.
Beat* Instance() {
    static QPointer<Beat> beat;
    if (!beat)
        beat = new Beat(QCoreApplication::instance());
    return beat;
}

} // namespace

void FrameBeat::Schedule(QObject* receiver, std::function<void()> call, const QScreen* screen,
                         long long graceNs) {
    if (!receiver)
        return;
    const long long period = PeriodNs(screen);
    const long long now = FrameBeat::NowNs();
    const long long due = now % period < graceNs ? now : (now / period + 1) * period;
    Instance()->Schedule(receiver, std::move(call), due);
}

void FrameBeat::ScheduleAt(QObject* receiver, std::function<void()> call, const QScreen* screen,
                           long long dueNs) {
    if (!receiver)
        return;
    const long long period = PeriodNs(screen);
    const long long due = std::max(0LL, dueNs + period - 1) / period * period;
    Instance()->Schedule(receiver, std::move(call), due);
}

long long FrameBeat::NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
