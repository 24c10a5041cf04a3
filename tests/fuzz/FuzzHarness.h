#pragma once
// What both fuzz targets share: UI services that swallow every message, the skin
// module, and the input written to a file in memory for the engine to open by name.
#include "ResourceModule.h"
#include "UiServices.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

class FuzzHarness {
public:
    explicit FuzzHarness(const char* inputExtension) {
        SetUi(&m_ui);
        module = ResourceModule::Load();
        const std::string base = "/dev/shm/karaphon-fuzz-" + std::to_string(::getpid());
        in = base + "-in." + inputExtension;
        out = base + "-out.wav";
    }
    // Unregisters the skin before the leak check at exit, which would report it.
    ~FuzzHarness() {
        ResourceModule::Free(module);
        SetUi(nullptr);
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
    FuzzHarness(const FuzzHarness&) = delete;
    FuzzHarness& operator=(const FuzzHarness&) = delete;

    // Writes the input file; false when it could not be written.
    bool WriteInput(const std::uint8_t* data, std::size_t size) const {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

    HINSTANCE module = nullptr;
    std::string in, out;

private:
    class SilentUi final : public UiServices {
    public:
        int MessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
        int AppMessageBox(const std::string&) override { return IDOK; }
        BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) override { return TRUE; }
        void SetTimer(HWND, UINT, UINT) override {}
        void PumpMessages() override {}
        HWND MainWindow() override { return nullptr; }
    };
    SilentUi m_ui;
};
