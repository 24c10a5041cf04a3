/*
 * Turns a Result into words for a message box or for a single line. A table row, found by error
 * kind, gives the source of the text, the caption and the box style. PlayerMessage and ReasonText
 * both start from that row and share TextOf, but ReasonText first prefers the bare system reason
 * or its own short wording for some kinds. PlayerWarning does not use the table, as it depends
 * only on the warning text. Nothing is kept between calls.
 */
#include "texts/ResultMessage.h"

#include "platform/qt/UiServices.h"
#include "texts/StringTable.h"

#include <algorithm>

namespace {

// Strings of the table.
constexpr unsigned IDS_WINDOW_TITLE = 3;
constexpr unsigned IDS_NOT_STEREO = 29;
constexpr unsigned IDS_NO_DEVICE = 36;
constexpr unsigned IDS_NOT_WAVE = 38;

// Title is read from the string table, Program is the built-in constant, and Application is asked
// for at run time and also sets the app flag.
enum class Caption { None, Title, Program, Application };

// One row of the table. TextOf tries stringId first, then text, and falls back to BuiltText when
// both are unset, so a row with a string id never shows its text.
struct Entry {
    ErrorKind kind;
    unsigned stringId; // a skin string, or 0
    const char* text;  // the program's text when there is no string; nullptr: built
    Caption caption;
    unsigned type;
};

constexpr unsigned kInfo = MB_OK | MB_ICONINFORMATION;
constexpr unsigned kWarn = MB_OK | MB_ICONEXCLAMATION;

constexpr const char* kLayerText =
    "Not a correct MP3 type.\nSupported MP3 format is MPEG I Layer-3.";

// Caption::None: the player shows nothing (the decoder's help page opens instead).
constexpr Entry kTable[] = {
    {ErrorKind::CannotOpen, IDS_NOT_WAVE, nullptr, Caption::Title, kInfo},
    {ErrorKind::NotRegularFile, IDS_NOT_WAVE, nullptr, Caption::Title, kInfo},
    {ErrorKind::NotWave, IDS_NOT_WAVE, nullptr, Caption::Title, kInfo},
    {ErrorKind::NotStereo, IDS_NOT_STEREO, nullptr, Caption::Title, kInfo},
    {ErrorKind::Mp3Version, 0, "Not a supported MP3 version", Caption::Application, kWarn},
    {ErrorKind::Mp3Layer, 0, kLayerText, Caption::Application, kWarn},
    {ErrorKind::NoFrame, 0, kLayerText, Caption::Application, kWarn},
    {ErrorKind::NoDecoder, 0, "the MP3 decoder cannot decode this file's stream", Caption::None,
     kWarn},
    {ErrorKind::DecoderFailed, 0, nullptr, Caption::Application, kWarn},
    {ErrorKind::CannotDecode, 0, nullptr, Caption::Title, kInfo},
    {ErrorKind::NoMemory, 0, "There is not enough memory to open this file.", Caption::Program,
     kInfo},
    {ErrorKind::UnsupportedFormat, 0, "Unsupported file format!", Caption::Program, kInfo},
    {ErrorKind::BadArchive, 0, nullptr, Caption::Program, kInfo},
    {ErrorKind::NoDevice, IDS_NO_DEVICE, nullptr, Caption::Title, MB_ICONINFORMATION},
    {ErrorKind::ReadFailed, 0, nullptr, Caption::Program, kInfo},
    {ErrorKind::OutputIsSource, 0, nullptr, Caption::Program, kInfo},
    {ErrorKind::CannotCreate, 0, nullptr, Caption::Program, kInfo},
    {ErrorKind::CannotWrite, 0, nullptr, Caption::Program, kInfo},
    {ErrorKind::NothingDecoded, 0, "no sound could be decoded from it", Caption::Program, kInfo},
    {ErrorKind::Interrupted, 0, "interrupted", Caption::Program, kInfo},
};

// Returns a row of the static table, so the pointer stays valid. For a kind without a row it is
// null: PlayerMessage then shows nothing and ReasonText answers "failed".
const Entry* Find(ErrorKind kind) {
    for (const Entry& e : kTable)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

// The texts that name a file and the system's reason.
std::string BuiltText(const Result& r) {
    switch (r.kind) {
    case ErrorKind::OutputIsSource:
        return "Cannot save to \"" + r.path +
               "\":\nit is the file being read. Choose another name.";
    case ErrorKind::CannotCreate:
        return "Cannot create \"" + r.path + "\":\n" + r.reason + ".";
    case ErrorKind::CannotWrite:
        return "Cannot write \"" + r.path + "\":\n" + r.reason + ".";
    case ErrorKind::ReadFailed:
        return "Cannot read \"" + r.path + "\":\n" + r.reason + ".";
    case ErrorKind::BadArchive:
        return "Cannot play \"" + r.path + "\":\nthe archive " + r.reason + ".";
    // DecoderFailed ends up here, with the reason as its whole text; it may be empty.
    default:
        return r.reason;
    }
}

// The system's words as a sentence of their own: "No such file or directory.", "It
// is a directory, not a regular file."
std::string Sentence(std::string text) {
    // The blank after "is" keeps other words that begin with these letters unchanged. "is a
    // directory" becomes "It is a directory", which the next step leaves alone because it already
    // starts with a capital.
    if (text.rfind("is ", 0) == 0)
        text = "It " + text;
    // Only ASCII letters are raised, whatever the locale, so a reason that starts with a multibyte
    // character keeps its bytes.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = char(text.front() - 'a' + 'A');
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

std::string TextOf(const Entry& e, const Result& r) {
    // The skin's words for an unplayable file, with FFmpeg's reason as the second line.
    if (r.kind == ErrorKind::CannotDecode) {
        const std::string unplayable = ProgramString(IDS_NOT_WAVE);
        // Keeps the first line of the skin's text. If it has no line break, find gives npos and
        // substr takes the whole string.
        return unplayable.substr(0, unplayable.find('\n')) + "\n" + r.reason;
    }
    // A file that could not be opened at all (missing, unreadable, no regular file)
    // says why, whatever its extension: the WAV text would blame its format.
    if ((r.kind == ErrorKind::CannotOpen || r.kind == ErrorKind::NotRegularFile) &&
        !r.reason.empty()) {
        const std::string unplayable = ProgramString(IDS_NOT_WAVE);
        return unplayable.substr(0, unplayable.find('\n')) + "\n" + Sentence(r.reason);
    }
    // CannotOpen and NotRegularFile get this far only without a reason, and then show the skin's
    // full text. The checks above must come first, since both kinds have a string id.
    if (e.stringId)
        return ProgramString(e.stringId);
    return e.text ? e.text : BuiltText(r);
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

ResultMessage PlayerMessage(const Result& result) {
    ResultMessage m;
    const Entry* e = Find(result.kind);
    // NoDecoder has a row but no caption, so no box is shown; its text is still used by
    // ReasonText.
    if (!e || e->caption == Caption::None)
        return m;
    m.shown = true;
    m.text = TextOf(*e, result);
    m.type = e->type;
    switch (e->caption) {
    case Caption::Title:
        m.caption = ProgramString(IDS_WINDOW_TITLE);
        break;
    case Caption::Program:
        m.caption = kProgramCaption;
        break;
    case Caption::Application:
        m.caption = ApplicationName();
        m.app = true;
        break;
    case Caption::None:
        break;
    }
    return m;
}

ResultMessage PlayerWarning(const Result& result) {
    ResultMessage m;
    // Only the warning text decides; the result's kind is not looked at.
    if (result.warning.empty())
        return m;
    m.shown = true;
    m.text = "\"" + result.path + "\" is shorter than its header says:\n" + result.warning + ".";
    m.caption = kProgramCaption;
    m.type = kWarn;
    return m;
}

std::string ReasonText(const Result& result) {
    const Entry* e = Find(result.kind);
    if (!e)
        return "failed";
    switch (result.kind) {
    case ErrorKind::CannotOpen:
    case ErrorKind::NotRegularFile:
    case ErrorKind::CannotDecode:
        // With an empty reason these kinds leave the switch and take the player's text below.
        if (!result.reason.empty())
            return result.reason;
        break;
    case ErrorKind::CannotCreate:
        // The kinds from here to BadArchive are worded again because BuiltText breaks its line
        // after the path.
        return "cannot create \"" + result.path + "\": " + result.reason;
    case ErrorKind::CannotWrite:
        return "cannot write \"" + result.path + "\": " + result.reason;
    case ErrorKind::ReadFailed:
        return "read failed: " + result.reason;
    case ErrorKind::OutputIsSource:
        return "\"" + result.path + "\" is the file being read";
    case ErrorKind::BadArchive:
        return "the archive " + result.reason;
    default:
        break;
    }
    std::string text = TextOf(*e, result);
    // An empty text is possible, for example from DecoderFailed without a reason, and the caller
    // should still get a word to print.
    if (text.empty())
        text = "failed";
    // Texts with line breaks are joined by blanks: the layer text becomes "Not a correct MP3 type.
    // Supported MP3 format is MPEG I Layer-3."
    return OneLine(text);
}
