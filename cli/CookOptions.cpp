/*
 * Turns the words of the command line into a CookOptions object. Parse walks the words once,
 * splits each option into a name and a possible value, and hands both to TakeOption, which sets a
 * flag or passes the value to the matching Parse function; that one checks it and stores it in
 * m_settings or m_jobs. The first failure goes through Fail, which records the text and ends the
 * walk, and help or version end it too. A caller must therefore look at GetAction first: after an
 * early end the inputs and settings hold only what came before it.
 */
#include "cli/CookOptions.h"

#include <sched.h>

#include <charconv>
#include <cmath>
#include <system_error>

#ifndef KARAPHON_VERSION
// Stands in when the build defines no version. A definition from the build must be a string as
// well, since VersionText appends it to a std::string.
#define KARAPHON_VERSION "unknown"
#endif

namespace {

// Overflow is kept apart from bad text so that a caller can name the allowed range for 99999999999
// and call "abc" no number.
enum class Number { Ok, NotANumber, OutOfRange };

// The whole text must be the number: "12abc", "" and " 12" are not numbers.
template <typename T> Number ParseNumber(const std::string& text, T& value) {
    // from_chars takes no leading blank and no "+", and leaves value untouched on failure, so
    // callers must look at the result before they trust the number.
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc::result_out_of_range)
        return Number::OutOfRange;
    // A number followed by other text parses without error but stops early: for "12abc" ptr is
    // left at the "a", short of end.
    if (ec != std::errc() || ptr != end || text.empty())
        return Number::NotANumber;
    return Number::Ok;
}

// Parse asks this to decide whether the next word may be a value, TakeOption to tell unknown names
// from known ones. A new option with a value must be listed here and also get its branch in
// TakeOption.
bool TakesValue(const std::string& name) {
    return name == "-o" || name == "--output" || name == "--bass-window" || name == "--pan" ||
           name == "--volume" || name == "--method" || name == "--key" || name == "--tempo" ||
           name == "--voice" || name == "-j" || name == "--jobs";
}

} // namespace

// Returns at the first error or at help or version, so "--help --bogus" shows the help while
// "--bogus --help" is an error. The checks on the number of inputs run only when every word was
// accepted.
CookOptions CookOptions::Parse(const std::vector<std::string>& args) {
    CookOptions o;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty word are too short to be options and count as inputs; after "--"
        // every word does, which lets a file name begin with a dash.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            o.m_inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // "--name=value" carries its value; otherwise a value option takes the next word.
        std::string name = arg;
        std::string inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            // Only the first "=" splits, so "--output=a=b.wav" gives the value "a=b.wav".
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        } else if (arg.size() > 2 && (arg[1] == 'j' || arg[1] == 'o')) {
            // "-j8" and "-oout.wav", as make and most tools take them.
            name = arg.substr(0, 2);
            // Short options are not bundled: "-j8" becomes "-j" with "8", but "-qj8" stays whole
            // and is refused as unknown.
            inlineValue = arg.substr(2);
            hasInline = true;
        }
        // Stays null when a value option is the last word, which TakeOption reports as a missing
        // value. The next word is taken whatever it looks like, so "--key -3" works although "-3"
        // begins with a dash.
        const std::string* value = nullptr;
        if (hasInline)
            value = &inlineValue;
        else if (TakesValue(name) && i + 1 < args.size())
            value = &args[i + 1];
        bool usedValue = false;
        if (!o.TakeOption(name, value, usedValue))
            return o;
        // Help and version return true from TakeOption, so the action has to be checked as well as
        // the result.
        if (o.m_action != Action::Run)
            return o;
        // Catches "--quiet=yes": the flag was accepted but nobody consumed the text after "=".
        if (hasInline && !usedValue) {
            o.Fail("option " + name + " takes no value");
            return o;
        }
        // Steps over the word that served as the value, which would otherwise be read again as an
        // input or an option.
        if (usedValue && !hasInline)
            ++i;
    }
    if (o.m_inputs.empty())
        o.Fail("no input file given");
    else if (o.m_outputGiven && o.m_inputs.size() > 1)
        o.Fail("-o names the output of a single input file, but " +
               std::to_string(o.m_inputs.size()) + " were given");
    return o;
}

// Always returns false, so that a parser can record its error and leave in one statement.
bool CookOptions::Fail(std::string text) {
    m_action = Action::Error;
    m_error = std::move(text);
    return false;
}

// Handles one option and returns false after a failure. Options without a value come first and
// leave usedValue false, which is how Parse notices an unwanted "=value".
bool CookOptions::TakeOption(const std::string& name, const std::string* value, bool& usedValue) {
    if (name == "-h" || name == "--help") {
        m_action = Action::Help;
        return true;
    }
    if (name == "--version") {
        m_action = Action::Version;
        return true;
    }
    if (name == "-q" || name == "--quiet") {
        m_quiet = true;
        return true;
    }
    if (name == "--no-extra-bass") {
        m_settings.bassOn = 0;
        return true;
    }
    if (!TakesValue(name))
        return Fail("unknown option " + name);
    if (!value)
        return Fail("option " + name + " needs a value");
    usedValue = true;
    if (name == "-o" || name == "--output") {
        // Only the output name may not be repeated; for the other options a later value replaces
        // the earlier one.
        if (m_outputGiven)
            return Fail("-o given more than once");
        // Reached by "--output=" or an empty quoted word. An empty m_output means the default
        // names, so it must not pass as a name given.
        if (value->empty())
            return Fail("-o needs a file name");
        m_output = *value;
        m_outputGiven = true;
        return true;
    }
    if (name == "--bass-window")
        return ParseBassWindow(*value);
    if (name == "--pan")
        return ParsePan(*value);
    if (name == "--method")
        return ParseMethod(*value);
    if (name == "--key")
        return ParseKey(*value);
    if (name == "--tempo")
        return ParseTempo(*value);
    if (name == "--voice")
        return ParseVoiceLevel(*value);
    if (name == "-j" || name == "--jobs")
        return ParseJobs(*value);
    // Only --volume is left here. A name added to TakesValue without a branch above would be
    // parsed as a volume.
    return ParseVolume(*value);
}

bool CookOptions::ParseBassWindow(const std::string& value) {
    int n = 0;
    const Number r = ParseNumber(value, n);
    if (r == Number::NotANumber)
        return Fail("--bass-window: \"" + value + "\" is not a whole number");
    // The result is tested along with the limits because an overflow leaves n at 0, which says
    // nothing about the text.
    if (r == Number::OutOfRange || n < 100 || n > 500)
        return Fail("--bass-window: " + value + " is out of range (100 to 500)");
    if (n % 2 != 0)
        return Fail("--bass-window: " + value +
                    " is odd; the window counts left and right samples, so it must be even");
    m_settings.bassWindow = n;
    return true;
}

bool CookOptions::ParsePan(const std::string& value) {
    int p = 0;
    const Number r = ParseNumber(value, p);
    if (r == Number::NotANumber)
        return Fail("--pan: \"" + value + "\" is not a whole number");
    // Here the overflow test is essential: p would still be 0, a valid weight, and a huge number
    // would pass as --pan 0.
    if (r == Number::OutOfRange || p < 0 || p > 100)
        return Fail("--pan: " + value + " is out of range (0 to 100)");
    // The two weights add up to 100: --pan 30 gives 30 left and 70 right. The defaults of 1 and 1
    // are equal too, only on another scale.
    m_settings.leftPanWeight = p;
    m_settings.rightPanWeight = 100 - p;
    return true;
}

bool CookOptions::ParseVolume(const std::string& value) {
    float g = 0;
    const Number r = ParseNumber(value, g);
    // from_chars also reads "inf" and "nan"; neither is a gain.
    if (r == Number::NotANumber || (r == Number::Ok && !std::isfinite(g)))
        return Fail("--volume: \"" + value + "\" is not a number");
    // "1e99" does not fit a float and leaves g at 0, which is within the limits, so the result
    // must be tested too. Both ends, 0 and 4, are allowed.
    if (r == Number::OutOfRange || !(g >= 0.0f && g <= 4.0f))
        return Fail("--volume: " + value + " is out of range (0 to 4)");
    // Giving a gain is what turns the stage on; the default gain in Settings has no such effect by
    // itself.
    m_settings.volumeOn = true;
    m_settings.volume = g;
    return true;
}

bool CookOptions::ParseMethod(const std::string& value) {
    if (value == "classic")
        m_settings.method = 0;
    else if (value == "spectral")
        m_settings.method = 1;
    else
        return Fail("--method: \"" + value + "\" is neither classic nor spectral");
    return true;
}

bool CookOptions::ParseVoiceLevel(const std::string& value) {
    // Digits only: no sign, no blanks, no fraction.
    const bool digits = !value.empty() && value.size() <= 3 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    // At most three digits reach stoi, so it can neither throw nor overflow. -1 marks any other
    // text and falls into the same error as 101; "007" is read as 7, while "0100" is too long.
    const int level = digits ? std::stoi(value) : -1;
    if (level < 0 || level > 100)
        return Fail("--voice: \"" + value + "\" is not a whole percentage from 0 to 100");
    m_settings.voiceLevel = level;
    return true;
}

// Zero is refused, which keeps m_jobs == 0 free to mean that no number was given.
bool CookOptions::ParseJobs(const std::string& value) {
    int n = 0;
    const Number r = ParseNumber(value, n);
    if (r == Number::NotANumber)
        return Fail("--jobs: \"" + value + "\" is not a whole number");
    if (r == Number::OutOfRange || n < 1 || n > kMaxJobs)
        return Fail("--jobs: " + value + " is out of range (1 to " + std::to_string(kMaxJobs) +
                    ")");
    m_jobs = n;
    return true;
}

// The processors are counted when asked, not while parsing, and the answer is 1 when the system
// cannot tell.
int CookOptions::Jobs() const {
    if (m_jobs > 0)
        return m_jobs;
    // The processors this process may run on, which a taskset or a container may limit.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return 1;
}

bool CookOptions::ParseKey(const std::string& value) {
    // A leading "+" is how a key up is often written ("--key +2").
    const bool plus = value.size() > 1 && value[0] == '+' && value[1] != '-';
    int n = 0;
    // The "+" is cut off because from_chars refuses it. "+2" becomes "2", while "+-2" and a lone
    // "+" are left whole and fail as no number.
    const Number r = ParseNumber(plus ? value.substr(1) : value, n);
    if (r == Number::NotANumber)
        return Fail("--key: \"" + value + "\" is not a whole number of semitones");
    if (r == Number::OutOfRange || n < -12 || n > 12)
        return Fail("--key: " + value + " is out of range (-12 to 12 semitones)");
    m_settings.key = n;
    return true;
}

bool CookOptions::ParseTempo(const std::string& value) {
    // "80%" is taken as 80.
    const bool percent = !value.empty() && value.back() == '%';
    int n = 0;
    // One "%" at most is removed: "80%%" leaves "80%" and a lone "%" leaves nothing, and both fail
    // as no number.
    const Number r = ParseNumber(percent ? value.substr(0, value.size() - 1) : value, n);
    if (r == Number::NotANumber)
        return Fail("--tempo: \"" + value + "\" is not a whole number of percent");
    if (r == Number::OutOfRange || n < 50 || n > 150)
        return Fail("--tempo: " + value + " is out of range (50 to 150 percent)");
    m_settings.tempo = n;
    return true;
}

// The limits and defaults in this text are written out by hand, so a change to a Parse function,
// to kMaxJobs or to Settings has to be repeated here.
std::string CookOptions::UsageText() {
    return "Usage: karaphon-cook [options] INPUT...\n"
           "Removes the voice from the middle of each INPUT and writes the result as a\n"
           "16-bit WAV file: INPUT with its last three characters, or a four-letter\n"
           "extension, replaced by \"cooked.wav\" (song.mp3 and song.flac give\n"
           "song.cooked.wav). The kind is told by the extension, in any case: .mp3,\n"
           ".wav (PCM, float, A-law, mu-law, ADPCM), .flac, .ogg, .oga, .opus, .m4a,\n"
           ".aac, .mp4 and .wma; a .zip that holds one song is cooked as the song\n"
           "inside it.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE    write to FILE (only with a single INPUT)\n"
           "  --bass-window N      length of the bass average in samples, even, 100 to 500\n"
           "                       (default 500)\n"
           "  --no-extra-bass      do not add each channel's bass back\n"
           "  --pan P              weight of the left channel in the centre estimate, 0 to\n"
           "                       100; the right channel gets 100 - P (default: equal)\n"
           "  --volume G           apply the volume stage with gain G, 0 to 4 (default: off)\n"
           "  --method M           classic (centre cancel, the default) or spectral (takes\n"
           "                       out only what sits at the pan position, frequency by\n"
           "                       frequency; mono inputs are cooked classic)\n"
           "  --voice P            how much of the voice to take out, 0 to 100 percent\n"
           "                       (default 100; 50 leaves it about 6 dB down)\n"
           "  --key N              shift the key by N semitones, -12 to 12, the tempo kept\n"
           "                       (default 0: the original key)\n"
           "  --tempo P            play P percent as fast, 50 to 150, the key kept: the\n"
           "                       output lasts 100/P of the song (default 100)\n"
           "  -j, --jobs N         export up to N files at once, 1 to 256 (default: one for\n"
           "                       each processor the program may use)\n"
           "  -q, --quiet          no progress bar and no list of written files\n"
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "\n"
           "Exit status: 0 when every file was written, 1 when any could not be (the others\n"
           "are still written, and a listing that cannot be printed counts too), 2 for bad\n"
           "usage (also when two inputs would be written to one output), 130 after Ctrl-C,\n"
           "SIGTERM or SIGHUP (the files being written are removed, the rest not started).\n"
           "Each output is written under a hidden name beside it and takes its own name\n"
           "only when complete, so a file that was there before is never half replaced;\n"
           "a device or a FIFO (-o /dev/null) is written into as it is. Lyrics and\n"
           "graphics files (.lrc, .cdg, ...) are no songs: passed over beside their song,\n"
           "else refused.\n";
}

std::string CookOptions::VersionText() {
    return std::string("karaphon-cook ") + KARAPHON_VERSION + "\n";
}
