#pragma once
// The command line of the exporter: which files, where to, and the processing settings.
// Defaults are what the player's Save command uses right after start-up: centre cancel
// with extra bass over the longest window, equal pan weights, no volume stage.
#include <string>
#include <vector>

class CookOptions {
public:
    enum class Action {
        Run,     // cook the inputs
        Help,    // print the usage text
        Version, // print the version
        Error,   // bad usage: ErrorText() says why
    };

    struct Settings {
        int bassOn = 1;
        int bassWindow = 500;
        int leftPanWeight = 1;
        int rightPanWeight = 1;
        bool volumeOn = false;
        float volume = 2.0f;
        // 0 classic (centre cancel), 1 spectral (the player's Method command).
        int method = 0;
        // 0 to 100: how much of the voice the cut takes (FilterParams::voiceLevel).
        int voiceLevel = 100;
        int key = 0;     // semitones, -12 to 12
        int tempo = 100; // percent of the song's own, 50 to 150
    };

    // Exit status of bad usage.
    static constexpr int kUsageStatus = 2;

    // Parses the arguments after the program name. Never fails otherwise than by
    // returning an Error action.
    static CookOptions Parse(const std::vector<std::string>& args);

    Action GetAction() const { return m_action; }
    const std::string& ErrorText() const { return m_error; }
    const Settings& GetSettings() const { return m_settings; }
    const std::vector<std::string>& Inputs() const { return m_inputs; }
    // The -o name, empty when the default names are used.
    const std::string& Output() const { return m_output; }
    bool Quiet() const { return m_quiet; }
    // How many files are exported at once: -j N, else the processors available.
    int Jobs() const;
    static constexpr int kMaxJobs = 256;

    static std::string UsageText();
    static std::string VersionText();

private:
    bool Fail(std::string text);
    bool TakeOption(const std::string& name, const std::string* value, bool& usedValue);
    bool ParseBassWindow(const std::string& value);
    bool ParsePan(const std::string& value);
    bool ParseVolume(const std::string& value);
    bool ParseMethod(const std::string& value);
    bool ParseVoiceLevel(const std::string& value);
    bool ParseKey(const std::string& value);
    bool ParseTempo(const std::string& value);
    bool ParseJobs(const std::string& value);

    Action m_action = Action::Run;
    std::string m_error;
    Settings m_settings;
    std::vector<std::string> m_inputs;
    std::string m_output;
    bool m_outputGiven = false;
    bool m_quiet = false;
    int m_jobs = 0; // 0: as many as there are processors
};
