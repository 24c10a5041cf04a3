/*
 * Checks the command-line cooker from its options up to the finished files. Option parsing, output
 * naming and the progress text are called directly, while most other tests start the built program
 * as a child process and look at its exit status, its messages and the bytes it wrote. Songs are
 * generated, copied from the test data or encoded with ffmpeg into a temporary folder, and the
 * expected sound comes from the engine's own export under the same settings, not from stored
 * results. The statuses told apart are 0 for success, 1 when a file failed, 2 for bad usage and
 * 130 after a stop signal.
 */
#include "cli/ConsoleUi.h"
#include "cli/Cook.h"
#include "cli/CookOptions.h"
#include "engine/BassHistory.h"
#include "engine/SoundExport.h"
#include "media/OpenAudioSource.h"
#include "media/OutputWavFile.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// gets the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Action = CookOptions::Action;
using Settings = CookOptions::Settings;

// ---------------------------------------------------------------- options

struct OptionCase {
    std::vector<std::string> args;
    Action action;
    std::string errorPart; // for Error: a piece of the message
    // Compared for Run cases alone. Help, Version and Error rows carry the defaults just to fill
    // the place.
    Settings settings;     // for Run
    std::string output = "";
    bool quiet = false;
};

// Builds the expected settings from the fields the parsing table varies. Fields not listed, such
// as key and tempo, keep their defaults. The volume is compared only when volumeOn is set, so its
// default of 2 is not checked by the rows that leave the stage off.
Settings With(int bassOn, int window, int left, int right, bool volumeOn = false,
              float volume = 2.0f) {
    return Settings{bassOn, window, left, right, volumeOn, volume};
}

// A pan value splits into two weights that add up to 100: "--pan 30" gives 30 left and 70 right.
// Without the option both weights are 1. The bass window must be even and lie between 100 and 500,
// so 274 passes, 275 is refused as odd, and 98 and 502 are refused for their range.
TEST(CookOptions, ParsesEveryOptionAndRefusesBadValuesWithAClearMessage) {
    const Settings d; // the Save command's start-up settings
    // Some rows fix the order of parsing. "--help" wins over the unknown option after it, and
    // after "--" a name that starts with a dash is an input. A number too large for an int is
    // reported as out of range, not as no number.
    const std::vector<OptionCase> cases = {
        {{"a.wav"}, Action::Run, "", With(1, 500, 1, 1)},
        {{"a.wav", "b.wav", "c.wav"}, Action::Run, "", d},
        {{"-o", "out.wav", "a.wav"}, Action::Run, "", d, "out.wav"},
        {{"a.wav", "--output=x.wav"}, Action::Run, "", d, "x.wav"},
        {{"--bass-window", "100", "a.wav"}, Action::Run, "", With(1, 100, 1, 1)},
        {{"--bass-window=274", "a.wav"}, Action::Run, "", With(1, 274, 1, 1)},
        {{"--no-extra-bass", "a.wav"}, Action::Run, "", With(0, 500, 1, 1)},
        {{"--pan", "0", "a.wav"}, Action::Run, "", With(1, 500, 0, 100)},
        {{"--pan", "100", "a.wav"}, Action::Run, "", With(1, 500, 100, 0)},
        {{"--pan", "30", "a.wav"}, Action::Run, "", With(1, 500, 30, 70)},
        {{"--volume", "0", "a.wav"}, Action::Run, "", With(1, 500, 1, 1, true, 0.0f)},
        {{"--volume", "4", "a.wav"}, Action::Run, "", With(1, 500, 1, 1, true, 4.0f)},
        {{"--volume", "1.25", "a.wav"}, Action::Run, "", With(1, 500, 1, 1, true, 1.25f)},
        {{"-q", "a.wav"}, Action::Run, "", d, "", true},
        {{"--quiet", "--", "-odd.wav"}, Action::Run, "", d, "", true},
        {{"-h"}, Action::Help, "", d},
        {{"a.wav", "--help", "--bogus"}, Action::Help, "", d},
        {{"--version"}, Action::Version, "", d},
        {{}, Action::Error, "no input file", d},
        {{"--bass-window", "abc", "a.wav"}, Action::Error, "\"abc\" is not a whole number", d},
        {{"--bass-window", "3e2", "a.wav"}, Action::Error, "not a whole number", d},
        {{"--bass-window", "98", "a.wav"}, Action::Error, "98 is out of range (100 to 500)", d},
        {{"--bass-window", "502", "a.wav"}, Action::Error, "out of range", d},
        {{"--bass-window", "99999999999", "a.wav"}, Action::Error, "out of range", d},
        {{"--bass-window", "275", "a.wav"}, Action::Error, "275 is odd", d},
        {{"--pan", "-1", "a.wav"}, Action::Error, "--pan: -1 is out of range (0 to 100)", d},
        {{"--pan", "101", "a.wav"}, Action::Error, "out of range", d},
        {{"--pan", "", "a.wav"}, Action::Error, "\"\" is not a whole number", d},
        {{"--volume", "4.01", "a.wav"}, Action::Error, "out of range (0 to 4)", d},
        {{"--volume", "-0.5", "a.wav"}, Action::Error, "out of range", d},
        {{"--volume", "nan", "a.wav"}, Action::Error, "\"nan\" is not a number", d},
        {{"--volume", "loud", "a.wav"}, Action::Error, "is not a number", d},
        {{"a.wav", "--pan"}, Action::Error, "option --pan needs a value", d},
        {{"a.wav", "-o"}, Action::Error, "option -o needs a value", d},
        {{"--frobnicate", "a.wav"}, Action::Error, "unknown option --frobnicate", d},
        {{"-x", "a.wav"}, Action::Error, "unknown option -x", d},
        {{"--quiet=yes", "a.wav"}, Action::Error, "--quiet takes no value", d},
        {{"-o", "x.wav", "a.wav", "b.wav"}, Action::Error, "single input file, but 2", d},
        {{"-o", "x.wav", "-o", "y.wav", "a.wav"}, Action::Error, "more than once", d},
    };
    for (const OptionCase& c : cases) {
        std::string line;
        // The brackets keep an empty argument visible in the trace, as in "[--pan] [] [a.wav]".
        for (const std::string& a : c.args)
            line += "[" + a + "] ";
        SCOPED_TRACE(line);
        const CookOptions o = CookOptions::Parse(c.args);
        ASSERT_EQ(o.GetAction(), c.action) << o.ErrorText();
        // The message is searched for a piece, so its wording can grow around that piece. The
        // settings of a refused line are not looked at.
        if (c.action == Action::Error) {
            EXPECT_NE(o.ErrorText().find(c.errorPart), std::string::npos) << o.ErrorText();
            continue;
        }
        if (c.action != Action::Run)
            continue;
        const Settings& s = o.GetSettings();
        EXPECT_EQ(s.bassOn, c.settings.bassOn);
        EXPECT_EQ(s.bassWindow, c.settings.bassWindow);
        EXPECT_EQ(s.leftPanWeight, c.settings.leftPanWeight);
        EXPECT_EQ(s.rightPanWeight, c.settings.rightPanWeight);
        EXPECT_EQ(s.volumeOn, c.settings.volumeOn);
        // With the stage off the expected volume may be either With's default or the one of
        // Settings, so the value is left out of the comparison.
        if (c.settings.volumeOn) {
            EXPECT_EQ(s.volume, c.settings.volume);
        }
        EXPECT_EQ(o.Output(), c.output);
        EXPECT_EQ(o.Quiet(), c.quiet);
    }
}

// The method names must match exactly: "Spectral" with a capital is refused just as an empty value
// is.
TEST(CookOptions, MethodIsClassicUnlessSpectralIsAskedFor) {
    const struct {
        std::vector<std::string> args;
        int method; // −1: refused
    } cases[] = {
        {{"a.wav"}, 0},
        {{"--method", "classic", "a.wav"}, 0},
        {{"--method", "spectral", "a.wav"}, 1},
        {{"--method=spectral", "a.wav"}, 1},
        {{"--method", "Spectral", "a.wav"}, -1},
        {{"--method", "", "a.wav"}, -1},
        {{"a.wav", "--method"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const CookOptions o = CookOptions::Parse(c.args);
        // A refusal has to name the option, so that the user knows which of several values was
        // wrong.
        if (c.method < 0) {
            EXPECT_EQ(o.GetAction(), Action::Error);
            EXPECT_NE(o.ErrorText().find("--method"), std::string::npos) << o.ErrorText();
        } else {
            ASSERT_EQ(o.GetAction(), Action::Run) << o.ErrorText();
            EXPECT_EQ(o.GetSettings().method, c.method);
        }
    }
}

// Stricter than the key and the tempo: the value is plain digits from 0 to 100. A plus sign, a
// percent sign, a fraction and a leading zero as in "0100" are all refused.
TEST(CookOptions, VoiceLevelIsAWholePercentage) {
    const struct {
        std::vector<std::string> args;
        int level; // −1: refused
    } cases[] = {
        {{"a.wav"}, 100},
        {{"--voice", "50", "a.wav"}, 50},
        {{"--voice=0", "a.wav"}, 0},
        {{"--voice", "100", "a.wav"}, 100},
        {{"--voice", "101", "a.wav"}, -1},
        {{"--voice", "-10", "a.wav"}, -1},
        {{"--voice", "+10", "a.wav"}, -1},
        {{"--voice", "50%", "a.wav"}, -1},
        {{"--voice", "5.5", "a.wav"}, -1},
        {{"--voice", "", "a.wav"}, -1},
        {{"--voice", "0100", "a.wav"}, -1},
        {{"a.wav", "--voice"}, -1},
    };
    for (const auto& c : cases) {
        // The second argument usually holds the value or the option under test. The row with a
        // file name alone has no second one, so the first is shown.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const CookOptions o = CookOptions::Parse(c.args);
        if (c.level < 0) {
            EXPECT_EQ(o.GetAction(), Action::Error);
            EXPECT_NE(o.ErrorText().find("--voice"), std::string::npos) << o.ErrorText();
        } else {
            ASSERT_EQ(o.GetAction(), Action::Run) << o.ErrorText();
            EXPECT_EQ(o.GetSettings().voiceLevel, c.level);
        }
    }
}

// A known extension is replaced by "cooked.wav", whatever its length or case. Without one the last
// three characters are cut: "a.b/song" loses "ong" and becomes "a.b/scooked.wav", and the dot in
// the folder's name does not count. Names of three characters or fewer leave "cooked.wav" alone.
TEST(Cook, OutputNameAndInputKindFollowTheExtension) {
    EXPECT_EQ(Cook::DefaultOutputName("/music/song.wav"), "/music/song.cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("D:\\songs\\track.wav"), "D:\\songs\\track.cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("take.WAV"), "take.cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("wav"), "cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("ab"), "cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName(""), "cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("/m/song.flac"), "/m/song.cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("Take.OPUS"), "Take.cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("s.m4a"), "s.cooked.wav");
    EXPECT_EQ(Cook::DefaultOutputName("a.b/song"), "a.b/scooked.wav");

    using K = SourceKind;
    EXPECT_EQ(SourceKindOf("a.wav"), K::Wav);
    EXPECT_EQ(SourceKindOf("A.WaV"), K::Wav);
    // The dot is required, and it has to be in the last part of the path. "noDotwav" lacks it, and
    // in "dir.wav/song" it belongs to the folder.
    EXPECT_EQ(SourceKindOf("noDotwav"), K::Unsupported);
    EXPECT_EQ(SourceKindOf("dir.wav/song"), K::Unsupported);
    EXPECT_EQ(SourceKindOf("a.mp3"), K::Mp3);
    EXPECT_EQ(SourceKindOf("B.Mp3"), K::Mp3);
    EXPECT_EQ(SourceKindOf("a.mp2"), K::Unsupported);
    EXPECT_EQ(SourceKindOf("a.wave"), K::Unsupported);
    EXPECT_EQ(SourceKindOf("av"), K::Unsupported);
    for (const char* name :
         {"a.flac", "A.FLAC", "b.ogg", "b.oga", "c.Opus", "d.m4a", "e.aac", "f.mp4", "g.wma"})
        EXPECT_EQ(SourceKindOf(name), K::Decoded) << name;
    EXPECT_EQ(SourceKindOf("a.flac.txt"), K::Unsupported);
}

// ---------------------------------------------------------------- files

// Two seconds of stereo: a centred tone (the "voice"), different material on each
// side, and a seed that makes files of different content.
Bytes SongWav(int seed, double seconds = 2.0) {
    // Half a second gives 22050 frames. At 4 bytes a frame that is 88200 bytes of sound, a number
    // the test of the cut-short file relies on.
    const int frames = int(44100 * seconds);
    std::vector<std::int16_t> s;
    s.reserve(std::size_t(frames) * 2);
    // A generator of its own, in unsigned 32-bit arithmetic that wraps by definition, so one seed
    // gives the same file on each run and each machine.
    std::uint32_t r = std::uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < frames; ++i) {
        r = r * 1664525u + 1013904223u;
        // At 44100 frames a second this is about 440 Hz, doubled or tripled by the seed: seed 1
        // gives 880 Hz.
        const double voice = 9000 * std::sin(i * 0.0627 * (1 + seed % 3));
        const double left = 4000 * std::sin(i * 0.011 * (seed + 1));
        // The top 12 bits give 0 to 4095, which the subtraction centres to -2048 to 2047.
        const int noise = int(r >> 20) - 2048;
        // The voice goes into both channels with equal strength, which is what the centre
        // cancelling acts on. The peaks stay within 16 bits: at most 9000 + 4000 + 2048 = 15048 on
        // the left and 9000 + 2000 + 3000 = 14000 on the right.
        s.push_back(std::int16_t(voice + left + noise));
        s.push_back(std::int16_t(voice - 0.5 * left + 3000 * std::sin(i * 0.3)));
    }
    return Wav16(s);
}

// The count may follow "-j" with or without a space, or come after "--jobs=". Values on either
// side of the range, 0 and 257, are refused like words and an empty text.
TEST(CookOptions, JobsAreOneToTheMostOrEveryProcessorByDefault) {
    EXPECT_EQ(CookOptions::Parse({"-j", "3", "a.wav"}).Jobs(), 3);
    EXPECT_EQ(CookOptions::Parse({"--jobs=1", "a.wav"}).Jobs(), 1);
    EXPECT_EQ(CookOptions::Parse({"-j12", "a.wav"}).Jobs(), 12);
    cpu_set_t set;
    CPU_ZERO(&set);
    // The default is compared with the processors this process may run on, not with those the
    // machine has. Under taskset or in a restricted container the two numbers differ.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(CookOptions::Parse({"a.wav"}).Jobs(), CPU_COUNT(&set));
    for (const char* bad : {"0", "257", "two", ""}) {
        const CookOptions o = CookOptions::Parse({"--jobs", bad, "a.wav"});
        EXPECT_EQ(o.GetAction(), Action::Error) << bad;
        EXPECT_NE(o.ErrorText().find("--jobs"), std::string::npos) << o.ErrorText();
    }
}

// One sign in front is allowed, so "+2" and "2" mean the same, while "+-2" is no number. The
// limits themselves, -12 and 12, are accepted.
TEST(CookOptions, KeyIsAWholeNumberOfSemitonesFromMinusToPlusTwelve) {
    const struct {
        std::vector<std::string> args;
        // Checked only for rows whose error is null. The 0 in a refused row says nothing about the
        // parsed settings.
        int key;
        const char* error; // a piece of the message when refused
    } cases[] = {
        {{"a.wav"}, 0, nullptr},
        {{"--key", "2", "a.wav"}, 2, nullptr},
        {{"--key", "+2", "a.wav"}, 2, nullptr},
        {{"--key", "-12", "a.wav"}, -12, nullptr},
        {{"--key=12", "a.wav"}, 12, nullptr},
        {{"--key", "13", "a.wav"}, 0, "out of range (-12 to 12 semitones)"},
        {{"--key", "-13", "a.wav"}, 0, "out of range"},
        {{"--key", "1.5", "a.wav"}, 0, "not a whole number"},
        {{"--key", "two", "a.wav"}, 0, "not a whole number"},
        {{"--key", "+-2", "a.wav"}, 0, "not a whole number"},
        {{"--key=", "a.wav"}, 0, "not a whole number"},
        {{"a.wav", "--key"}, 0, "needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const CookOptions o = CookOptions::Parse(c.args);
        if (c.error) {
            EXPECT_EQ(o.GetAction(), Action::Error);
            // Two checks on one message: it names the option, and it gives the right kind of
            // reason. A range error reported as "not a whole number" would fail the second.
            EXPECT_NE(o.ErrorText().find("--key"), std::string::npos) << o.ErrorText();
            EXPECT_NE(o.ErrorText().find(c.error), std::string::npos) << o.ErrorText();
        } else {
            ASSERT_EQ(o.GetAction(), Action::Run) << o.ErrorText();
            EXPECT_EQ(o.GetSettings().key, c.key);
        }
    }
}

// A percent sign may follow the digits, so "125%" is 125, but a sign alone is no number. Negative
// values and ones too large for an int count as out of range, not as malformed.
TEST(CookOptions, TempoIsAWholePercentFromFiftyToOneHundredFifty) {
    const struct {
        std::vector<std::string> args;
        int tempo;
        const char* error; // a piece of the message when refused
    } cases[] = {
        {{"a.wav"}, 100, nullptr},
        {{"--tempo", "80", "a.wav"}, 80, nullptr},
        {{"--tempo=50", "a.wav"}, 50, nullptr},
        {{"--tempo", "150", "a.wav"}, 150, nullptr},
        {{"--tempo", "87", "a.wav"}, 87, nullptr},
        {{"--tempo", "125%", "a.wav"}, 125, nullptr},
        {{"--tempo", "49", "a.wav"}, 0, "out of range (50 to 150 percent)"},
        {{"--tempo", "151", "a.wav"}, 0, "out of range"},
        {{"--tempo", "0", "a.wav"}, 0, "out of range"},
        {{"--tempo", "-80", "a.wav"}, 0, "out of range"},
        {{"--tempo", "99999999999", "a.wav"}, 0, "out of range"},
        {{"--tempo", "80.5", "a.wav"}, 0, "not a whole number"},
        {{"--tempo", "fast", "a.wav"}, 0, "not a whole number"},
        {{"--tempo", "%", "a.wav"}, 0, "not a whole number"},
        {{"--tempo=", "a.wav"}, 0, "not a whole number"},
        {{"a.wav", "--tempo"}, 0, "needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const CookOptions o = CookOptions::Parse(c.args);
        if (c.error) {
            EXPECT_EQ(o.GetAction(), Action::Error);
            EXPECT_NE(o.ErrorText().find("--tempo"), std::string::npos) << o.ErrorText();
            EXPECT_NE(o.ErrorText().find(c.error), std::string::npos) << o.ErrorText();
        } else {
            ASSERT_EQ(o.GetAction(), Action::Run) << o.ErrorText();
            EXPECT_EQ(o.GetSettings().tempo, c.tempo);
        }
    }
}

struct RunResult {
    // Stays -1 when the program could not be started or was ended by a signal. No exit status
    // equals it, since those run from 0 to 255, so any comparison with an expected status fails
    // then.
    int status = -1;
    std::string out, err;
};

// The bytes are taken over as they are, with no change of line ends, so messages can be compared
// exactly.
std::string Slurp(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

// Runs a program with stdout and stderr caught in files of dir.
// cwd: the folder it runs in, when not this one.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const TempDir& dir, const std::string& cwd = "") {
    // Both files lie in the test's folder and are emptied at the start of each run. Results of an
    // earlier run survive only in its RunResult, and a test that counts the folder's entries has
    // to reckon with these two.
    const std::string outPath = dir.Path("stdout.txt"), errPath = dir.Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out its file actions in the order they were added. The folder changes
    // first, so a relative path in the opens below would be looked up in cwd.
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // With both streams going to files the program sees no terminal, which is why no progress bar
    // turns up in the caught text.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // By convention the program's own name comes first in the argument list.
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so that vector must not change until the child
    // has been started. posix_spawn also wants the list closed by a null pointer.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    // posix_spawn returns the error number itself instead of setting errno. The actions are needed
    // only for this call and are released on both outcomes.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int wstatus = 0;
    // Waiting comes before reading, so the child has finished writing both files. Death by a
    // signal leaves the status at -1.
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

// The usual way to run the built program and wait for it. Tests that must act while it runs use
// SpawnCook, and one that runs a copy calls RunProgram itself.
RunResult RunCook(const std::vector<std::string>& args, const TempDir& dir,
                  const std::string& cwd = "") {
    return RunProgram(KARAPHON_COOK_BIN, args, dir, cwd);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The export of the engine itself, as a freshly started player's Save command runs it.
Bytes EngineExport(const std::string& in, const std::string& out, const Settings& s) {
    // A new history for each call, matching the fresh start of a program run. A history used
    // before could colour the beginning of the next song.
    BassHistory history;
    std::unique_ptr<AudioSource> source;
    // EXPECT because ASSERT can be used only in functions that return void. The null check after
    // it therefore ends the function by hand, with an empty result that matches no written file.
    EXPECT_TRUE(OpenAudioSource(in, SourceUse::Export, source));
    if (!source)
        return {};
    // Takes over the settings field by field, with cancelling always on. The method and the voice
    // level are not passed along, so this reference serves for settings that leave those two at
    // their defaults.
    FilterParams p;
    p.bassOn = s.bassOn;
    p.bassWindow = s.bassWindow;
    p.leftPanWeight = s.leftPanWeight;
    p.rightPanWeight = s.rightPanWeight;
    p.cancelOn = true;
    p.volumeOn = s.volumeOn;
    p.volume = s.volume;
    p.key = s.key;
    p.tempo = s.tempo;
    RecordingMonitor monitor;
    EXPECT_TRUE(ExportFile(*source, in, out, p, history, monitor));
    return ReadFileBytes(out);
}

// The first run takes the name made from the input, the second the one given by "-o". Both must
// hold the same bytes, since neither the name nor "-q" may touch the sound.
TEST(CookProgram, WritesTheDefaultNameOrTheGivenOneAsAValidWav) {
    TempDir dir;
    const std::string in = dir.Path("song.wav");
    WriteFile(in, SongWav(1));

    RunResult r = RunCook({in}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, in + " -> " + dir.Path("song.cooked.wav") + "\n");
    EXPECT_EQ(r.err, ""); // not a terminal: no progress bar
    const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("song.cooked.wav")));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.fmt, PcmFormat(2, 44100, 16));
    // Cancelling changes the samples but not their number.
    EXPECT_EQ(w.data.size(), ParseWav(ReadFileBytes(in)).data.size());

    r = RunCook({"-q", "-o", dir.Path("named.wav"), in}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileBytes(dir.Path("named.wav")), ReadFileBytes(dir.Path("song.cooked.wav")));
}

TEST(CookProgram, OutputEqualsTheEnginesExportForTheSameSettings) {
    TempDir dir;
    const std::string in = dir.Path("song.wav");
    WriteFile(in, SongWav(2));
    // Pairs a command line with the settings it should amount to. The options go to the program,
    // the settings to EngineExport, and the two files are compared byte for byte.
    struct Case {
        std::vector<std::string> options;
        Settings settings;
    };
    const std::vector<Case> cases = {
        {{}, Settings{}},
        {{"--bass-window", "200", "--pan", "30", "--volume", "1.5"},
         With(1, 200, 30, 70, true, 1.5f)},
        {{"--no-extra-bass", "--volume", "4"}, With(0, 500, 1, 1, true, 4.0f)},
        {{"--key", "2"},
         [] {
             // With takes no key, so the settings are built in place.
             Settings s;
             s.key = 2;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.size());
        std::vector<std::string> args = c.options;
        // Output and input follow the options, which keeps each row of the table down to what it
        // tests.
        args.insert(args.end(), {"-o", dir.Path("cook.wav"), in});
        const RunResult r = RunCook(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes expected = EngineExport(in, dir.Path("engine.wav"), c.settings);
        EXPECT_EQ(ReadFileBytes(dir.Path("cook.wav")), expected);
        // Whatever the key, the output is as long as the song.
        EXPECT_EQ(ParseWav(expected).data.size(), ParseWav(ReadFileBytes(in)).data.size());
    }
    // The default settings do cancel: the voice sits in both channels, and the
    // cancelled output differs from the source.
    EXPECT_NE(ParseWav(ReadFileBytes(dir.Path("cook.wav"))).data, ParseWav(ReadFileBytes(in)).data);
}

// --tempo 100 changes nothing, with or without the key, byte for byte; another tempo
// writes what the engine's export writes, 100/tempo of the song's length; a tempo
// out of range or no number is bad usage.
TEST(CookProgram, TempoStretchesTheOutputAndOneHundredChangesNothing) {
    TempDir dir;
    const std::string in = dir.Path("song.wav");
    WriteFile(in, SongWav(2));
    // Takes the options by value, so the common arguments can be appended to a copy. It returns
    // the written bytes. Each call is given a file name of its own, so an earlier result is never
    // read in place of a new one.
    const auto cook = [&](std::vector<std::string> options, const std::string& name) {
        options.insert(options.end(), {"-q", "-o", dir.Path(name), in});
        const RunResult r = RunCook(options, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadFileBytes(dir.Path(name));
    };
    EXPECT_EQ(cook({"--tempo", "100"}, "t100.wav"), cook({}, "plain.wav"));
    EXPECT_EQ(cook({"--tempo", "100", "--key", "2"}, "t100k2.wav"), cook({"--key", "2"}, "k2.wav"));

    Settings s;
    s.key = 2;
    s.tempo = 80;
    const Bytes stretched = cook({"--key", "2", "--tempo", "80"}, "t80k2.wav");
    EXPECT_EQ(stretched, EngineExport(in, dir.Path("engine.wav"), s));
    const double songBytes = double(ParseWav(ReadFileBytes(in)).data.size());
    // At 80 percent the song takes 100 / 80 = 1.25 times as long. SongWav(2) holds 352800 bytes,
    // so about 441000 are expected, with 0.3 percent of the song, some 1058 bytes, allowed either
    // way for the stretching.
    EXPECT_NEAR(double(ParseWav(stretched).data.size()), songBytes * 1.25, songBytes * 0.003);

    for (const char* bad : {"200", "fast", "40"}) {
        const RunResult r = RunCook({"--tempo", bad, "-o", dir.Path("bad.wav"), in}, dir);
        // Status 2 marks a wrong command line, as opposed to 1 for a file that failed. It is found
        // before any output is made, so bad.wav must not exist.
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--tempo"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("bad.wav")));
    }
}

// The path of a file in the test data. Tests copy such a file into their own folder when the
// output is to land beside it or the name matters.
std::string Mp3Fixture(const std::string& name) {
    return std::string(KARAPHON_TEST_DATA) + "/" + name;
}

// Stereo and one-channel streams, under the default and under other settings; an
// upper-case ".MP3" is an MP3 all the same.
TEST(CookProgram, Mp3OutputEqualsTheEnginesMp3Export) {
    TempDir dir;
    struct Case {
        // The fixture supplies the sound, the name is what the copy is called. One stream can thus
        // be tried under extensions of different case.
        std::string fixture, name;
        std::vector<std::string> options;
        Settings settings;
    };
    const std::vector<Case> cases = {
        {"mpeg1-44100-128-js.mp3", "song.mp3", {}, Settings{}},
        {"mpeg1-44100-128-js.mp3",
         "SONG.MP3",
         {"--pan", "70", "--volume", "2"},
         With(1, 500, 70, 30, true, 2.0f)},
        {"mpeg1-44100-mono.mp3", "mono.Mp3", {"--bass-window", "120"}, With(1, 120, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Path(c.name);
        fs::copy_file(Mp3Fixture(c.fixture), in, fs::copy_options::overwrite_existing);
        std::vector<std::string> args = c.options;
        args.push_back(in);
        const RunResult r = RunCook(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // Works because each extension in the table has three letters: "mono.Mp3" loses "Mp3" and
        // becomes "mono.cooked.wav".
        const std::string written = in.substr(0, in.size() - 3) + "cooked.wav";
        EXPECT_EQ(r.out, in + " -> " + written + "\n");
        EXPECT_EQ(r.err, "");
        const Bytes cooked = ReadFileBytes(written);
        const ParsedWav w = ParseWav(cooked);
        ASSERT_TRUE(w.ok);
        EXPECT_GT(w.data.size(), 40000u); // about a second of sound
        EXPECT_EQ(cooked, EngineExport(in, dir.Path("engine.wav"), c.settings));
    }
}

// What sox reads in a file: "rate channels samples".
std::string SoxInfo(const std::string& path) {
    // Three calls, each printing one number on a line. Joined by "&&", they fail as a whole as
    // soon as one cannot read the file.
    const std::string command =
        "soxi -r '" + path + "' && soxi -c '" + path + "' && soxi -s '" + path + "'";
    const CommandOutput out = ReadCommandOutput(command);
    EXPECT_TRUE(out.ok) << command;
    std::string text(out.bytes.begin(), out.bytes.end());
    // Line ends become blanks, the last one too, so a complete answer reads "44100 2 13230 " with
    // a blank at the end. The expected texts are written in that form.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The sine lasts 0.3 s at 44100 Hz, which is 13230 samples. That count is expected of lossless
// inputs. For Opus, AAC and Vorbis the table leaves it out, as coding can change the exact length.
TEST(CookProgram, DecodedSongsExportToWavsThatSoxReads) {
    TempDir dir;
    const struct {
        const char* name;
        const char* encode;
        const char* info; // rate, channels and, for lossless files, samples
    } cases[] = {
        {"a.flac", "-c:a flac -sample_fmt s32 -ac 2", "44100 2 13230 "},
        {"b24.wav", "-c:a pcm_s24le -ac 2", "44100 2 13230 "},
        {"c.wav", "-c:a pcm_f32le -ac 6", "44100 2 13230 "},
        {"d.opus", "-c:a libopus -ac 2 -ar 48000", "48000 2 "},
        {"e.m4a", "-c:a aac -ac 1", "44100 1 "},
        {"f.ogg", "-c:a libvorbis -ac 2", "44100 2 "},
        // Every WAV file plays: mono as mono, more channels mixed down, RF64 read.
        {"g.wav", "-c:a pcm_s16le -ac 1", "44100 1 13230 "},
        {"h.wav", "-c:a pcm_s16le -ac 6", "44100 2 13230 "},
        {"i.wav", "-c:a pcm_s16le -ac 2 -rf64 always", "44100 2 13230 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Path(c.name);
        // ffmpeg chooses the container from the file name, the row adds codec, channels and rate.
        // An ffmpeg without one of these encoders ends the test here instead of blaming the
        // cooker.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=r=44100:d=0.3 " +
                               std::string(c.encode) + " '" + in + "'")
                                  .c_str()),
                  0);
        const std::string out = dir.Path("out.wav");
        const RunResult r = RunCook({"-q", "-o", out, in}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // rfind with position 0 can match only at the start, so this is a test for a prefix. It
        // lets the rows without a sample count pass.
        EXPECT_EQ(SoxInfo(out).rfind(c.info, 0), 0u) << SoxInfo(out);
    }
}

// The file bears the right extension but holds another MPEG layer, so the refusal comes from its
// content, not its name. The good file after it is still written, and the status is 1 all the
// same.
TEST(CookProgram, ALayerTwoFileNamedMp3IsRefusedWithTheSourcesMessage) {
    TempDir dir;
    const std::string in = dir.Path("song.mp3");
    fs::copy_file(Mp3Fixture("layer2.mp3"), in);
    WriteFile(dir.Path("ok.wav"), SongWav(13, 0.2));
    const RunResult r = RunCook({in, dir.Path("ok.wav")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "karaphon-cook: " + in +
                         ": Not a correct MP3 type. Supported MP3 format is MPEG I Layer-3.\n");
    EXPECT_FALSE(fs::exists(dir.Path("song.cooked.wav")));
    EXPECT_TRUE(ParseWav(ReadFileBytes(dir.Path("ok.cooked.wav"))).ok);
}

// Cooks one song alone and then again behind another. If state such as the bass history passed
// from file to file, the second result would start differently.
TEST(CookProgram, EachOutputIsIndependentOfTheFilesBeforeIt) {
    TempDir dir;
    WriteFile(dir.Path("a.wav"), SongWav(3));
    WriteFile(dir.Path("b.wav"), SongWav(4));
    ASSERT_EQ(RunCook({dir.Path("b.wav")}, dir).status, 0);
    const Bytes alone = ReadFileBytes(dir.Path("b.cooked.wav"));
    // Removed so that the comparison below cannot read the first run's file.
    fs::remove(dir.Path("b.cooked.wav"));
    ASSERT_EQ(RunCook({dir.Path("a.wav"), dir.Path("b.wav")}, dir).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("b.cooked.wav")), alone);
}

TEST(CookProgram, ABadFileIsNamedAndTheOthersAreStillWritten) {
    TempDir dir;
    WriteFile(dir.Path("a.wav"), SongWav(5, 0.5));
    // A hundred equal bytes hold no RIFF header, so the file is refused at opening. It stands
    // between two good ones to show that the run goes on after it.
    WriteFile(dir.Path("bad.wav"), Bytes(100, 'x'));
    WriteFile(dir.Path("c.wav"), SongWav(6, 0.5));
    const RunResult r = RunCook({dir.Path("a.wav"), dir.Path("bad.wav"), dir.Path("c.wav")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ParseWav(ReadFileBytes(dir.Path("a.cooked.wav"))).ok);
    EXPECT_TRUE(ParseWav(ReadFileBytes(dir.Path("c.cooked.wav"))).ok);
    EXPECT_FALSE(fs::exists(dir.Path("bad.cooked.wav")));
    // One line: the file and the player's reason.
    EXPECT_EQ(r.err, "karaphon-cook: " + dir.Path("bad.wav") +
                         ": This file cannot be played. "
                         "It is not a PCM WAV file with 8 or 16 bits per sample.\n");
}

// Each row starts the program once and expects status 1, a message that begins with the program's
// name, and no output under the name that would have been used.
TEST(CookProgram, EveryKindOfFailureGivesStatusOneAndAMessage) {
    TempDir dir;
    WriteFile(dir.Path("song.mp2"), SongWav(7, 0.2));
    WriteFile(dir.Path("noise.flac"), Bytes(4000, 0x5A));
    // A FLAC file cut in the middle: its export fails part way.
    const std::string whole = dir.Path("whole.flac");
    // One second of sound, so that half of the file still holds a whole header and many frames.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=r=44100:d=1 -ac 2 "
                           "-sample_fmt s16 '" +
                           whole + "'")
                              .c_str()),
              0);
    Bytes flac = ReadFileBytes(whole);
    // The cut file opens normally and breaks off while it is being read. Output has been started
    // by then, and the check on cut.cooked.wav shows that nothing of it is left under the final
    // name.
    flac.resize(flac.size() / 2);
    WriteFile(dir.Path("cut.flac"), flac);
    WriteFile(dir.Path("ok.wav"), SongWav(8, 0.2));
    struct Case {
        std::vector<std::string> args;
        // A piece of stderr. Rows whose reason comes from a decoder give just the file name and
        // the beginning of the text.
        std::string message;
        std::string unwanted; // a file that must not appear
    };
    // The table only names files. Those that have to exist are made above and below it, before the
    // loop. In the row with two inputs, ok.wav would be written to ok.cooked.wav, which is the
    // second input, so the program must refuse.
    const std::vector<Case> cases = {
        {{dir.Path("song.mp2")},
         dir.Path("song.mp2") + ": Unsupported file format!\n",
         dir.Path("song.cooked.wav")},
        {{dir.Path("noise.flac")}, dir.Path("noise.flac") + ": ", dir.Path("noise.cooked.wav")},
        {{dir.Path("missing.flac")},
         dir.Path("missing.flac") + ": No such file or directory\n",
         dir.Path("missing.cooked.wav")},
        {{dir.Path("cut.flac")},
         dir.Path("cut.flac") + ": read failed: ",
         dir.Path("cut.cooked.wav")},
        {{dir.Path("missing.wav")},
         dir.Path("missing.wav") + ": No such file or directory\n",
         dir.Path("missing.cooked.wav")},
        {{dir.Path("missing.mp3")},
         dir.Path("missing.mp3") + ": No such file or directory\n",
         dir.Path("missing.cooked.wav")},
        {{"-o", dir.Path("no/such/dir/x.wav"), dir.Path("ok.wav")},
         dir.Path("ok.wav") + ": cannot create \"" + dir.Path("no/such/dir/x.wav") +
             "\": No such file or directory\n",
         ""},
        // The output of one input would overwrite another input.
        {{dir.Path("ok.wav"), dir.Path("ok.cooked.wav")}, "is one of the input files", ""},
        // Names that are no regular file, refused before anything is read.
        {{dir.Path("zero.mp3")},
         dir.Path("zero.mp3") + ": is a character device, not a regular file\n",
         dir.Path("zero.cooked.wav")},
        {{dir.Path("pipe.wav")}, ": is a FIFO, not a regular file\n", dir.Path("pipe.cooked.wav")},
        {{dir.Path("folder.mp3")}, ": is a directory, not a regular file\n", ""},
        // A file named .mp3 without a single frame.
        {{dir.Path("notes.mp3")},
         dir.Path("notes.mp3") +
             ": Not a correct MP3 type. Supported MP3 format is MPEG I Layer-3.\n",
         dir.Path("notes.cooked.wav")},
    };
    // The link has to be followed to see what it leads to. The device never ends and a FIFO
    // without a writer would block on opening, so both must be refused by their type before they
    // are read.
    fs::create_symlink("/dev/zero", dir.Path("zero.mp3"));
    ::mkfifo(dir.Path("pipe.wav").c_str(), 0600);
    fs::create_directory(dir.Path("folder.mp3"));
    WriteFile(dir.Path("notes.mp3"), Bytes(3000, 'n'));
    WriteFile(dir.Path("ok.cooked.wav"), SongWav(9, 0.2));
    // Taken before the loop and compared after it: the input that was in danger of being
    // overwritten must still hold its own bytes.
    const Bytes precious = ReadFileBytes(dir.Path("ok.cooked.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = RunCook(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        // The prefix makes the message traceable when the program runs among others in a pipeline.
        EXPECT_EQ(r.err.rfind("karaphon-cook: ", 0), 0u) << r.err;
        if (!c.unwanted.empty()) {
            EXPECT_FALSE(fs::exists(c.unwanted));
        }
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("ok.cooked.wav")), precious);
}

// A WAV file shorter than its data chunk says is written as far as it goes, with a
// warning that says how much was missing.
TEST(CookProgram, AFileShorterThanItsHeaderSaysIsWrittenWithAWarning) {
    TempDir dir;
    Bytes file = SongWav(3, 0.5);
    // In the 44-byte header that Wav16 writes, offset 40 holds the size of the data chunk. It is
    // read before the cut and stays in the file unchanged.
    const std::uint32_t announced = ReadU32(file, 40);
    // SongWav(3, 0.5) holds exactly 88200 bytes of sound, so the cut leaves just the 44 bytes of
    // header. The output expected below is therefore a valid WAV with 88200 - 88200 = 0 bytes of
    // data.
    file.resize(file.size() - 88200); // half a second short
    WriteFile(dir.Path("cut.wav"), file);
    const RunResult r = RunCook({"-q", dir.Path("cut.wav")}, dir);
    // A warning is no failure, so the status stays 0. It also appears under "-q", which silences
    // the listing but not the messages on stderr.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "karaphon-cook: " + dir.Path("cut.wav") +
                                    ": warning: the file ended 0.5 s (88200 bytes) before"))
        << r.err;
    const ParsedWav out = ParseWav(ReadFileBytes(dir.Path("cut.cooked.wav")));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.dataSize, announced - 88200);
}

TEST(CookProgram, BadUsageGivesStatusTwoAndWritesNothing) {
    TempDir dir;
    WriteFile(dir.Path("a.wav"), SongWav(10, 0.2));
    RunResult r = RunCook({"--bass-window", "501", dir.Path("a.wav")}, dir);
    EXPECT_EQ(r.status, 2);
    // 501 is both odd and too large. The message speaks of the range, so that check comes first.
    EXPECT_EQ(r.err, "karaphon-cook: --bass-window: 501 is out of range (100 to 500)\n"
                     "Try 'karaphon-cook --help'.\n");
    EXPECT_FALSE(fs::exists(dir.Path("a.cooked.wav")));

    r = RunCook({"--help"}, dir);
    // Help and version count as success and go to stdout, so they can be piped on.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "Usage: karaphon-cook [options] INPUT...")) << r.out;
    r = RunCook({"--version"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("karaphon-cook ") + KARAPHON_VERSION + "\n");
}

// The texts are built into the program: a copy with no skin module beside it (and none
// installed) still cooks, and its failure lines keep the player's words.
TEST(CookProgram, WithoutTheSkinModuleItStillCooksAndSaysWhy) {
    // Where a skin module is installed the program would find it, and the run would prove nothing
    // about the built-in texts.
    if (fs::exists(fs::path(KARAPHON_DATADIR) / "karaphon.rcc"))
        GTEST_SKIP() << "an installed skin module would be found";
    TempDir dir;
    const std::string copy = dir.Path("karaphon-cook");
    // Copied into an otherwise empty folder, so that no module lies beside the program.
    fs::copy_file(KARAPHON_COOK_BIN, copy);
    // The copy must be executable by its owner whatever mode it was given, or the spawn would
    // fail.
    fs::permissions(copy, fs::perms::owner_all);
    WriteFile(dir.Path("a.wav"), SongWav(11, 0.2));
    WriteFile(dir.Path("bad.wav"), Bytes(100, 'x'));
    const RunResult r = RunProgram(copy, {dir.Path("a.wav"), dir.Path("bad.wav")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ParseWav(ReadFileBytes(dir.Path("a.cooked.wav"))).ok);
    // The same words as in the test with a bad file between two good ones, there run from the
    // build folder. The source of the texts must not show.
    EXPECT_EQ(r.err, "karaphon-cook: " + dir.Path("bad.wav") +
                         ": This file cannot be played. "
                         "It is not a PCM WAV file with 8 or 16 bits per sample.\n");
}

// ---------------------------------------------------------------- progress

TEST(ConsoleUi, TheBarShowsTheWholeRunAndFitsTheTerminalsWidth) {
    // The bar has 30 cells. 42 percent of them is 12.6, and 12 are drawn as full. Times are in
    // seconds, so 12 is shown as "0:12".
    ConsoleUi::RunProgress p;
    p.done = 3;
    p.total = 32;
    p.percent = 42;
    p.elapsed = 12;
    p.remaining = 17;
    p.label = "a rather long name of a song that a karaoke library holds.mp3";
    const std::string wide = ConsoleUi::BarText(p, 200);
    EXPECT_EQ(wide,
              "[############..................]  42% 3/32  0:12 elapsed, 0:17 left  " + p.label);
    for (int columns : {120, 80, 50, 40, 30, 20, 12, 8}) {
        SCOPED_TRACE(columns);
        const std::string text = ConsoleUi::BarText(p, columns);
        // One column is left free, since writing into the last one makes some terminals wrap and
        // the bar could no longer be redrawn in place.
        EXPECT_LE(int(text.size()), columns - 1) << text;
        // "42% 3/32" takes 8 characters. With 8 columns only 7 may be used, so it is not demanded
        // there, while 12 columns have room.
        if (columns >= 12) {
            EXPECT_TRUE(Contains(text, "42% 3/32")) << text;
        }
        if (columns >= 50) { // the name is shortened, from the front, never left out
            EXPECT_TRUE(Contains(text, "...") && Contains(text, "holds.mp3")) << text;
        }
    }
    // A negative number stands for a remaining time that cannot be told, shown as "-:--" so that
    // the layout holds.
    p.remaining = -1; // not known yet
    EXPECT_TRUE(Contains(ConsoleUi::BarText(p, 200), "-:-- left"));
}

TEST(ConsoleUi, DrawsTheRunsProgressAndWipesItAtTheEnd) {
    TempDir dir;
    WriteFile(dir.Path("song.wav"), SongWav(12, 2.0));
    // The bar is drawn into a temporary file in place of a terminal, so the bytes sent can be read
    // back. The file disappears when it is closed.
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    {
        // The block ends both objects before the file is read, so anything they write on their way
        // out is included.
        ConsoleUi ui(true, err, 100);
        Cook cook(Settings{}, ui, /*quiet=*/true);
        EXPECT_EQ(cook.Run({dir.Path("song.wav")}, ""), 0);
    }
    // C requires a repositioning between writing and reading on one stream, and reading has to
    // start at the front.
    std::rewind(err);
    std::string text;
    for (int c; (c = std::fgetc(err)) != EOF;)
        text += char(c);
    std::fclose(err);
    EXPECT_TRUE(Contains(text, "0/1")) << text;
    // The bar is wiped from the line at the end, and never left half drawn.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

} // namespace

namespace {

// A WAV of an hour of silence: a sparse file, quick to make and long enough to stop
// while it is being written.
void WriteLongWav(const std::string& in) {
    // 3600 seconds of 176400 bytes (44100 frames of 4 bytes) make 635040000 bytes, which still
    // fits the 32-bit size of a WAV chunk.
    const std::uint32_t dataBytes = 3600u * 176400u;
    // Only the format chunk is written with the helper. The data chunk's header is appended by
    // hand, because its size announces far more than is ever held in memory.
    WriteFile(in, RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16))}));
    Bytes header;
    AppendTag(header, "data");
    AppendU32(header, dataBytes);
    // "r+b" opens the file for changes without emptying it. ASSERT leaves this helper only, and
    // the calling test goes on.
    std::FILE* f = std::fopen(in.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
    // Growing a file this way fills it with zeros, which are silent samples, and on most file
    // systems takes no space on the disk.
    std::filesystem::resize_file(in, std::filesystem::file_size(in) + dataBytes);
    // The RIFF size must cover the data for the chunk search to find it.
    f = std::fopen(in.c_str(), "r+b");
    Bytes riffSize;
    // The RIFF size counts everything after its own tag and size field, hence the 8 bytes less. It
    // is stored at offset 4.
    AppendU32(riffSize, std::uint32_t(std::filesystem::file_size(in) - 8));
    std::fseek(f, 4, SEEK_SET);
    std::fwrite(riffSize.data(), 1, 4, f);
    std::fclose(f);
}

// The hidden file an output grows in, once it holds more than a megabyte.
std::string GrowingOutput(const TempDir& dir, const std::string& name, pid_t pid) {
    // 600000 rounds with a pause of 200 microseconds make 120 seconds, plus the time spent on
    // listing.
    for (int i = 0; i < 600000; ++i) { // a generous bound: two minutes
        // With an error code the listing and the size query report trouble instead of throwing.
        // The file may vanish between the two when the program finishes or tidies up.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir.Dir(), ec)) {
            const std::string file = entry.path().filename().string();
            // The hidden name is a dot, the output's name, another dot and a suffix, such as
            // ".long.cooked.wav.abcdef". A size above a megabyte shows that the export is well
            // under way and not just being opened.
            if (file.rfind("." + name + ".", 0) == 0 && entry.file_size(ec) > 1000000 && !ec)
                return entry.path().string();
        }
        int wstatus = 0;
        // The child ended before it got that far. This call has collected its status, so the
        // caller must neither signal nor wait for that pid any more. The empty name tells it so.
        if (waitpid(pid, &wstatus, WNOHANG) == pid)
            return {};
        ::usleep(200);
    }
    return {};
}

// Starts the program and returns at once, for tests that interfere while it runs. Only stderr is
// caught, stdout stays the test's own. The caller has to collect the child with waitpid, and gets
// -1 when nothing was started.
pid_t SpawnCook(const std::vector<std::string>& cookArgs, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args = {KARAPHON_COOK_BIN};
    args.insert(args.end(), cookArgs.begin(), cookArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The program writes into a hidden file and gives it the final name at the end, so an interrupted
// run must leave the earlier output whole. Each round waits until the hidden file has grown, sends
// the signal and then looks at what remains.
TEST(CookProgram, AStopSignalRemovesTheUnfinishedOutputKeepsTheOldOneAndSkipsTheRest) {
    struct Case {
        int signal;
        bool longIsLast; // the interrupted input is the only one, or the last of two
        int jobs;
    };
    // One job and four are tried, with the long song first or last. SIGKILL is included to show
    // that the old output survives even when the program has no chance to react.
    for (const Case c : {Case{SIGINT, false, 1}, Case{SIGINT, true, 1}, Case{SIGTERM, false, 1},
                         Case{SIGHUP, true, 1}, Case{SIGINT, false, 4}, Case{SIGKILL, false, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << "signal " << c.signal << " last " << c.longIsLast << " jobs " << c.jobs);
        TempDir dir;
        const std::string in = dir.Path("long.wav");
        WriteLongWav(in);
        const std::string out = dir.Path("long.cooked.wav");
        // Three bytes that are no WAV at all, so any replacement would be noticed.
        const Bytes before = {'o', 'l', 'd'}; // what an earlier run left
        WriteFile(out, before);
        const std::string other = dir.Path("other.wav");
        WriteFile(other, Wav16(std::vector<std::int16_t>(2000, 5)));
        std::vector<std::string> args = {"-q", "-j", std::to_string(c.jobs)};
        // The order decides what the stop must prevent. With the long song first, the other one is
        // still waiting when the signal comes.
        if (c.longIsLast)
            args.push_back(other);
        args.push_back(in);
        if (!c.longIsLast)
            args.push_back(other);
        const std::string errPath = dir.Path("err.txt");
        const pid_t pid = SpawnCook(args, errPath);
        ASSERT_GT(pid, 0);
        // Also the proof that the signal will hit a running export. Sent too early, it would test
        // nothing but the program's start.
        const std::string growing = GrowingOutput(dir, "long.cooked.wav", pid);
        ASSERT_FALSE(growing.empty()) << Slurp(errPath);
        ::kill(pid, c.signal);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_EQ(ReadFileBytes(out), before); // never replaced by a cut-short file
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(wstatus));
            continue; // nothing can tidy up after a kill; the song's own name is safe
        }
        // An ordinary exit, not death by the signal: the program caught it and tidied up before
        // leaving.
        ASSERT_TRUE(WIFEXITED(wstatus));
        // The same status for all three signals that can be caught. 130 is what shells report for
        // SIGINT, 128 + 2.
        EXPECT_EQ(WEXITSTATUS(wstatus), 130);
        EXPECT_FALSE(fs::exists(growing));
        // With several jobs the other song may well have been finished beside the long one, and
        // with the long one last it came first. Its output says something only in the remaining
        // case.
        if (c.jobs == 1 && !c.longIsLast) {
            EXPECT_FALSE(fs::exists(dir.Path("other.cooked.wav"))); // not started
        }
        EXPECT_TRUE(Contains(Slurp(errPath), "interrupted")) << Slurp(errPath);
    }
}

// Names are given as written here, DIR standing for the test's folder, where the
// program runs: relative and absolute spellings of one output meet.
TEST(CookProgram, InputsThatWouldShareAnOutputAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::vector<std::string> names;
        std::string message;
    };
    // Two names are joined with "both", three or more with "all". The rows mix extensions, their
    // case, "..", "." and doubled slashes. In each, at least two inputs lead to one output, and an
    // innocent ok.wav between them is not mentioned.
    const std::vector<Case> cases = {
        {{"DIR/song.wav", "DIR/song.mp3"}, "song.wav and DIR/song.mp3 would both be written to"},
        {{"DIR/t.wav", "DIR/t.WAV"}, "t.wav and DIR/t.WAV would both be written to"},
        {{"DIR/a.wav", "DIR/sub/../a.wav"}, "a.wav and DIR/sub/../a.wav would both be written to"},
        {{"DIR/x.wav", "DIR/ok.wav", "DIR/x.mp3", "DIR/x.MP3"},
         "x.wav, DIR/x.mp3 and DIR/x.MP3 would all be written to \"DIR/x.cooked.wav\""},
        {{"song.wav", "./song.mp3"}, "song.wav and ./song.mp3 would both be written to"},
        {{"song.wav", "DIR/song.mp3"}, "song.wav and DIR/song.mp3 would both be written to"},
        {{"sub/../song.wav", "song.mp3"}, "sub/../song.wav and song.mp3 would both be written"},
        {{"./sub/a.wav", "sub/./a.mp3", "sub//a.WAV"},
         "./sub/a.wav, sub/./a.mp3 and sub//a.WAV would all be written to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        fs::create_directory(dir.Path("sub"));
        // Puts the folder's path in place of each "DIR", in the names and in the expected message
        // alike. The search starts from the front each time, so the path itself must not contain
        // "DIR".
        const auto expand = [&](std::string text) {
            for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
                text.replace(at, 3, dir.Dir().string());
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& name : c.names) {
            args.push_back(expand(name));
            // Joining with an absolute path yields that path alone, so both kinds of name work
            // here. Normalising turns "sub/./a.mp3" into "sub/a.mp3" without asking the file
            // system.
            const fs::path file = (dir.Dir() / args.back()).lexically_normal();
            // A name with ".." is not created. In one row it is another spelling of a file already
            // made. In another nothing exists under it, and the refusal has to come from the names
            // alone.
            if (name.find("..") != std::string::npos)
                continue;
            if (name.find(".wav") != std::string::npos || name.find(".WAV") != std::string::npos)
                WriteFile(file, SongWav(4, 0.2));
            else
                fs::copy_file(Mp3Fixture("mpeg1-44100-128-js.mp3"), file);
        }
        // Counted with all subfolders, so an output or a hidden file left anywhere below would
        // show.
        const auto filesBefore = std::distance(fs::recursive_directory_iterator(dir.Dir()), {});
        // Run from inside the folder, because the relative names have to meet the absolute ones
        // there.
        const RunResult r = RunCook(args, dir, dir.Dir().string());
        // A collision counts as bad usage, so the status is 2 and not the 1 of a failed file.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, expand(c.message))) << r.err;
        EXPECT_TRUE(r.out.empty());
        // stdout.txt and stderr.txt are the only new files.
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.Dir()), {}), filesBefore + 2);
    }
}

TEST(CookProgram, VoiceLevelOfAHundredIsTheCutAsEverAndABadOneAUsageError) {
    TempDir dir;
    const std::string in = dir.Path("a.wav");
    WriteFile(in, SongWav(5, 0.3));
    // Both methods must treat 100 as their default. The files are written anew for each method and
    // compared within one round, so the methods are never measured against each other.
    for (const char* method : {"classic", "spectral"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(RunCook({"-q", "--method", method, "-o", dir.Path("plain.wav"), in}, dir).status,
                  0);
        ASSERT_EQ(
            RunCook({"-q", "--method", method, "--voice", "100", "-o", dir.Path("full.wav"), in},
                    dir)
                .status,
            0);
        ASSERT_EQ(
            RunCook({"-q", "--method", method, "--voice", "50", "-o", dir.Path("half.wav"), in},
                    dir)
                .status,
            0);
        EXPECT_EQ(ReadFileBytes(dir.Path("full.wav")), ReadFileBytes(dir.Path("plain.wav")));
        // Guards against an option that is read but ignored: at 50 the sound has to differ from
        // the full cut.
        EXPECT_NE(ReadFileBytes(dir.Path("half.wav")), ReadFileBytes(dir.Path("plain.wav")));
    }
    const RunResult bad = RunCook({"--voice", "half", in}, dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Contains(bad.err, "--voice")) << bad.err;
}

TEST(CookProgram, AClosedStdoutDoesNotStopTheExportsButShowsInTheStatus) {
    TempDir dir;
    WriteFile(dir.Path("a.wav"), SongWav(5, 0.3));
    WriteFile(dir.Path("b.wav"), SongWav(6, 0.3));
    int fds[2];
    // The read end is closed before the child starts, so already its first listing line finds a
    // pipe that nobody reads.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // as "| head -1" does once it has its line
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // RunCook sends stdout to a file, so this test sets up its own child with the pipe's write end
    // as descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> args = {KARAPHON_COOK_BIN, dir.Path("a.wav"), dir.Path("b.wav")};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    // Writing to such a pipe raises SIGPIPE, which ends a program by default. An ordinary exit
    // shows that this does not happen here.
    ASSERT_TRUE(WIFEXITED(wstatus)) << "killed by signal " << WTERMSIG(wstatus);
    // Both songs are written, yet the listing was lost. Status 1 tells a script about it.
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_TRUE(fs::exists(dir.Path("a.cooked.wav")));
    EXPECT_TRUE(fs::exists(dir.Path("b.cooked.wav")));
}

TEST(CookProgram, ParallelJobsWriteWhatASerialRunWritesAndListInTheInputsOrder) {
    TempDir dir;
    std::vector<std::string> names;
    // Songs of different lengths, so that they finish out of order.
    for (int i = 0; i < 6; ++i) {
        names.push_back("s" + std::to_string(i) + ".wav");
        // The lengths come out as 1.0, 0.6, 0.2, 1.0, 0.6 and 0.2 seconds. With four jobs the
        // third song can be ready before the first, which puts the ordering of the listing to the
        // test.
        WriteFile(dir.Path(names.back()), SongWav(20 + i, 0.2 + 0.4 * ((5 - i) % 3)));
    }
    fs::copy_file(Mp3Fixture("mpeg1-44100-128-js.mp3"), dir.Path("m.mp3"));
    names.push_back("m.mp3");
    // A file that must fail, so that errors are also compared between the two runs. It is the
    // reason why both end with status 1.
    WriteFile(dir.Path("bad.wav"), Bytes{'n', 'o', 'p', 'e'});
    names.push_back("bad.wav");
    for (const char* method : {"classic", "spectral"}) {
        SCOPED_TRACE(method);
        std::vector<std::string> args = {"--method", method, "--pan", "40", "-j", "1"};
        for (const std::string& n : names)
            args.push_back(dir.Path(n));
        const RunResult serial = RunCook(args, dir);
        EXPECT_EQ(serial.status, 1);
        std::vector<Bytes> expected;
        for (const std::string& n : names)
            expected.push_back(ReadFileBytes(dir.Path(Cook::DefaultOutputName(n))));
        // The serial outputs go, so the parallel run cannot pass on files it did not write.
        // Removing the one that bad.wav never produced does no harm.
        for (const std::string& n : names)
            fs::remove(dir.Path(Cook::DefaultOutputName(n)));
        // Position 5 is the value after "-j": method, pan and their values fill 0 to 3, the option
        // itself is 4. Arguments added in front of it would shift this.
        args[5] = "4";
        const RunResult parallel = RunCook(args, dir);
        EXPECT_EQ(parallel.status, 1);
        EXPECT_EQ(parallel.out, serial.out); // every listing line, in the inputs' order
        EXPECT_TRUE(Contains(parallel.err, "karaphon-cook: " + dir.Path("bad.wav") + ": "))
            << parallel.err;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(ReadFileBytes(dir.Path(Cook::DefaultOutputName(names[i]))), expected[i])
                << names[i];
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- outputs that are no files

// Everything a FIFO gives until its writer closes it, read on a thread of its own.
class FifoReader {
public:
    // limit: close after this many bytes, as a reader that goes away would.
    explicit FifoReader(const std::string& path, std::size_t limit = SIZE_MAX)
        : m_thread([this, path, limit] {
              // Opening waits until a writer has the FIFO too, which is why it happens on the
              // thread. O_CLOEXEC keeps a child started meanwhile from inheriting the read end, or
              // the pipe would not break when this reader closes it.
              const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
              if (fd < 0)
                  return;
              std::uint8_t buffer[65536];
              // Each read asks for no more than is left up to the limit. With a limit of 100
              // exactly 100 bytes are taken, a number one test checks.
              for (ssize_t n;
                   m_bytes.size() < limit &&
                   (n = ::read(fd, buffer, std::min(sizeof buffer, limit - m_bytes.size()))) > 0;)
                  m_bytes.insert(m_bytes.end(), buffer, buffer + n);
              ::close(fd);
          }) {}
    // Has to be called once before the object goes, since destroying a thread that was not joined
    // ends the process. The bytes belong to the reading thread until then, and the join makes them
    // readable here without a lock.
    Bytes Join() {
        m_thread.join();
        return m_bytes;
    }

private:
    // Declared before the thread on purpose: members are built in this order, and the thread
    // starts filling the vector at once.
    Bytes m_bytes;
    std::thread m_thread;
};

// Lists what a growing output may have left behind. After a run that ended by itself the list
// should be empty.
std::vector<std::string> HiddenFiles(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Dir()))
        if (entry.path().filename().string()[0] == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

// -o onto a device or a FIFO writes into it, as any Unix tool does, and leaves it the
// device or FIFO it was. The device is a null device of the test's own (never the
// system's /dev/null).
TEST(CookProgram, AnOutputThatIsADeviceOrAFifoIsWrittenIntoAndKept) {
    TempDir dir;
    const std::string in = dir.Path("song.wav");
    WriteFile(in, SongWav(7, 0.5));
    // The ordinary file serves as the measure for what comes through the FIFO and the pipe later
    // on.
    ASSERT_EQ(RunCook({"-q", "-o", dir.Path("file.wav"), in}, dir).status, 0);
    const Bytes asFile = ReadFileBytes(dir.Path("file.wav"));

    const std::string null = dir.Path("mynull");
    // Making a device takes privileges that ordinary users lack. The skip ends the whole test, so
    // the FIFO and pipe checks below are left out then too.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
    RunResult r = RunCook({"-o", null, in}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, in + " -> " + null + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    // An ordinary output is finished by renaming a hidden file over the target. Done here, that
    // would replace the device with a file, so type and device number are both checked.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));

    // A link to the device is written through, not replaced.
    fs::create_symlink(null, dir.Path("link.wav"));
    EXPECT_EQ(RunCook({"-q", "-o", dir.Path("link.wav"), in}, dir).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.Path("link.wav")));

    // A FIFO: the reader gets the same sound as the file, under the sizes a stream
    // has; the writer may start before the reader or after it.
    const std::string fifo = dir.Path("myfifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool readerFirst : {true, false}) {
        SCOPED_TRACE(readerFirst);
        // Optional, because the reader starts its thread as soon as it is built. Creating it late
        // lets the program reach the FIFO first and wait.
        std::optional<FifoReader> reader;
        if (readerFirst)
            reader.emplace(fifo);
        const pid_t pid = SpawnCook({"-q", "-o", fifo, in}, dir.Path("err.txt"));
        ASSERT_GT(pid, 0);
        if (!readerFirst)
            reader.emplace(fifo);
        int wstatus = 0;
        // Waiting here cannot lock up, since the reader empties the FIFO on its own thread
        // meanwhile.
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << Slurp(dir.Path("err.txt"));
        const Bytes got = reader->Join();
        ASSERT_EQ(got.size(), asFile.size());
        // The sound begins behind the 44 bytes of header and must match to the last byte.
        EXPECT_TRUE(std::equal(got.begin() + 44, got.end(), asFile.begin() + 44));
        // Bytes 8 to 39 hold the format and the tags. Only the two size fields, at 4 and 40, may
        // differ.
        EXPECT_TRUE(std::equal(got.begin() + 8, got.begin() + 40, asFile.begin() + 8));
        // The sizes are known once the sound is written, and nobody can go back in a FIFO to fill
        // them in. A stream therefore carries the largest value from the start.
        EXPECT_EQ(ReadU32(got, 4), 0xFFFFFFFFu);
        EXPECT_EQ(ReadU32(got, 40), 0xFFFFFFFFu);
        ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }

    // Standard output as the output, a pipe: the sound alone comes through it, without
    // the listing line after it.
    {
        // O_CLOEXEC closes the child's copies of both ends. Its descriptor 1, made by dup2, stays
        // open, so the pipe ends when the child does.
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args = {KARAPHON_COOK_BIN, "-o", "/dev/stdout", in};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        Bytes got;
        std::uint8_t buffer[65536];
        // Read to the end before waiting. The output has 88244 bytes, more than a Linux pipe
        // usually holds (65536), so a child that nobody reads would never finish. The loop ends
        // because this process has closed its own write end.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        ::close(fds[0]);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
        // An equal size rules out a listing line behind the sound, which would otherwise spoil the
        // stream.
        ASSERT_EQ(got.size(), asFile.size());
        EXPECT_TRUE(std::equal(got.begin() + 44, got.end(), asFile.begin() + 44));
    }

    // A reader that goes away: the export fails with the system's reason, the FIFO stays.
    FifoReader quitter(fifo, 100);
    r = RunCook({"-q", "-o", fifo, in}, dir);
    // The reader leaves after 100 bytes. The rest of the 88244 does not fit into the pipe's
    // buffer, so the program is bound to meet the broken pipe.
    EXPECT_EQ(quitter.Join().size(), 100u);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Broken pipe")) << r.err;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A direct write needs no hidden file, and none may be left by the failed run either.
    EXPECT_EQ(HiddenFiles(dir), std::vector<std::string>{});
}

// The hidden name adds 8 bytes to the output's own: its stem is shortened so that
// every name the file system takes (255 bytes here) can be written, ASCII or
// Japanese; a longer one is refused before anything is read.
TEST(CookProgram, OutputNamesUpToTheFileSystemsLimitAreWritten) {
    TempDir dir;
    const std::string kana = "\xE6\xAD\x8C"; // a character of three bytes
    // ".cooked.wav" adds 11 bytes to the stem. With 237 the output has 248, and its hidden name
    // would need 256, one too many, so this is where shortening starts. A stem of 244 just reaches
    // 255.
    const struct {
        std::string stem; // the output is stem + ".cooked.wav"
        bool written;
    } cases[] = {
        {std::string(237, 'a'), true}, // 248 bytes
        {std::string(240, 'b'), true},
        {std::string(244, 'c'), true}, // 255 bytes
        {[&] {
             // 81 characters of three bytes and one more make 244 bytes, the longest stem that can
             // be written. The limit counts bytes, not characters.
             std::string s;
             for (int i = 0; i < 81; ++i)
                 s += kana;
             return s + "x";
         }(),
         true},
        {[&] {
             std::string s;
             // 78 times 3 plus 2 makes 236 bytes and an output name of 247. With 8 bytes added the
             // hidden name is exactly 255 long, so it still fits unshortened.
             for (int i = 0; i < 78; ++i)
                 s += kana;
             return s + "yz";
         }(),
         true},
        {std::string(245, 'd'), false}, // 256 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem.size());
        const std::string in = dir.Path(c.stem + ".wav");
        const std::string out = dir.Path(c.stem + ".cooked.wav");
        // The input can be created even for the refused row: 245 bytes and ".wav" make 249. It is
        // the output's 256 that goes over.
        WriteFile(in, SongWav(8, 0.2));
        const RunResult r = RunCook({"-q", in}, dir);
        if (c.written) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(ParseWav(ReadFileBytes(out)).ok);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, "File name too long")) << r.err;
        }
        // Checked in both outcomes, as success renames the hidden file and the refusal must come
        // before one is made.
        EXPECT_EQ(HiddenFiles(dir), std::vector<std::string>{});
    }
}

// The folder does not count towards the limit. With 255 bytes allowed, the dot and ".abcdef" leave
// 247 for the output's own name. 247 letters pass whole, while 248 and 255 are both cut down to
// 247.
TEST(OutputWavFile, TheHiddenNameIsShortenedOnACharacterBoundary) {
    const std::string kana = "\xE3\x81\x82"; // three bytes
    const struct {
        std::string target;
        std::size_t nameMax;
        std::string expected;
    } cases[] = {
        {"/m/song.cooked.wav", 255, "/m/.song.cooked.wav.abcdef"},
        {"song.wav", 255, ".song.wav.abcdef"},
        {"/m/" + std::string(247, 'a'), 255, "/m/." + std::string(247, 'a') + ".abcdef"},
        {"/m/" + std::string(248, 'a'), 255, "/m/." + std::string(247, 'a') + ".abcdef"},
        {"/m/" + std::string(255, 'a'), 255, "/m/." + std::string(247, 'a') + ".abcdef"},
        // 246 bytes of kana and one more: cut before the character that would be split.
        {"/m/" +
             [&] {
                 // 83 characters make 249 bytes. Cut at 247 the last one would be torn, so the
                 // name falls back to 82 characters, 246 bytes, and one byte stays unused.
                 std::string s;
                 for (int i = 0; i < 83; ++i)
                     s += kana;
                 return s;
             }(),
         255,
         "/m/." +
             [&] {
                 std::string s;
                 for (int i = 0; i < 82; ++i)
                     s += kana;
                 return s;
             }() +
             ".abcdef"},
        {"/m/x" + kana + kana, 12, "/m/.x" + kana + ".abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.size());
        // The limit is passed in, so short ones can be tried as well: 12 leaves 4 bytes, just
        // enough for "x" and one character of three.
        EXPECT_EQ(OutputWavFile::WritingName(c.target, "abcdef", c.nameMax), c.expected);
    }
}

// Lyrics and graphics files given with the songs, as "karaphon-cook *" in a karaoke
// folder gives them: no songs, so never outputs that collide. One beside its song is
// passed over with a note; one without its song is refused. The songs are written.
TEST(CookProgram, LyricsAndGraphicsFilesAreNoSongs) {
    struct Case {
        std::vector<std::string> files; // given in this order, relative to the folder
        int status;
        // Lines that have to be present. Others are not ruled out, except for any that contain the
        // word "would".
        std::vector<std::string> lines; // each a line of stderr
        std::vector<std::string> written;
    };
    // A companion belongs to a song of the same name in the same folder among the inputs.
    // "./sub/../song.lrc" is the same place as song.mp3, while other/song.cdg lies elsewhere and
    // counts as alone. One file without a song makes the status 1, although the songs are written.
    const std::vector<Case> cases = {
        {{"song.cdg", "song.mp3"},
         0,
         {"karaphon-cook: song.cdg: the graphics of song.mp3, passed over"},
         {"song.cooked.wav"}},
        {{"a.lrc", "a.wav", "b.CDG", "b.mp3", "b.lrc"},
         0,
         {"karaphon-cook: a.lrc: the lyrics of a.wav, passed over",
          "karaphon-cook: b.CDG: the graphics of b.mp3, passed over",
          "karaphon-cook: b.lrc: the lyrics of b.mp3, passed over"},
         {"a.cooked.wav", "b.cooked.wav"}},
        {{"lone.cdg", "lone.lrc", "song.mp3"},
         1,
         {"karaphon-cook: lone.cdg: is a graphics file, not a song; nothing written",
          "karaphon-cook: lone.lrc: is a lyrics file, not a song; nothing written"},
         {"song.cooked.wav"}},
        {{"./sub/../song.lrc", "song.mp3", "other/song.cdg"},
         1,
         {"karaphon-cook: ./sub/../song.lrc: the lyrics of song.mp3, passed over",
          "karaphon-cook: other/song.cdg: is a graphics file, not a song; nothing written"},
         {"song.cooked.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        TempDir dir;
        fs::create_directory(dir.Path("sub"));
        fs::create_directory(dir.Path("other"));
        for (const std::string& name : c.files) {
            // Resolves "sub/.." so that the file is made where the program will look for it.
            const fs::path file = (dir.Dir() / name).lexically_normal();
            // Real sound for the songs, a line of lyrics for everything else, the .cdg files
            // included. The messages still tell graphics from lyrics, so the kind is taken from
            // the name and not from the content.
            if (name.find(".mp3") != std::string::npos)
                fs::copy_file(Mp3Fixture("mpeg1-44100-128-js.mp3"), file);
            else if (name.find(".wav") != std::string::npos)
                WriteFile(file, SongWav(3, 0.2));
            else
                WriteFile(file, Bytes{'[', '0', '0', ':', '0', '1', ']', 'x', '\n'});
        }
        // Run inside the folder with the names as listed, since the messages repeat them in just
        // that form.
        const RunResult r = RunCook(c.files, dir, dir.Dir().string());
        EXPECT_EQ(r.status, c.status) << r.err;
        // With the line end included, nothing may follow the expected text on its line.
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(r.err, line + "\n")) << r.err;
        // "would" is the word of the collision message. By name alone song.cdg and song.mp3 lead
        // to the same output, so it would turn up if the companions were taken for songs.
        EXPECT_FALSE(Contains(r.err, "would")) << r.err;
        for (const std::string& name : c.written)
            EXPECT_TRUE(ParseWav(ReadFileBytes(dir.Path(name))).ok) << name;
    }
}

} // namespace

namespace {

// A demuxer's or decoder's generic failure (-1, which av_strerror reads as EPERM) is
// told in FFmpeg's own words, never as a permission problem, by either method.
TEST(CookProgram, ADecodersGenericFailureIsToldInItsOwnWords) {
    TempDir dir;
    const std::string song = dir.Path("song.wma");
    // The bitexact flag keeps varying details out of the file. The fixed position used below
    // depends on ffmpeg writing the same bytes again.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=r=44100:d=2 -ac 2 "
                           "-c:a wmav2 -fflags +bitexact '" +
                           song + "'")
                              .c_str()),
              0);
    const Bytes good = ReadFileBytes(song);
    // The stream's type no longer the audio type: the demuxer fails without a word.
    const Bytes audioMedia = {0x40, 0x9e, 0x69, 0xf8, 0x4d, 0x5b, 0xcf, 0x11,
                              0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b};
    // Finds the field by its content, so the first case does not depend on where ffmpeg puts the
    // header.
    const auto guid = std::search(good.begin(), good.end(), audioMedia.begin(), audioMedia.end());
    ASSERT_NE(guid, good.end());
    const struct {
        const char* name;
        // The position of the one byte to change. In the first case it is the eighth of the field
        // found above, where 0x11 becomes 0xe1.
        std::size_t at;
        std::uint8_t value;
        std::string reason;
    } cases[] = {
        {"header", std::size_t(guid - good.begin()) + 7, 0xe1,
         ": The file could not be decoded (FFmpeg gave no reason)\n"},
        // A byte of the coefficients: the decoder logs why before it fails.
        {"frame", 21986, 0xbb, ": read failed: overflow (1883 > 1864) in spectral RLE"},
    };
    for (const auto& c : cases) {
        // Ends the test cleanly if ffmpeg should ever write a shorter file than the fixed position
        // assumes.
        ASSERT_LT(c.at, good.size());
        Bytes bad = good;
        // Changes a copy, so each case differs from the good song in a single byte.
        bad[c.at] = c.value;
        const std::string in = dir.Path(std::string(c.name) + ".wma");
        WriteFile(in, bad);
        // Both methods have to report the failure in the same words and leave no output, whether
        // it comes at opening or in the middle of reading.
        for (const char* method : {"classic", "spectral"}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << method);
            const RunResult r =
                RunCook({"-q", "--method", method, "-o", dir.Path("o.wav"), in}, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, "karaphon-cook: " + in + c.reason)) << r.err;
            // The system's text for EPERM is "Operation not permitted". Finding a piece of it
            // would mean that the plain -1 was taken for an error number of the system.
            EXPECT_FALSE(Contains(r.err, "not permitted")) << r.err;
            EXPECT_FALSE(fs::exists(dir.Path("o.wav")));
        }
    }
}

} // namespace
