#include "media/DecoderModule.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef KARAPHON_LIBDIR
#define KARAPHON_LIBDIR ""
#endif

// A program that links the decoder in (the fuzz targets) has the entry itself and
// loads nothing.
extern "C" const DecoderModuleEntry* karaphon_decoder_module() __attribute__((weak));

namespace {

struct Loaded {
    const DecoderModuleEntry* entry = nullptr;
    std::string why;
};

// The program's own folder first (a build tree), then the installed one. Only these
// two: a module found through the environment could run anyone's code.
Loaded Load() {
    if (karaphon_decoder_module)
        return {karaphon_decoder_module(), {}};
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string failures;
    for (const std::filesystem::path& dir : {ec ? std::filesystem::path() : self.parent_path(),
                                             std::filesystem::path(KARAPHON_LIBDIR)}) {
        if (dir.empty())
            continue;
        const std::string file = (dir / kDecoderModuleFile).string();
        if (!std::filesystem::exists(file, ec))
            continue;
        // Never closed: the sources it makes live as long as the program may hold them.
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            failures = error ? error : file;
            continue;
        }
        using EntryFunction = const DecoderModuleEntry* (*)();
        auto function = reinterpret_cast<EntryFunction>(::dlsym(handle, kDecoderModuleSymbol));
        const DecoderModuleEntry* entry = function ? function() : nullptr;
        if (entry && entry->version == DecoderModuleEntry::kVersion)
            return {entry, {}};
        failures = file + " is not this program's decoder module";
    }
    return {nullptr, failures.empty() ? std::string("the decoder module ") + kDecoderModuleFile +
                                            " is not installed"
                                      : failures};
}

} // namespace

const DecoderModuleEntry* DecoderModule::Entry(std::string* why) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.entry && why)
        *why = loaded.why;
    return loaded.entry;
}
