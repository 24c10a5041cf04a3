/*
 * Keeps one process-wide pointer to the user-interface services, which Ui() follows on each call.
 * It starts at a built-in object that prints message boxes on stderr, answers OK without waiting
 * and ignores timers.
 */
#include "platform/qt/UiServices.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

class StderrUi final : public UiServices {
public:
    int MessageBox(WindowHandle, const std::string& text, const std::string& caption,
                   unsigned) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    }
    int AppMessageBox(const std::string& text) override {
        return MessageBox(nullptr, text, ApplicationName(), MB_OK | MB_ICONEXCLAMATION);
    }
    bool PostMessage(WindowHandle, unsigned, std::uintptr_t, std::intptr_t) override {
        // False tells the caller that the message was dropped.
        return false;
    }
    void SetTimer(WindowHandle, unsigned, unsigned) override {}
    void PumpMessages() override {}
    WindowHandle MainWindow() override { return nullptr; }
};

StderrUi g_stderrUi;
UiServices* g_ui = &g_stderrUi;

} // namespace

UiServices& Ui() {
    return *g_ui;
}

void SetUi(UiServices* services) {
    // Only the pointer is kept, so the caller must keep the services alive while they are
    // installed.
    g_ui = services ? services : &g_stderrUi;
}

std::string ApplicationName() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return "karaphon";
    return exe.stem().string();
}
