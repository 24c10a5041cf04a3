#include "FrameBeat.h"

#include <QElapsedTimer>
#include <QScreen>

namespace {

QElapsedTimer& Origin() {
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin;
}

} // namespace

long long FrameBeat::PeriodNs(const QScreen* screen) {
    const double rate = screen && screen->refreshRate() >= 1.0 ? screen->refreshRate() : 60.0;
    return static_cast<long long>(1e9 / rate);
}

int FrameBeat::MsToNext(const QScreen* screen, long long graceNs) {
    const long long period = PeriodNs(screen);
    const long long now = Origin().nsecsElapsed();
    const long long since = now % period;
    if (since < graceNs)
        return 0;
    return static_cast<int>((period - since + 999'999) / 1'000'000);
}
