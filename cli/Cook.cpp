#include "cli/Cook.h"

#include "cli/ConsoleUi.h"
#include "engine/BassHistory.h"
#include "engine/EngineNotifications.h"
#include "engine/SoundExport.h"
#include "media/OpenAudioSource.h"
#include "media/OutputWavFile.h"
#include "texts/ResultMessage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kToolName = "karaphon-cook";
// How often the bar is brought up to date while nothing finishes: the elapsed time
// it shows moves once a second.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// The progress of one export, read by the run's thread to draw the bar. An interrupt
// removes the unfinished output: a cut-short file would pass for the song.
class JobMonitor final : public ExportMonitor {
public:
    explicit JobMonitor(std::atomic<int>& percent) : m_percent(percent) {}
    void OnExportProgress(int percent) override {
        m_percent.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
    }
    bool ExportCancelled() override { return ConsoleUi::Interrupted(); }
    bool KeepCancelledOutput() const override { return false; }

private:
    std::atomic<int>& m_percent;
};

// Where two names end up as one file: the same name in the same folder, the folder
// made absolute with its links and dots resolved (so "song.cooked.wav" and
// "./song.cooked.wav" meet), or an existing file reached by both.
std::string SameOutputKey(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const fs::path existing = fs::canonical(path, ec); !ec)
        return existing.string();
    const fs::path given(path);
    const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    fs::path full = fs::canonical(folder, ec);
    if (ec)
        full = fs::absolute(folder, ec).lexically_normal();
    return (full / given.filename()).string();
}

// Files that sit beside karaoke songs and are no songs themselves, by extension in
// any case: what they are.
const char* CompanionKind(const std::string& path) {
    static const struct {
        const char* extension;
        const char* kind;
    } kCompanions[] = {
        {".lrc", "lyrics"}, {".srt", "lyrics"}, {".ass", "lyrics"},
        {".ssa", "lyrics"}, {".vtt", "lyrics"}, {".cdg", "graphics"},
    };
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& companion : kCompanions)
        if (extension == companion.extension)
            return companion.kind;
    return nullptr;
}

// The song a companion belongs to: its folder and name without the extension.
std::string SongKey(const std::string& path) {
    const std::filesystem::path given(path);
    return SameOutputKey((given.parent_path() / given.stem()).string());
}

} // namespace

// One input of the run. Written by the worker that exports it, read by the run's
// thread once `finished` is set under the run's lock.
struct Cook::Job {
    std::string input;
    std::string target;
    std::string refusal; // set before the run starts: the file is not exported
    std::string note;    // set before the run starts: passed over, which is no failure
    std::atomic<int> percent{0};
    bool started = false;
    bool finished = false;
    bool reported = false;
    Result result;
    bool Skipped() const { return !refusal.empty() || !note.empty(); }
};

// The workers: each takes the next input not yet started, until none is left or the
// run is interrupted. Only the run's thread prints.
class Cook::Jobs {
public:
    Jobs(Cook& cook, std::vector<std::unique_ptr<Job>>& jobs) : m_cook(cook), m_jobs(jobs) {}

    void Start(int workers) {
        {
            std::lock_guard lock(m_mutex);
            m_workers = std::size_t(workers);
        }
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { Work(); });
    }

    // Waits until a job finishes (or a while), then gives the jobs finished since the
    // last call, in the order they finished. Empty and done() once all have ended.
    std::vector<Job*> Wait(bool& done) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kRedrawEvery, [this] { return !m_arrived.empty() || Idle(); });
        std::vector<Job*> arrived;
        arrived.swap(m_arrived);
        done = arrived.empty() && Idle();
        return arrived;
    }

    // What the bar shows of the jobs still running: their percentages and the newest.
    int RunningPercent(std::string& label) {
        std::lock_guard lock(m_mutex);
        int sum = 0;
        for (const auto& job : m_jobs)
            if (job->started && !job->finished) {
                sum += job->percent.load(std::memory_order_relaxed);
                label = std::filesystem::path(job->input).filename().string();
            }
        return sum;
    }

    void Join() {
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    void Work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::lock_guard lock(m_mutex);
                while (m_next < m_jobs.size() && m_jobs[m_next]->Skipped())
                    ++m_next;
                if (m_next == m_jobs.size() || ConsoleUi::Interrupted()) {
                    ++m_stopped;
                    m_changed.notify_all();
                    return;
                }
                job = m_jobs[m_next++].get();
                job->started = true;
            }
            JobMonitor monitor(job->percent);
            Result result = m_cook.CookFile(job->input, job->target, monitor);
            std::lock_guard lock(m_mutex);
            job->result = std::move(result);
            job->finished = true;
            m_arrived.push_back(job);
            m_changed.notify_all();
        }
    }

    Cook& m_cook;
    std::vector<std::unique_ptr<Job>>& m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
    std::size_t m_next = 0;
    bool Idle() const { return m_stopped == m_workers; }

    std::size_t m_workers = 0;
    std::size_t m_stopped = 0; // workers that have ended
    std::vector<Job*> m_arrived;
};

std::string Cook::DefaultOutputName(const std::string& path) {
    return OutputWavFile::ProposedName(path);
}

Cook::Cook(const CookOptions::Settings& settings, ConsoleUi& ui, bool quiet, std::FILE* out,
           int jobs)
    : m_settings(settings), m_ui(ui), m_quiet(quiet), m_out(out), m_jobs(std::max(1, jobs)) {}

int Cook::Run(const std::vector<std::string>& inputs, const std::string& output) {
    // Lyrics and graphics files given with the songs (karaphon-cook * in a karaoke
    // folder) are no songs: each is passed over when its song is given too, or else
    // refused; like any other name that is no song, none takes part in the collision
    // check.
    std::map<std::string, std::string> songs; // song key -> the song's name as given
    for (const std::string& input : inputs)
        if (SourceKindOf(input) != SourceKind::Unsupported)
            songs.emplace(SongKey(input), input);
    std::vector<std::string> targets;
    std::vector<std::string> songInputs, songTargets;
    for (const std::string& input : inputs) {
        targets.push_back(output.empty() ? DefaultOutputName(input) : output);
        if (SourceKindOf(input) != SourceKind::Unsupported) {
            songInputs.push_back(input);
            songTargets.push_back(targets.back());
        }
    }
    if (RefuseCollisions(songInputs, songTargets))
        return CookOptions::kUsageStatus;

    std::vector<std::unique_ptr<Job>> jobs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto job = std::make_unique<Job>();
        job->input = inputs[i];
        job->target = targets[i];
        if (const char* kind = CompanionKind(inputs[i])) {
            const auto song = songs.find(SongKey(inputs[i]));
            if (song != songs.end())
                job->note = std::string("the ") + kind + " of " + song->second + ", passed over";
            else
                job->refusal = std::string("is a ") + kind + " file, not a song; nothing written";
        } else if (WouldOverwriteInput(targets[i], inputs)) {
            job->refusal =
                "its output \"" + targets[i] + "\" is one of the input files; it is left alone";
        }
        jobs.push_back(std::move(job));
    }

    bool allWritten = true;
    std::size_t nextListed = 0;
    int done = 0;
    const auto report = [&](Job& job) {
        if (!job.note.empty()) {
            ReportFailure(job.input, job.note);
        } else if (!job.refusal.empty()) {
            ReportFailure(job.input, job.refusal);
            allWritten = false;
        } else if (!job.result) {
            ReportFailure(job.input, ReasonText(job.result));
            allWritten = false;
        } else if (!job.result.warning.empty()) {
            ReportFailure(job.input, "warning: " + job.result.warning);
        }
        job.reported = true;
        ++done;
        for (; nextListed < jobs.size() && jobs[nextListed]->reported; ++nextListed)
            if (!jobs[nextListed]->Skipped() && jobs[nextListed]->result)
                allWritten = List(*jobs[nextListed]) && allWritten;
    };
    for (auto& job : jobs)
        if (job->Skipped())
            report(*job);

    const auto started = std::chrono::steady_clock::now();
    Jobs workers(*this, jobs);
    const int runnable =
        int(std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return !j->Skipped(); }));
    workers.Start(std::min(m_jobs, runnable));
    for (bool finished = false, first = true; !finished; first = false) {
        if (!first)
            for (Job* job : workers.Wait(finished))
                report(*job);
        ConsoleUi::RunProgress progress;
        progress.total = int(jobs.size());
        progress.done = done;
        const int running = workers.RunningPercent(progress.label);
        progress.percent = progress.total ? (done * 100 + running) / progress.total : 100;
        progress.elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double share =
            progress.total ? (done * 100.0 + running) / (progress.total * 100.0) : 1;
        if (share >= 1)
            progress.remaining = 0;
        else if (share > 0.005 && progress.elapsed > 1.0)
            progress.remaining = progress.elapsed * (1 - share) / share;
        if (!finished)
            m_ui.ShowProgress(progress);
    }
    workers.Join();
    m_ui.ClearBar();
    if (ConsoleUi::Interrupted())
        return kInterruptedStatus;
    return allWritten ? 0 : 1;
}

Result Cook::CookFile(const std::string& input, const std::string& output, ExportMonitor& monitor) {
    std::unique_ptr<AudioSource> source;
    Result result = OpenAudioSource(input, SourceUse::Export, source, ConsoleUi::Interrupted);
    if (!result)
        return result;
    // As at the start of the player: no bass history from the file before.
    BassHistory history;
    return ExportFile(*source, input, output, Settings(), history, monitor);
}

FilterParams Cook::Settings() const {
    FilterParams p = StartupSaveSettings();
    p.bassOn = m_settings.bassOn;
    p.bassWindow = m_settings.bassWindow;
    p.leftPanWeight = m_settings.leftPanWeight;
    p.rightPanWeight = m_settings.rightPanWeight;
    p.volume = m_settings.volume;
    p.volumeOn = m_settings.volumeOn ? true : false;
    p.method = m_settings.method;
    p.voiceLevel = m_settings.voiceLevel;
    p.key = m_settings.key;
    p.tempo = m_settings.tempo;
    return p;
}

// Two inputs whose outputs are one file ("song.wav song.mp3", "t.wav t.WAV") would
// have the second replace the first: the run is refused before anything is written.
bool Cook::RefuseCollisions(const std::vector<std::string>& inputs,
                            const std::vector<std::string>& targets) const {
    std::map<std::string, std::vector<std::size_t>> byOutput;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string key = SameOutputKey(targets[i]);
        auto& users = byOutput[key];
        if (users.empty())
            order.push_back(key);
        users.push_back(i);
    }
    bool refused = false;
    for (const std::string& key : order) {
        const auto& users = byOutput[key];
        if (users.size() < 2)
            continue;
        std::string names;
        for (std::size_t k = 0; k < users.size(); ++k)
            names += (k == 0 ? "" : k + 1 == users.size() ? " and " : ", ") + inputs[users[k]];
        const char* all =
            users.size() == 2 ? " would both be written to \"" : " would all be written to \"";
        m_ui.PrintLine(std::string(kToolName) + ": " + names + all + targets[users[0]] +
                       "\"; nothing was written (rename the inputs, or " +
                       "cook them one at a time with -o)");
        refused = true;
    }
    return refused;
}

// Writing an output over a file that this run reads (or has read) would destroy the
// user's input, e.g. "a.wav a.cooked.wav" or "-o a.wav" given with a.wav's own name.
bool Cook::WouldOverwriteInput(const std::string& output,
                               const std::vector<std::string>& inputs) const {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input == output || std::filesystem::equivalent(input, output, ec))
            return true;
    }
    return false;
}

void Cook::ReportFailure(const std::string& input, const std::string& reason) const {
    m_ui.PrintLine(std::string(kToolName) + ": " + input + ": " + reason);
}

// A listing that cannot be written (a closed pipe) does not stop the exports; it
// shows in the exit status.
bool Cook::List(const Job& job) {
    if (m_quiet || m_listingFailed)
        return !m_listingFailed;
    // "-o /dev/stdout": the sound went where the listing goes, and a line after it
    // would be read as samples.
    struct stat out {
    }, target{};
    if (::fstat(::fileno(m_out), &out) == 0 && ::stat(job.target.c_str(), &target) == 0 &&
        out.st_dev == target.st_dev && out.st_ino == target.st_ino)
        return true;
    if (std::fprintf(m_out, "%s -> %s\n", job.input.c_str(), job.target.c_str()) < 0 ||
        std::fflush(m_out) != 0)
        m_listingFailed = true;
    return !m_listingFailed;
}
