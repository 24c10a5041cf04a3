#pragma once
// PortAudio's host APIs (ALSA, JACK) report their probing on stderr; none of it is for
// the user, who is told when a device cannot be had. While one of these lives, the
// process's stderr goes to /dev/null; it comes back when it goes.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};
