#pragma once
// The skin resource module: a Qt binary resource bundle (karaphon.rcc) that holds
// the skin's images, cursors and texts. Loading it registers the bundle under a root
// of its own; every load of a skin resource goes through the handle.
#include "platform/WinTypes.h"

#include <map>
#include <string>

class ResourceModule {
public:
    // Finds fileName beside the executable, then in the installed data directory,
    // and registers it. Returns nullptr when it is not found or is not a bundle.
    static ResourceModule* Load(const std::string& fileName = "karaphon.rcc");
    // Registers the bundle at exactly this path.
    static ResourceModule* LoadFromPath(const std::string& path);
    // Unregisters the bundle and releases the handle (nullptr is ignored).
    static void Free(ResourceModule* module);

    // String id of the string table; an id that the table does not hold gives "".
    std::string String(unsigned id) const;
    // The resource path under which the bundle's files appear (":/karaphon-1").
    const std::string& Root() const { return m_root; }
    const std::string& FilePath() const { return m_path; }

    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

private:
    ResourceModule(std::string path, std::string mapRoot);
    ~ResourceModule();
    void ReadStringTable();

    std::string m_path;
    std::string m_mapRoot; // "/karaphon-1"
    std::string m_root;    // ":/karaphon-1"
    std::map<unsigned, std::string> m_strings;
};

// The string-table load: the text of string id, cut to maxChars - 1 characters as a
// buffer of maxChars would hold it; "" for a missing module or id.
std::string LoadModuleString(ResourceModule* module, unsigned id, std::size_t maxChars = 256);
