// Arbitrary bytes as LRC lyrics, laid out and drawn by the lyrics window's line view
// (offscreen) at times through the first lines: wrapping, the wipe across parts and the
// countdown must hold for any words, and a frame's work must stay bounded (libFuzzer's
// timeout catches a layout that grows faster than the text).
#include "app/lyrics/LyricsLineView.h"
#include "media/LrcReader.h"

#include <QApplication>
#include <QImage>

#include <cstdint>
#include <memory>
#include <string_view>

// Fontconfig keeps the fonts it loads for a new script (a fallback for the characters
// of an input) for the life of the process: a cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz-lyrics-layout";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Lyrics lyrics =
        LrcReader::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (lyrics.lines.empty())
        return 0;
    LyricsLineView view(lyrics);
    // A narrow view wraps more; the size comes from the input's length, repeatably.
    view.resize(size % 2 ? 320 : 800, size % 3 ? 200 : 480);
    QImage image(view.size(), QImage::Format_RGB32);
    const std::size_t lines = std::min<std::size_t>(lyrics.lines.size(), 6);
    for (std::size_t i = 0; i < lines; ++i) {
        const LyricsLine& line = lyrics.lines[i];
        const std::int64_t end = line.words.empty()
                                     ? line.startMs + 1000
                                     : lyrics.WordEndMs(int(i), line.words.size() - 1);
        for (const std::int64_t t : {line.startMs - LyricsLineView::kCountdownMs, line.startMs,
                                     (line.startMs + end) / 2, end}) {
            view.ShowTime(static_cast<double>(t));
            if (view.CountdownDots() < 0 || view.CountdownDots() > 4)
                __builtin_trap();
            view.render(&image);
            if (!line.text.empty() && view.CurrentLine() == int(i) && view.ComingLine() < 0 &&
                view.CurrentParts() < 1)
                __builtin_trap(); // a line with text was laid out into no part
        }
    }
    return 0;
}
