#pragma once
// How GoogleTest prints the steady clock's times and durations in a failure: in
// nanoseconds, not as the raw bytes of an unknown type. (GCC 12's <chrono> has no
// operator<< yet, and GoogleTest finds a printer only in the type's own namespace.)
#include <chrono>
#include <ostream>

namespace std::chrono {

template <class Rep, class Period> void PrintTo(const duration<Rep, Period>& d, std::ostream* os) {
    *os << std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() << " ns";
}

inline void PrintTo(const steady_clock::time_point& t, std::ostream* os) {
    *os << std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()
        << " ns on the steady clock";
}

} // namespace std::chrono
