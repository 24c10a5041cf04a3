/*
 * Registers a Qt resource bundle and serves the string table found inside it. Each load takes a
 * new number for its root, so two bundles, or one loaded twice, do not mix their paths.
 * Registration has to come before the table is read, because the table is itself a file of the
 * bundle; destruction unregisters with the same path and root.
 */
#include "platform/qt/ResourceModule.h"

#include "texts/StringTable.h"

#include <QFile>
#include <QResource>
#include <QString>

#include <atomic>
#include <filesystem>
#include <system_error>

#ifndef KARAPHON_DATADIR
#define KARAPHON_DATADIR "/usr/local/share/karaphon"
#endif

namespace {

std::atomic<int> g_nextModule{1};

std::string ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

ResourceModule* ResourceModule::Load(const std::string& fileName) {
    // The first directory that holds the file decides: when that file fails to register, the
    // second is not tried. An empty directory means the executable's link could not be read.
    for (const std::string& dir : {ExecutableDir(), std::string(KARAPHON_DATADIR)}) {
        if (dir.empty())
            continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / fileName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return LoadFromPath(candidate.string());
    }
    return nullptr;
}

ResourceModule* ResourceModule::LoadFromPath(const std::string& path) {
    std::string mapRoot = "/karaphon-" + std::to_string(g_nextModule++);
    if (!QResource::registerResource(QString::fromStdString(path), QString::fromStdString(mapRoot)))
        return nullptr;
    auto* module = new ResourceModule(path, mapRoot);
    module->ReadStringTable();
    return module;
}

void ResourceModule::Free(ResourceModule* module) {
    delete module;
}

// m_root is built from the member, as the parameter has been moved from by then; m_mapRoot must
// stay declared before m_root.
ResourceModule::ResourceModule(std::string path, std::string mapRoot)
    : m_path(std::move(path)), m_mapRoot(std::move(mapRoot)), m_root(":" + m_mapRoot) {}

ResourceModule::~ResourceModule() {
    QResource::unregisterResource(QString::fromStdString(m_path),
                                  QString::fromStdString(m_mapRoot));
}

// The skin's copy of the program's string table, read as the built-in one is.
void ResourceModule::ReadStringTable() {
    QFile file(QString::fromStdString(m_root + "/strings.tsv"));
    // A bundle without this file still loads; its table stays empty.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = file.readAll();
    m_strings = ParseStringTable(std::string_view(all.constData(), std::size_t(all.size())));
}

std::string ResourceModule::String(unsigned id) const {
    auto it = m_strings.find(id);
    return it == m_strings.end() ? std::string() : it->second;
}

std::string LoadModuleString(ResourceModule* module, unsigned id, std::size_t maxChars) {
    // Zero is turned away because maxChars - 1 would wrap round to a huge limit. A maxChars of 256
    // keeps 255 bytes.
    if (!module || maxChars == 0)
        return {};
    std::string text = module->String(id);
    if (text.size() > maxChars - 1)
        text.resize(maxChars - 1);
    return text;
}
