// The FFmpeg source against fixtures made here with ffmpeg: lossless files decode to
// what `ffmpeg -f s16le` gives (high-resolution ones within the one step the dither
// moves a sample), lossy ones at their rate and length; exact seeks; refusals with
// their reasons; failures mid-stream told from the end; FFmpeg's log kept quiet.
#include "media/FfmpegSource.h"
#include "media/OpenAudioSource.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs a shell command; the test fails when it does.
void RunShell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A stereo test signal of the given length: different tones left and right, with a
// slow sweep so that every sample's low bits change.
const std::string kStereoSignal =
    "-f lavfi -i \"aevalsrc=0.6*sin(2*PI*440*t)+0.2*sin(2*PI*(50+900*t)*t)|"
    "0.5*sin(2*PI*660*t)-0.25*sin(2*PI*(80+700*t)*t):s=44100\"";

std::string Make(const TempDir& dir, const std::string& name, const std::string& input,
                 const std::string& encode, double seconds = 0.3) {
    const std::string path = dir.Path(name);
    RunShell("ffmpeg -nostdin -v error -y " + input + " -t " + std::to_string(seconds) + " " +
             encode + " '" + path + "'");
    return path;
}

Bytes Reference(const std::string& path, int channels) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -ac " +
                                std::to_string(channels) + " -f s16le - 2>/dev/null";
    const CommandOutput out = ReadCommandOutput(command);
    EXPECT_TRUE(out.ok) << command;
    return out.bytes;
}

struct Decoded {
    Bytes pcm;
    long last = 0; // what the read that ended it returned
};

// Reads in blocks of changing sizes, some not a whole number of sample frames, until a
// read returns 0 or -1.
Decoded ReadAll(FfmpegSource& source) {
    Decoded d;
    const unsigned sizes[] = {4096, 5, 999, 17640, 6};
    std::vector<std::uint8_t> buf(17640);
    for (int i = 0;; ++i) {
        const long n = source.Read(buf.data(), sizes[i % 5]);
        if (n <= 0) {
            d.last = n;
            return d;
        }
        EXPECT_EQ(n % source.OutFormat().blockAlign, 0);
        d.pcm.insert(d.pcm.end(), buf.begin(), buf.begin() + n);
    }
}

// The largest difference between two equally long runs of 16-bit samples.
int MaxDifference(const Bytes& a, const Bytes& b) {
    const auto x = Samples16(a), y = Samples16(b);
    int worst = 0;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        worst = std::max(worst, std::abs(int(x[i]) - int(y[i])));
    return worst;
}

struct LosslessCase {
    const char* name;
    const char* file;
    const char* encode;
    int channels;  // of the source; the decode has min(channels, 2)
    int tolerance; // 0: exact; else dithered from more than 16 bits
};

TEST(FfmpegSource, LosslessFilesDecodeAsTheReferenceDoes) {
    TempDir dir;
    const LosslessCase cases[] = {
        {"FLAC 16-bit", "a.flac", "-c:a flac -sample_fmt s16", 2, 0},
        {"FLAC 24-bit", "b.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", 2, 1},
        {"WAV 24-bit", "c.wav", "-c:a pcm_s24le", 2, 1},
        {"WAV 32-bit", "d.wav", "-c:a pcm_s32le", 2, 1},
        {"WAV float", "e.wav", "-c:a pcm_f32le", 2, 1},
        {"WAV double", "f.wav", "-c:a pcm_f64le", 2, 1},
        {"WAV A-law", "g.wav", "-c:a pcm_alaw", 2, 0},
        {"WAV mu-law", "h.wav", "-c:a pcm_mulaw", 2, 0},
        {"WAV MS ADPCM", "i.wav", "-c:a adpcm_ms", 2, 0},
        {"WAV IMA ADPCM", "j.wav", "-c:a adpcm_ima_wav", 2, 0},
        {"FLAC mono", "k.flac", "-c:a flac -sample_fmt s16 -ac 1", 1, 0},
        {"WAV 24-bit mono", "l.wav", "-c:a pcm_s24le -ac 1", 1, 1},
        {"FLAC 5.1 mixed down", "m.flac",
         "-c:a flac -sample_fmt s16 -af 'pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1'", 6, 0},
        // The reference rounds the mix once more than the dithered one.
        {"WAV 5.1 24-bit mixed down", "n.wav",
         "-c:a pcm_s24le -af 'pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1'", 6, 2},
    };
    for (const LosslessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(dir, c.file, kStereoSignal, c.encode);
        const int outChannels = std::min(c.channels, 2);
        const Bytes reference = Reference(path, outChannels);
        ASSERT_FALSE(reference.empty());

        FfmpegSource source;
        ASSERT_TRUE(source.Open(path)) << source.Reason();
        EXPECT_EQ(source.OutFormat().formatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(source.Format().channels, outChannels);
        EXPECT_EQ(source.Format().samplesPerSec, 44100u);
        EXPECT_EQ(source.OutFormat().bitsPerSample, 16);
        EXPECT_EQ(source.BytesPerSecond(), 44100u * 2 * outChannels);
        EXPECT_EQ(source.Length(), std::int64_t(reference.size()));

        const Decoded d = ReadAll(source);
        EXPECT_EQ(d.last, 0) << source.Reason();
        EXPECT_EQ(source.Failure(), FfmpegSource::Status::Ok);
        ASSERT_EQ(d.pcm.size(), reference.size());
        EXPECT_EQ(source.Position(), std::int64_t(reference.size()));
        if (c.tolerance == 0) {
            EXPECT_TRUE(d.pcm == reference);
        } else {
            EXPECT_LE(MaxDifference(d.pcm, reference), c.tolerance);
            EXPECT_FALSE(d.pcm == reference) << "no dither";
        }
        EXPECT_EQ(source.Read(nullptr, 4096), 0) << "the end stays the end";
    }
}

TEST(FfmpegSource, BlocksEndWithTheStream) {
    TempDir dir;
    // 13230 frames: 12 blocks of 1024 bytes and 236 bytes, then an empty one; and
    // an end on a block's edge, known only from the next.
    for (const double seconds : {0.3, 256 * 10 / 44100.0}) {
        SCOPED_TRACE(seconds);
        const std::string path = Make(dir, "a.flac", kStereoSignal, "-c:a flac", seconds);
        FfmpegSource source;
        ASSERT_TRUE(source.Open(path));
        EXPECT_EQ(source.BlockSize(), 1024u);
        std::vector<std::uint8_t> block(1024);
        std::int64_t total = 0;
        BlockRead b;
        do {
            b = source.ReadBlock(block.data());
            EXPECT_EQ(b.error, 0);
            total += b.bytes;
        } while (!b.last);
        EXPECT_EQ(total, source.Length());
        EXPECT_EQ(b.drained, b.bytes == 0);
        EXPECT_EQ(b.bytes, source.Length() % 1024);
        const BlockRead after = source.ReadBlock(block.data());
        EXPECT_TRUE(after.last && after.drained);
        EXPECT_EQ(after.bytes, 0u);
    }
}

TEST(FfmpegSource, DitherIsTheSameOnEveryDecodeFromTheStart) {
    TempDir dir;
    const std::string path = Make(dir, "a.flac", kStereoSignal, "-c:a flac -sample_fmt s32");
    FfmpegSource first, second;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(second.Open(path));
    const Bytes a = ReadAll(first).pcm;
    EXPECT_TRUE(a == ReadAll(second).pcm);
    first.Rewind();
    EXPECT_TRUE(a == ReadAll(first).pcm);

    // Silence stays silence: the noise is under one step.
    const std::string quiet =
        Make(dir, "q.wav", "-f lavfi -i anullsrc=r=44100:cl=stereo", "-c:a pcm_f32le");
    FfmpegSource silent;
    ASSERT_TRUE(silent.Open(quiet));
    const auto samples = Samples16(ReadAll(silent).pcm);
    ASSERT_FALSE(samples.empty());
    for (std::int16_t s : samples)
        ASSERT_LE(std::abs(int(s)), 1);
}

struct LossyCase {
    const char* name;
    const char* file;
    const char* encode;
    unsigned rate;
    int channels;
};

TEST(FfmpegSource, LossyFilesDecodeAtTheirRateAndLength) {
    TempDir dir;
    const LossyCase cases[] = {
        {"Ogg Vorbis", "a.ogg", "-c:a libvorbis", 44100, 2},
        {"Opus", "b.opus", "-c:a libopus -ar 48000", 48000, 2},
        {"M4A AAC", "c.m4a", "-c:a aac", 44100, 2},
        {"ADTS AAC mono", "d.aac", "-c:a aac -ac 1 -ar 22050", 22050, 1},
        {"WMA", "e.wma", "-c:a wmav2", 44100, 2},
    };
    for (const LossyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(dir, c.file, kStereoSignal, c.encode);
        FfmpegSource source;
        ASSERT_TRUE(source.Open(path)) << source.Reason();
        EXPECT_EQ(source.Format().samplesPerSec, c.rate);
        EXPECT_EQ(source.Format().channels, c.channels);
        const Decoded d = ReadAll(source);
        EXPECT_EQ(d.last, 0) << source.Reason();
        // Within two codec frames: a stream without a stated length (ADTS) keeps the
        // encoder's delay and padding.
        const double seconds = double(d.pcm.size()) / source.BytesPerSecond();
        EXPECT_NEAR(seconds, 0.3, 2048.0 / c.rate);
        EXPECT_NEAR(double(source.Length()) / source.BytesPerSecond(), seconds, 2048.0 / c.rate);
        EXPECT_EQ(d.pcm.size(), Reference(path, c.channels).size());
    }
}

TEST(FfmpegSource, SeeksLandOnTheAskedFrame) {
    TempDir dir;
    struct {
        const char* file;
        const char* encode;
        int tolerance;
    } cases[] = {
        {"a.flac", "-c:a flac -sample_fmt s16 -frame_size 1152", 0},
        {"b.wav", "-c:a pcm_s24le", 1},
        {"c.wav", "-c:a pcm_alaw", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Make(dir, c.file, kStereoSignal, c.encode, 3.0);
        const Bytes reference = Reference(path, 2);
        FfmpegSource source;
        ASSERT_TRUE(source.Open(path)) << source.Reason();
        std::vector<std::uint8_t> buf(4000);
        // Past the first second (the demuxer's seek) and within it (decoded from the
        // start): forward, backward, an odd byte, the last frame, the start.
        for (const std::int64_t asked :
             {300002LL, 12LL, 529199LL, 200000LL, 4608LL * 4 + 3, 0LL, 450001LL, 70002LL}) {
            SCOPED_TRACE(asked);
            const std::int64_t landed = asked / 4 * 4;
            EXPECT_EQ(source.Seek(asked), landed);
            EXPECT_EQ(source.Position(), landed);
            const long n = source.Read(buf.data(), unsigned(buf.size()));
            ASSERT_EQ(n,
                      long(std::min<std::int64_t>(4000, std::int64_t(reference.size()) - landed)));
            const Bytes got(buf.begin(), buf.begin() + n);
            const Bytes want(reference.begin() + landed, reference.begin() + landed + n);
            if (c.tolerance == 0)
                EXPECT_TRUE(got == want);
            else
                EXPECT_LE(MaxDifference(got, want), c.tolerance);
            EXPECT_EQ(source.Position(), landed + n);
        }
        EXPECT_EQ(source.Seek(std::int64_t(reference.size()) + 4000),
                  std::int64_t(reference.size()));
        EXPECT_EQ(source.Read(buf.data(), 4000), 0);
        EXPECT_EQ(source.Seek(0), 0);
        EXPECT_EQ(ReadAll(source).pcm.size(), reference.size());
    }
}

TEST(FfmpegSource, LossySeekLandsOnTheAskedFrame) {
    TempDir dir;
    for (const char* file : {"a.opus", "b.m4a", "c.ogg"}) {
        SCOPED_TRACE(file);
        const std::string path = Make(dir, file, kStereoSignal, "", 4.0);
        FfmpegSource source;
        ASSERT_TRUE(source.Open(path)) << source.Reason();
        const Bytes whole = ReadAll(source).pcm;
        // Near the start, and far enough in for the demuxer's own seek.
        for (const double seconds : {0.5, 3.2}) {
            SCOPED_TRACE(seconds);
            const std::int64_t asked = std::int64_t(source.BytesPerSecond() * seconds) / 4 * 4;
            EXPECT_EQ(source.Seek(asked), asked);
            std::vector<std::uint8_t> buf(4000);
            ASSERT_EQ(source.Read(buf.data(), 4000), 4000);
            // The codec's overlap is rebuilt from before the target, so the sound there
            // is that of a plain decode, give or take rounding.
            EXPECT_LE(MaxDifference(Bytes(buf.begin(), buf.end()),
                                    Bytes(whole.begin() + asked, whole.begin() + asked + 4000)),
                      64);
        }
        // Past the end: at the stated length, or the true end when that comes first.
        const auto size = std::int64_t(whole.size());
        const std::int64_t end = std::min(size, source.Length());
        EXPECT_EQ(source.Seek(size + 400000), end);
        EXPECT_EQ(std::int64_t(ReadAll(source).pcm.size()), size - end);
    }
}

TEST(FfmpegSource, RefusesWithAReason) {
    TempDir dir;
    const std::string video =
        Make(dir, "v.mp4", "-f lavfi -i testsrc=size=32x32:rate=10", "-c:v mpeg4");
    const std::string garbage = dir.Path("g.flac");
    WriteFile(garbage, Bytes(3000, 0x5A));
    const std::string empty = dir.Path("e.ogg");
    WriteFile(empty, Bytes{});
    // A script that would make FFmpeg read another file.
    const std::string script = dir.Path("s.flac");
    const std::string secret = Make(dir, "secret.wav", kStereoSignal, "-c:a pcm_s24le");
    const std::string text = "ffconcat version 1.0\nfile '" + secret + "'\n";
    WriteFile(script, Bytes(text.begin(), text.end()));
    // A FLAC file whose first frame is damaged: its header parses, its sound does not.
    const std::string damaged = Make(dir, "d.flac", kStereoSignal, "-c:a flac -sample_fmt s16");
    Bytes flac = ReadFileBytes(damaged);
    std::size_t audio = 4; // past "fLaC" and the metadata blocks, the last one flagged
    for (bool last = false; !last && audio + 4 <= flac.size();) {
        last = flac[audio] & 0x80;
        audio += 4 + (std::size_t(flac[audio + 1]) << 16 | flac[audio + 2] << 8 | flac[audio + 3]);
    }
    ASSERT_LT(audio + 400, flac.size());
    for (std::size_t i = audio + 6; i < audio + 400; ++i)
        flac[i] ^= 0x55;
    WriteFile(damaged, flac);
    const std::string playlist = dir.Path("p.m4a");
    const std::string m3u = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + secret + "\n";
    WriteFile(playlist, Bytes(m3u.begin(), m3u.end()));

    struct {
        const char* name;
        std::string path;
        FfmpegSource::Status status; // Ok: any refusal
        const char* reason;          // a part of it
    } cases[] = {
        {"missing", dir.Path("none.flac"), FfmpegSource::Status::CannotOpen, "No such file"},
        {"video only", video, FfmpegSource::Status::NoAudio, "No audio stream"},
        {"garbage", garbage, FfmpegSource::Status::Ok, ""},
        {"first frame damaged", damaged, FfmpegSource::Status::CannotDecode, "Invalid data"},
        {"empty", empty, FfmpegSource::Status::CannotOpen, ""},
        {"concat script", script, FfmpegSource::Status::CannotOpen, ""},
        {"playlist", playlist, FfmpegSource::Status::CannotOpen, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegSource source;
        EXPECT_FALSE(source.Open(c.path));
        EXPECT_FALSE(source.IsOpen());
        if (c.status == FfmpegSource::Status::Ok)
            EXPECT_NE(source.Failure(), FfmpegSource::Status::Ok);
        else
            EXPECT_EQ(source.Failure(), c.status);
        EXPECT_FALSE(source.Reason().empty());
        EXPECT_NE(source.Reason().find(c.reason), std::string::npos) << source.Reason();
        EXPECT_EQ(source.Read(nullptr, 4), -1);
    }
}

// The WAV files that the PCM reader plays keep it; every other coding goes to FFmpeg.
TEST(FfmpegSource, WavFilesGoToTheReaderOfTheirCoding) {
    TempDir dir;
    using Unit = AudioSource::PositionUnit;
    const struct {
        const char* name;
        const char* encode; // empty: a WAV built here
        Bytes bytes;
        Unit unit;
        int channels; // of the source as opened
    } cases[] = {
        {"16-bit PCM", "-c:a pcm_s16le", {}, Unit::DataBytes, 2},
        {"8-bit PCM", "-c:a pcm_u8", {}, Unit::DataBytes, 2},
        {"16-bit PCM mono", "-c:a pcm_s16le -ac 1", {}, Unit::DataBytes, 1},
        {"8-bit PCM mono", "-c:a pcm_u8 -ac 1", {}, Unit::DataBytes, 1},
        {"24-bit PCM", "-c:a pcm_s24le", {}, Unit::DecodedBytes, 2},
        {"24-bit PCM mono", "-c:a pcm_s24le -ac 1", {}, Unit::DecodedBytes, 1},
        {"A-law", "-c:a pcm_alaw", {}, Unit::DecodedBytes, 2},
        {"mu-law", "-c:a pcm_mulaw", {}, Unit::DecodedBytes, 2},
        {"float", "-c:a pcm_f32le", {}, Unit::DecodedBytes, 2},
        {"IMA ADPCM", "-c:a adpcm_ima_wav", {}, Unit::DecodedBytes, 2},
        // FFmpeg writes EXTENSIBLE for more than 16 bits, more than two channels or
        // more than 48 kHz.
        {"EXTENSIBLE 16-bit PCM", "-c:a pcm_s16le -ar 96000", {}, Unit::DataBytes, 2},
        {"EXTENSIBLE 24-bit 5.1", "-c:a pcm_s24le -ac 6", {}, Unit::DecodedBytes, 2},
        // More than two channels are mixed down, at 16 bits as at 24.
        {"EXTENSIBLE 16-bit 5.1", "-c:a pcm_s16le -ac 6", {}, Unit::DecodedBytes, 2},
        {"16-bit PCM in three channels", "",
         RiffWave({Chunk("fmt ", PcmFormat(3, 44100, 16)), Chunk("data", Bytes(600, 0))}),
         Unit::DecodedBytes, 2},
        // RF64: the sizes are in a "ds64" chunk.
        {"RF64 16-bit PCM", "-c:a pcm_s16le -rf64 always", {}, Unit::DecodedBytes, 2},
        {"RF64 8-bit PCM mono", "-c:a pcm_u8 -ac 1 -rf64 always", {}, Unit::DecodedBytes, 1},
        {"data before fmt", "",
         RiffWave({Chunk("data", Bytes(600, 0)), Chunk("fmt ", PcmFormat(2, 44100, 24))}),
         Unit::DecodedBytes, 2},
        {"chunk before fmt", "",
         RiffWave({Chunk("LIST", Bytes(9, 'x')), Chunk("fmt ", PcmFormat(2, 44100, 24)),
                   Chunk("data", Bytes(600, 0))}),
         Unit::DecodedBytes, 2},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("s" + std::to_string(i++) + ".WAV");
        if (*c.encode)
            RunShell("ffmpeg -nostdin -v error -y " + kStereoSignal + " -t 0.1 " + c.encode +
                     " -f wav '" + path + "'");
        else
            WriteFile(path, c.bytes);
        std::unique_ptr<AudioSource> source;
        const Result r = OpenAudioSource(path, SourceUse::Export, source);
        ASSERT_TRUE(r) << r.reason;
        EXPECT_EQ(source->Unit(), c.unit);
        EXPECT_EQ(source->Format().channels, c.channels);
        // Every one of them gives its sound: what ffmpeg itself decodes.
        if (*c.encode) {
            const Bytes reference = Reference(path, c.channels);
            Bytes pcm;
            std::vector<std::uint8_t> block(source->BlockSize());
            for (BlockRead b; !(b = source->ReadBlock(block.data())).drained;) {
                ASSERT_EQ(b.error, 0);
                pcm.insert(pcm.end(), block.begin(), block.begin() + b.bytes);
            }
            ASSERT_EQ(pcm.size(), reference.size());
            EXPECT_LE(MaxDifference(pcm, reference), c.unit == Unit::DataBytes ? 0 : 2);
        }
    }
    // The PCM reader's own refusals stay its own.
    std::unique_ptr<AudioSource> source;
    const std::string text = dir.Path("text.wav");
    WriteFile(text, Bytes(100, 'x'));
    EXPECT_EQ(OpenAudioSource(text, SourceUse::Export, source).kind, ErrorKind::NotWave);
}

// A directory, a device or a FIFO behind any name a song may have is refused before
// anything is read: a FIFO would hold up the open, /dev/zero never end.
TEST(FfmpegSource, NamesThatAreNoRegularFileAreRefusedBehindEveryExtension) {
    TempDir dir;
    std::vector<std::string> extensions = {"wav", "mp3"};
    for (const char* e : kDecodedExtensions)
        extensions.push_back(e);
    for (const std::string& ext : extensions) {
        SCOPED_TRACE(ext);
        const std::string device = dir.Path("null." + ext);
        const std::string folder = dir.Path("folder." + ext);
        const std::string fifo = dir.Path("fifo." + ext);
        std::filesystem::create_symlink("/dev/null", device);
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Should an open wait for a writer, one comes, so that the test ends.
        std::atomic<bool> done{false};
        std::thread writer([&] {
            while (!done) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::yield();
            }
        });
        for (const std::string& path : {device, folder, fifo}) {
            SCOPED_TRACE(path);
            std::unique_ptr<AudioSource> source;
            const Result r = OpenAudioSource(path, SourceUse::Playback, source);
            EXPECT_EQ(r.kind, ErrorKind::NotRegularFile) << r.reason;
            EXPECT_NE(r.reason.find("not a regular file"), std::string::npos) << r.reason;
            EXPECT_EQ(source, nullptr);
        }
        done = true;
        writer.join();
    }
    // The source itself reads only a regular file, whoever opens it.
    for (const char* path : {"/dev/null", "/dev/zero", "/"}) {
        SCOPED_TRACE(path);
        FfmpegSource source;
        EXPECT_FALSE(source.Open(path));
        EXPECT_EQ(source.Failure(), FfmpegSource::Status::CannotOpen);
        EXPECT_NE(source.Reason().find("not a regular file"), std::string::npos) << source.Reason();
    }
}

std::size_t OpenDescriptors() {
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator()));
}

// A source holds its file open while it lives, and only then: opened, reopened, refused
// or destroyed a hundred times, it leaves no descriptor behind.
TEST(FfmpegSource, LeavesNoDescriptorOpen) {
    TempDir dir;
    const std::string song = Make(dir, "a.flac", kStereoSignal, "-c:a flac");
    const std::string garbage = dir.Path("g.ogg");
    WriteFile(garbage, Bytes(3000, 0x5A));
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 100; ++i) {
        FfmpegSource source;
        ASSERT_TRUE(source.Open(song));
        ASSERT_TRUE(source.Open(song, FfmpegSource::Geometry::Export));
        source.Seek(0); // from the start, the file is opened again
        EXPECT_FALSE(FfmpegSource().Open(garbage));
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// An interrupt ends an open that would read a long way (a large file of zeros, which
// FFmpeg searches to its end for a frame) and a read in the middle of a song.
TEST(FfmpegSource, AnInterruptEndsTheOpenAndTheReads) {
    TempDir dir;
    const std::string zeros = dir.Path("zeros.flac");
    {
        std::FILE* f = std::fopen(zeros.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::filesystem::resize_file(zeros, std::uintmax_t(64) << 30); // sparse: no disk used
    int asked = 0;
    const auto soon = [&asked] { return ++asked > 3; };
    FfmpegSource::Hints hints;
    hints.cancelled = soon;
    FfmpegSource source;
    EXPECT_FALSE(source.Open(zeros, FfmpegSource::Geometry::Export, hints));
    EXPECT_TRUE(source.Interrupted());
    asked = 0;
    std::unique_ptr<AudioSource> opened;
    EXPECT_EQ(OpenAudioSource(zeros, SourceUse::Export, opened, soon).kind, ErrorKind::Interrupted);

    const std::string song = Make(dir, "song.flac", kStereoSignal, "-c:a flac", 3.0);
    bool stop = false;
    hints.cancelled = [&stop] { return stop; };
    ASSERT_TRUE(source.Open(song, FfmpegSource::Geometry::Export, hints)) << source.Reason();
    std::vector<std::uint8_t> block(source.BlockSize());
    EXPECT_EQ(source.ReadBlock(block.data()).error, 0);
    stop = true;
    BlockRead b;
    for (int i = 0; i < 100 && !b.error; ++i)
        b = source.ReadBlock(block.data());
    EXPECT_NE(b.error, 0) << "the read goes on after the interrupt";
    EXPECT_TRUE(b.last && b.drained);
}

// The rates every source keeps to, whatever header states them.
TEST(FfmpegSource, RatesOutsideTheRuleAreRefusedFromEveryHeader) {
    TempDir dir;
    // A FLAC file whose STREAMINFO states another rate (20 bits at byte 18).
    const auto flacAt = [&](const std::string& name, std::uint32_t rate) {
        const std::string path = Make(dir, name, kStereoSignal, "-c:a flac -sample_fmt s16");
        Bytes b = ReadFileBytes(path);
        b[18] = std::uint8_t(rate >> 12);
        b[19] = std::uint8_t(rate >> 4);
        b[20] = std::uint8_t((b[20] & 0x0F) | (rate & 0x0F) << 4);
        WriteFile(path, b);
        return path;
    };
    const auto wav24At = [&](const std::string& name, std::uint32_t rate) {
        const std::string path = dir.Path(name);
        WriteFile(path, RiffWave({Chunk("fmt ", PcmFormat(2, rate, 24)),
                                  Chunk("data", Bytes(6000, 0x11))}));
        return path;
    };
    const struct {
        const char* name;
        std::string path;
        bool opens;
    } cases[] = {
        {"FLAC at 1 Hz", flacAt("a.flac", 1), false},
        {"FLAC at 999 Hz", flacAt("b.flac", 999), false},
        {"FLAC at 600000 Hz", flacAt("c.flac", 600000), false},
        {"24-bit WAV at 2 GHz", wav24At("d.wav", 2000000000), false},
        {"24-bit WAV at 1 Hz", wav24At("e.wav", 1), false},
        {"24-bit WAV at 384001 Hz", wav24At("f.wav", 384001), false},
        {"24-bit WAV at 1000 Hz", wav24At("g.wav", 1000), true},
        {"24-bit WAV at 384000 Hz", wav24At("h.wav", 384000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AudioSource> source;
        const Result r = OpenAudioSource(c.path, SourceUse::Export, source);
        EXPECT_EQ(bool(r), c.opens) << r.reason;
        if (c.opens)
            continue;
        EXPECT_EQ(r.kind, ErrorKind::CannotDecode);
        EXPECT_NE(r.reason.find("outside 1000 to 384000 Hz"), std::string::npos) << r.reason;
    }
}

// The Ogg CRC: polynomial 0x04C11DB7, no reflection, over the page with its CRC at 0.
std::uint32_t OggCrc(const Bytes& page) {
    std::uint32_t crc = 0;
    for (std::uint8_t byte : page) {
        crc ^= std::uint32_t(byte) << 24;
        for (int i = 0; i < 8; ++i)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A last Ogg page whose granule position is 2^63 - 1 states a length no count of
// bytes or microseconds can hold: it saturates, and the file still plays to its end.
TEST(FfmpegSource, AHugeGranuleSaturatesTheLength) {
    TempDir dir;
    for (const char* file : {"a.opus", "b.ogg"}) {
        SCOPED_TRACE(file);
        const std::string path = Make(dir, file, kStereoSignal, "", 1.0);
        const std::size_t plain = Reference(path, 2).size();
        Bytes b = ReadFileBytes(path);
        std::size_t last = 0;
        for (std::size_t i = 0; i + 27 <= b.size(); ++i)
            if (b[i] == 'O' && b[i + 1] == 'g' && b[i + 2] == 'g' && b[i + 3] == 'S')
                last = i;
        const std::size_t size = 27 + b[last + 26] + [&] {
            std::size_t body = 0;
            for (int k = 0; k < b[last + 26]; ++k)
                body += b[last + 27 + k];
            return body;
        }();
        for (int k = 0; k < 8; ++k)
            b[last + 6 + k] = k == 7 ? 0x7F : 0xFF;
        std::fill_n(b.begin() + std::ptrdiff_t(last + 22), 4, 0);
        const std::uint32_t crc = OggCrc(
            Bytes(b.begin() + std::ptrdiff_t(last), b.begin() + std::ptrdiff_t(last + size)));
        for (int k = 0; k < 4; ++k)
            b[last + 22 + k] = std::uint8_t(crc >> (8 * k));
        WriteFile(path, b);

        FfmpegSource source;
        ASSERT_TRUE(source.Open(path)) << source.Reason();
        EXPECT_GE(source.Length(), 0);
        EXPECT_LE(source.Length(), FfmpegSource::kMaxFrames * source.OutFormat().blockAlign);
        // What the window shows of it, in microseconds, is a number too.
        EXPECT_LT(double(source.Length()) / source.BytesPerSecond() * 1e6, 9.2e18);
        // FFmpeg refuses the page itself: the sound before it is the song.
        const Decoded d = ReadAll(source);
        EXPECT_NEAR(double(d.pcm.size()), double(plain), plain * 0.1);
        EXPECT_GE(source.Position(), 0);
        for (const std::int64_t asked :
             {std::int64_t(INT64_MAX), source.Length(), std::int64_t(8000)}) {
            const std::int64_t landed = source.Seek(asked);
            EXPECT_GE(landed, 0);
            EXPECT_LE(landed, std::int64_t(d.pcm.size()));
        }
    }
}

// Collects FFmpeg's log lines while it lives.
struct LogCapture {
    LogCapture() {
        lines().clear();
        FfmpegSource::SetLogHandler([](int, const char* line) { lines().push_back(line); });
    }
    ~LogCapture() { FfmpegSource::SetLogHandler(nullptr); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

// What a run of f writes on stderr.
template <typename F> std::string Stderr(F f) {
    std::fflush(stderr);
    char name[] = "/tmp/karaphon-stderr-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const Bytes written = ReadFileBytes(name);
    close(fd);
    unlink(name);
    return std::string(written.begin(), written.end());
}

TEST(FfmpegSource, ATruncatedFileFailsMidStreamQuietly) {
    TempDir dir;
    const std::string whole = Make(dir, "w.flac", kStereoSignal, "-c:a flac -sample_fmt s16", 1.0);
    Bytes bytes = ReadFileBytes(whole);
    bytes.resize(bytes.size() * 2 / 3);
    const std::string cut = dir.Path("cut.flac");
    WriteFile(cut, bytes);
    const Bytes reference = Reference(whole, 2);

    Decoded d;
    FfmpegSource source;
    const std::string printed = Stderr([&] {
        ASSERT_TRUE(source.Open(cut)) << source.Reason();
        d = ReadAll(source);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(d.last, -1);
    EXPECT_EQ(source.Failure(), FfmpegSource::Status::StreamFailed);
    EXPECT_FALSE(source.Reason().empty());
    EXPECT_EQ(source.Read(nullptr, 4), -1) << "a failure stays a failure";
    // What came before the cut is the sound of the file.
    ASSERT_GT(d.pcm.size(), reference.size() / 3);
    ASSERT_LT(d.pcm.size(), reference.size());
    EXPECT_TRUE(Bytes(reference.begin(), reference.begin() + d.pcm.size()) == d.pcm);

    // A seek back starts afresh.
    EXPECT_EQ(source.Seek(0), 0);
    EXPECT_EQ(source.Failure(), FfmpegSource::Status::Ok);
    std::vector<std::uint8_t> buf(400);
    EXPECT_EQ(source.Read(buf.data(), 400), 400);

    // As blocks: full ones, then the failure, which ends the stream with no sound.
    ASSERT_TRUE(source.Open(cut, FfmpegSource::Geometry::Export));
    EXPECT_EQ(source.BlockSize(), 17640u);
    std::vector<std::uint8_t> block(source.BlockSize());
    std::size_t played = 0;
    for (;;) {
        const BlockRead b = source.ReadBlock(block.data());
        if (b.error) {
            EXPECT_TRUE(b.last && b.drained);
            break;
        }
        ASSERT_EQ(b.bytes, source.BlockSize());
        ASSERT_FALSE(b.last);
        played += b.bytes;
    }
    EXPECT_EQ(played, d.pcm.size() / 17640 * 17640);
    source.Rewind();
    EXPECT_EQ(source.BlockSize(), 17640u) << "a rewind keeps the blocks' size";

    // The log reaches a handler once one is set.
    LogCapture log;
    FfmpegSource again;
    ASSERT_TRUE(again.Open(cut));
    ReadAll(again);
    EXPECT_FALSE(LogCapture::lines().empty());
}

} // namespace
