#pragma once
// Measures the loudness of many songs on all cores, in the background: every worker
// runs at the lowest priority the system has (SCHED_IDLE, and the nicest nice value
// where that is refused), so that playing and the window never wait for it. It
// writes nothing: the figures are returned for the caller to keep.
#include "media/LoudnessMeter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LoudnessOutcome {
    std::string path;
    Result result; // ErrorKind::Interrupted for a song the cancel reached first
    LoudnessFigures figures;
};

class LoudnessPool {
public:
    // Called once per song, as each is measured, in any order; never two at once.
    using Progress = std::function<void(std::size_t index, const LoudnessOutcome& outcome)>;

    // Measures every path on workers threads (0: one per core, at most one per song)
    // and returns the outcomes in the order of paths. cancelled, when given, is asked
    // from the workers between blocks and must be safe to call from any thread; once
    // it says true, what is left is not measured.
    static std::vector<LoudnessOutcome> MeasureAll(const std::vector<std::string>& paths,
                                                   unsigned workers = 0,
                                                   const std::function<bool()>& cancelled = {},
                                                   const Progress& progress = {});

    // Puts the calling thread at the lowest priority; true when it took.
    static bool LowerThisThread();
};
