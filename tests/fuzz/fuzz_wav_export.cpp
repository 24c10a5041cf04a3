// Opens arbitrary bytes as a WAV source and exports them, as the save command would.
#include "BassRing.h"
#include "CPlayFileThread.h"
#include "UiServices.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class SilentUi final : public UiServices {
public:
    int MessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    int AppMessageBox(const std::string&) override { return IDOK; }
    BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) override { return TRUE; }
    void SetTimer(HWND, UINT, UINT) override {}
    void PumpMessages() override {}
    HWND MainWindow() override { return nullptr; }
};

struct Harness {
    Harness() {
        SetUi(&ui);
        module = ResourceModule::Load();
        const std::string base = "/dev/shm/karaphon-fuzz-" + std::to_string(::getpid());
        in = base + "-in.wav";
        out = base + "-out.wav";
    }
    // Unregisters the skin before the leak check at exit, which would report it.
    ~Harness() {
        ResourceModule::Free(module);
        SetUi(nullptr);
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
    SilentUi ui;
    HINSTANCE module = nullptr;
    std::string in, out;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    std::FILE* f = std::fopen(h.in.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    ClearBassRing();
    CPlayFileThread engine;
    engine.SetResourceModule(h.module);
    if (engine.OpenWavForExport(h.in) && engine.CreateOutputFile(h.out)) {
        engine.SetBassOn(1);
        engine.SetBassWindow(100 + 2 * int(size % 201));
        engine.m_settings.bCancelOn = TRUE;
        engine.m_settings.bVolumeOn = size & 1;
        engine.m_bExportRun = TRUE;
        engine.ExportWav();
    }
    engine.CloseIfOpen();
    return 0;
}
