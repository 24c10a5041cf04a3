#include "library/LibraryAnalyzer.h"

#include "media/LoudnessPool.h"

#include <cmath>
#include <optional>

namespace {

// Written in batches this small: a kill loses little, a reader is never held long.
constexpr int kWritesPerTransaction = 32;

} // namespace

LibraryResult LibraryAnalyzer::Analyze(AnalyzeReport& report, const Progress& progress,
                                       const Cancelled& cancelled, unsigned workers) {
    report = {};
    const std::vector<LibrarySong> songs = m_db.SongsWithoutLoudness();
    std::vector<std::string> paths;
    paths.reserve(songs.size());
    // A zipped song is measured through its zip, as the player opens it.
    for (const LibrarySong& s : songs)
        paths.push_back(s.path);
    AnalyzeProgress state;
    state.total = static_cast<std::int64_t>(songs.size());
    LibraryResult failure = LibraryResult::Ok();
    int pending = 0;
    bool open = false;
    // The pool calls this from its workers, never two at once: the one connection is
    // used by one thread at a time.
    auto keep = [&](std::size_t index, const LoudnessOutcome& outcome) {
        ++state.done;
        if (!failure)
            return;
        if (outcome.result.kind == ErrorKind::Interrupted)
            return;
        if (!outcome.result) {
            report.failed.push_back(SkippedFile{paths[index], outcome.result.reason, 0, 0});
        } else {
            if (!open) {
                failure = m_db.Begin();
                open = failure.ok();
                if (!open)
                    return;
            }
            const LoudnessFigures& f = outcome.figures;
            // A song too quiet to measure keeps no loudness and is levelled by nothing.
            if (f.HasLoudness()) {
                failure = m_db.SetLoudness(songs[index].id, f.integratedLufs,
                                           std::isfinite(f.truePeakDbtp)
                                               ? std::optional<double>(f.truePeakDbtp)
                                               : std::nullopt);
                ++report.measured;
            } else {
                ++report.silent;
            }
            if (failure && ++pending >= kWritesPerTransaction) {
                pending = 0;
                failure = m_db.Commit();
                open = false;
            }
        }
        if (progress)
            progress(state);
    };
    LoudnessPool::MeasureAll(paths, workers, cancelled, keep);
    if (open) {
        if (failure)
            failure = m_db.Commit();
        if (!failure)
            m_db.Rollback();
    }
    if (!failure)
        return failure;
    report.cancelled = cancelled && cancelled();
    return report.cancelled ? LibraryResult::Fail(LibraryErrorKind::Cancelled)
                            : LibraryResult::Ok();
}
