#include "media/LoudnessPool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

bool LoudnessPool::LowerThisThread() {
    // SCHED_IDLE runs only when a core would otherwise be idle. On Linux a thread's id
    // names that thread alone for setpriority, so the nice value stays with the worker.
    sched_param param{};
    const bool idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    const bool nice = setpriority(PRIO_PROCESS, id_t(gettid()), 19) == 0;
    return idle || nice;
}

std::vector<LoudnessOutcome> LoudnessPool::MeasureAll(const std::vector<std::string>& paths,
                                                      unsigned workers,
                                                      const std::function<bool()>& cancelled,
                                                      const Progress& progress) {
    std::vector<LoudnessOutcome> outcomes(paths.size());
    if (paths.empty())
        return outcomes;
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<std::size_t>(workers, paths.size()));

    // Each worker takes the next song and writes only that song's outcome.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex reporting; // one Progress call at a time
    const auto isCancelled = [&] {
        if (stop.load(std::memory_order_relaxed))
            return true;
        if (cancelled && cancelled()) {
            stop.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    };
    const auto work = [&] {
        LowerThisThread();
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
            LoudnessOutcome& outcome = outcomes[i];
            outcome.path = paths[i];
            if (isCancelled())
                outcome.result = Result::Fail(ErrorKind::Interrupted, {}, paths[i]);
            else
                outcome.result = LoudnessMeter::MeasureFile(paths[i], outcome.figures, isCancelled);
            if (progress) {
                std::lock_guard lock(reporting);
                progress(i, outcome);
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    return outcomes;
}
