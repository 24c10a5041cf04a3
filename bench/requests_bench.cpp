// The request page under load: CLIENTS phones searching at once for SECONDS on loopback,
// each from an address of its own (127.0.0.X, so that each has its own budget) and at an
// as-you-type pace, against a library of SONGS songs; meanwhile a refill thread keeps an
// output device fed block by block, as the engine's thread does, and the device counts
// the times it ran dry. Prints the answers' latency, their statuses and the underruns.
//
//   karaphon-requests-bench [--clients 50] [--seconds 60] [--songs 20000] [--pace-ms 150]
//
// With --clients 0 it only serves the page for SECONDS and prints its address, to be
// tried by hand from a browser or with curl.
//
// The device is KARAPHON_AUDIO's (the default device through PortAudio, e.g. on the
// private sound server of tests/pulse/start-pulse.sh; only that one counts underruns).
#include "library/LibraryDatabase.h"
#include "platform/audio/SoundOutput.h"
#include "requests/LibraryRequestSearch.h"
#include "requests/RequestServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Song names and client queries draw on the same words, so a query is the beginning of a word the
// library's artists and titles are built from.
const char* const kWords[] = {"love",   "night", "queen", "dance", "heart", "fire", "dream",
                              "rain",   "road",  "star",  "blue",  "girl",  "time", "home",
                              "summer", "light", "money", "river", "angel", "crazy"};

// Only Search does real work. Adding a request, the pending count and the rotation give empty
// answers, so the load falls on the search alone.
class BenchDesk : public RequestDesk {
public:
    explicit BenchDesk(std::string path) : m_search(std::move(path)) {}
    std::vector<RequestSong> Search(const std::string& words, int limit) override {
        return m_search.Search(words, limit);
    }
    RequestOutcome AddRequest(const SongRequest&) override { return {}; }
    int PendingCount() override { return 0; }
    RequestRotation Rotation() override { return {}; }

private:
    LibraryRequestSearch m_search;
};

// A stand-in for the engine's thread: every played block is refilled and written back
// at once, with a tone, so the device never waits on anything but this thread.
class Feeder : public BlockPlayedSink {
public:
    // Only queues the block and wakes Run, which does the refilling on its own thread. The inner
    // scope frees the mutex before the notify, so the woken thread does not run straight into a
    // held lock.
    bool PostBlockPlayed(const BlockPlayed& report) override {
        {
            std::lock_guard lock(m_mutex);
            m_played.push_back(report.block);
        }
        m_wake.notify_one();
        return true;
    }

    // Blocks until stop is set. On false, why holds the reason and underruns is left untouched; on
    // true, underruns holds the device's count.
    bool Run(std::atomic<bool>& stop, unsigned& underruns, std::string& why) {
        SoundFormat format;
        std::unique_ptr<SoundOutput> output;
        const OutputResult opened = SoundOutput::Open(format, *this, output);
        if (!opened) {
            why = opened.reason;
            return false;
        }
        // Sixteen blocks of 2048 frames are 32768 frames, about 743 ms at the 44100 Hz the tone is
        // computed for. A frame is 4 bytes: two 16-bit samples.
        constexpr int kBlocks = 16, kFrames = 2048;
        std::vector<std::vector<std::uint8_t>> data(kBlocks,
                                                    std::vector<std::uint8_t>(kFrames * 4));
        std::vector<SoundBlock> blocks(kBlocks);
        // Kept across blocks so the tone runs on unbroken: a block holds about 20.4 cycles of 440
        // Hz, so starting each one at zero would put a jump at every join.
        double phase = 0;
        auto fill = [&](SoundBlock* block) {
            // The block's pointer is const, but the bytes belong to the writable vectors in data,
            // so casting the const away is allowed here.
            auto* samples = reinterpret_cast<std::int16_t*>(const_cast<std::uint8_t*>(block->data));
            for (int i = 0; i < kFrames; ++i) {
                const auto s = std::int16_t(3000 * std::sin(phase));
                phase += 2 * M_PI * 440 / 44100;
                samples[2 * i] = samples[2 * i + 1] = s;
            }
        };
        // Every block is queued once before the loop. From then on a block is written again only
        // after the device has reported it played.
        for (int i = 0; i < kBlocks; ++i) {
            blocks[i].data = data[i].data();
            blocks[i].bytes = kFrames * 4;
            fill(&blocks[i]);
            output->Write(&blocks[i]);
        }
        while (!stop) {
            SoundBlock* block = nullptr;
            {
                std::unique_lock lock(m_mutex);
                // Setting stop does not signal m_wake, so the timeout bounds how long the loop can
                // take to notice it when no blocks come back.
                m_wake.wait_for(lock, std::chrono::milliseconds(200),
                                [&] { return !m_played.empty(); });
                if (m_played.empty())
                    continue;
                block = m_played.front();
                m_played.pop_front();
            }
            // Done outside the lock, so a block reported meanwhile need not wait for the sine loop
            // or the write.
            fill(block);
            output->Write(block);
        }
        underruns = output->Underruns();
        // data and blocks were declared after output and would be destroyed before it, so the
        // device is closed while they still exist.
        output->Close();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<SoundBlock*> m_played;
};

// Each client thread fills one of these alone, and they are added up after the joins, so no lock
// is needed. latencyMs has one entry for every whole answer of whatever status, so its size is ok
// + limited + other.
struct ClientStats {
    std::vector<double> latencyMs;
    long ok = 0, limited = 0, other = 0, failed = 0;
};

// One phone: a connection kept open from its own loopback address, a search at every
// pace, the answer read whole.
void Client(int index, quint16 port, int paceMs, Clock::time_point end, ClientStats& stats) {
    // Seeded from the index, so a client types the same sequence of words in every run while
    // different clients type different ones.
    std::mt19937 random(unsigned(index) * 7919u);
    auto connectNew = [&]() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The last byte is 10 for client 0 and 59 for client 49; from client 246 on the sum
        // carries into the next byte.
        local.sin_addr.s_addr = htonl(0x7f000000u + 10u + unsigned(index));
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    int fd = connectNew();
    auto next = Clock::now();
    while (Clock::now() < end) {
        // Counted from the previous slot, not from now, so the answer's time is part of the pace:
        // at 150 ms, a 40 ms answer leaves a 110 ms sleep. After a 400 ms answer the sleep returns
        // at once and searches follow back to back until the schedule is caught up.
        next += std::chrono::milliseconds(paceMs);
        const char* word = kWords[random() % std::size(kWords)];
        // One letter up to the whole word: "queen" gives anything from "q" to "queen". The words
        // are plain lowercase letters, so the query needs no URL escaping.
        const std::string typed(word, 1 + random() % std::strlen(word));
        const std::string request =
            "GET /api/search?q=" + typed + " HTTP/1.1\r\nHost: bench\r\n\r\n";
        const auto t0 = Clock::now();
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a
        // SIGPIPE that would end the process. A failed connect shows up here too, as a negative
        // fd, and is tried again once per pace.
        if (fd < 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            ++stats.failed;
            if (fd >= 0)
                ::close(fd);
            fd = connectNew();
            std::this_thread::sleep_until(next);
            continue;
        }
        std::string answer;
        // The largest value stands for "length not known yet" and keeps the loop reading until the
        // blank line after the headers has arrived.
        std::size_t want = std::string::npos;
        char buffer[16384];
        while (answer.size() < want) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, std::size_t(n));
            const std::size_t head = answer.find("\r\n\r\n");
            if (head != std::string::npos && want == std::string::npos) {
                const std::size_t at = answer.find("Content-Length: ");
                // With the blank line at 120 and a length of 350, want is 120 + 4 + 350 = 474. The
                // 16 skips "Content-Length: " itself. A missing header gives npos, which is not
                // below head, so the body counts as empty; a match inside the body is ignored
                // likewise.
                want = head + 4 + (at < head ? std::stoul(answer.substr(at + 16)) : 0);
            }
        }
        if (answer.size() < want || want == std::string::npos) {
            ++stats.failed;
            ::close(fd);
            fd = connectNew();
        } else {
            stats.latencyMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            // "HTTP/1.1 " is 9 characters long, so the status code starts at offset 9.
            const int status = std::atoi(answer.c_str() + 9);
            if (status == 200)
                ++stats.ok;
            else if (status == 429)
                ++stats.limited;
            else
                ++stats.other;
        }
        std::this_thread::sleep_until(next);
    }
    if (fd >= 0)
        ::close(fd);
}

// The first match wins. A name in last place has no value and gives the fallback, while a value
// that is not a number gives 0.
int Option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], name))
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int clients = Option(argc, argv, "--clients", 50);
    const int seconds = Option(argc, argv, "--seconds", 60);
    const int songs = Option(argc, argv, "--songs", 20000);
    const int paceMs = Option(argc, argv, "--pace-ms", 150);

    // Deletes the library when main returns. Declared before the desk and the server, so it is
    // destroyed after them.
    QTemporaryDir dir;
    const std::string path = dir.filePath("library.sqlite").toStdString();
    {
        LibraryDatabase db;
        if (!db.Open(path) || !db.Begin()) {
            std::fprintf(stderr, "cannot make the library\n");
            return 1;
        }
        // A fixed seed gives the same library in every run with the same number of songs.
        std::mt19937 random(1);
        for (int i = 0; i < songs; ++i) {
            LibrarySong song;
            song.artist = std::string("Artist ") + kWords[random() % std::size(kWords)] + " " +
                          std::to_string(i % 997);
            // Ending in i makes each title, and so each path, unique: no upsert replaces an
            // earlier song. Artist numbers repeat every 997 songs, about 20 times in 20000.
            song.title = std::string(kWords[random() % std::size(kWords)]) + " " +
                         kWords[random() % std::size(kWords)] + " " + std::to_string(i);
            song.name = song.artist + " - " + song.title;
            song.path = "/songs/" + song.name + ".mp3";
            song.durationMs = 180'000 + i % 60'000;
            db.UpsertSong(song);
        }
        db.Commit();
    }

    BenchDesk desk(path);
    RequestServer server(desk);
    // Port 0 lets the system pick a free port; the clients get the real one from server.Port().
    const RequestServerResult started = server.Start("127.0.0.1:0");
    if (!started.ok()) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(started.reason));
        return 1;
    }

    std::atomic<bool> stop{false};
    Feeder feeder;
    // The audio thread writes underruns, why and played without a lock; they may be read only
    // after audio.join().
    unsigned underruns = 0;
    std::string why;
    bool played = false;
    std::thread audio([&] { played = feeder.Run(stop, underruns, why); });

    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The run then falls through with no client threads, so the audio is still stopped and a
    // summary of zeros printed.
    if (clients == 0) {
        std::printf("serving %s for %d s\n", qPrintable(server.Url()), seconds);
        std::fflush(stdout);
        std::this_thread::sleep_until(end);
    }
    std::vector<ClientStats> stats;
    // Sized before any thread starts: the threads hold references to the elements, which a later
    // growth would leave dangling.
    stats.resize(std::size_t(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(Client, i, server.Port(), paceMs, end,
                             std::ref(stats[std::size_t(i)]));
    for (std::thread& t : threads)
        t.join();
    // Set only after the last client has finished, so the underrun count spans the whole load.
    stop = true;
    audio.join();
    server.Stop();

    ClientStats all;
    for (const ClientStats& s : stats) {
        all.latencyMs.insert(all.latencyMs.end(), s.latencyMs.begin(), s.latencyMs.end());
        all.ok += s.ok;
        all.limited += s.limited;
        all.other += s.other;
        all.failed += s.failed;
    }
    std::sort(all.latencyMs.begin(), all.latencyMs.end());
    // Takes the entry at the rounded-down rank of the sorted list: with 1000 answers, 0.95 × 999 =
    // 949.05 gives index 949. Using size − 1 keeps q = 1 inside the list.
    auto at = [&](double q) {
        return all.latencyMs.empty()
                   ? 0.0
                   : all.latencyMs[std::size_t(q * double(all.latencyMs.size() - 1))];
    };
    std::printf("%d clients, %d s, %d songs, a search every %d ms each\n", clients, seconds, songs,
                paceMs);
    std::printf("answers %zu (%.0f/s): 200 %ld, 429 %ld, other %ld, failed %ld\n",
                all.latencyMs.size(), double(all.latencyMs.size()) / seconds, all.ok, all.limited,
                all.other, all.failed);
    std::printf("latency ms: p50 %.2f  p95 %.2f  p99 %.2f  max %.2f\n", at(0.5), at(0.95), at(0.99),
                all.latencyMs.empty() ? 0.0 : all.latencyMs.back());
    if (played)
        std::printf("output underruns while serving: %u\n", underruns);
    else
        std::printf("no output device (%s): underruns not measured\n", why.c_str());
    // Answers of 429 or another status do not fail the run; only searches that got no whole answer
    // do.
    return all.failed == 0 ? 0 : 1;
}
