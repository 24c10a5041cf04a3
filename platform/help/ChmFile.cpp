#include "platform/help/ChmFile.h"

#include <chm_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

// Nothing the player's help holds comes near this; a larger length in a directory
// entry means a damaged file and is refused before anything is allocated.
constexpr unsigned long long kMaxObjectSize = 64ull * 1024 * 1024;

std::string Normalised(const std::string& name) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.empty() || n.front() != '/')
        n.insert(n.begin(), '/');
    return n;
}

std::uint32_t Dword(const std::string& data, std::size_t offset) {
    if (offset + 4 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t Word(const std::string& data, std::size_t offset) {
    if (offset + 2 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return std::uint16_t(p[0] | p[1] << 8);
}

// The NUL-terminated text at offset, or "" when offset lies outside the data.
std::string CString(const std::string& data, std::size_t offset) {
    if (offset >= data.size())
        return {};
    const std::size_t end = data.find('\0', offset);
    return data.substr(offset, (end == std::string::npos ? data.size() : end) - offset);
}

struct FindContext {
    const char* wanted;
    std::string found;
};

int MatchCaseless(chmFile*, chmUnitInfo* ui, void* context) {
    auto* find = static_cast<FindContext*>(context);
    if (strcasecmp(ui->path, find->wanted) != 0)
        return CHM_ENUMERATOR_CONTINUE;
    find->found = ui->path;
    return CHM_ENUMERATOR_SUCCESS;
}

} // namespace

ChmFile::~ChmFile() {
    Close();
}

bool ChmFile::Open(const std::string& path) {
    Close();
    m_file = chm_open(path.c_str());
    if (!m_file)
        return false;
    m_path = path;
    ReadSystem();
    ReadWindows();
    return true;
}

void ChmFile::Close() {
    if (m_file)
        chm_close(m_file);
    m_file = nullptr;
    m_path.clear();
    m_title.clear();
    m_defaultTopic.clear();
    m_defaultWindow.clear();
    m_windowTypes.clear();
}

bool ChmFile::Resolve(const std::string& name, std::string& stored) const {
    if (!m_file)
        return false;
    const std::string wanted = Normalised(name);
    chmUnitInfo ui{};
    // The library's look-up already ignores case when the directory is sorted the
    // way it expects; a full walk covers files whose compiler sorted otherwise.
    if (chm_resolve_object(m_file, wanted.c_str(), &ui) == CHM_RESOLVE_SUCCESS) {
        stored = ui.path;
        return true;
    }
    FindContext find{wanted.c_str(), {}};
    chm_enumerate(m_file, CHM_ENUMERATE_ALL, MatchCaseless, &find);
    if (find.found.empty())
        return false;
    stored = find.found;
    return true;
}

bool ChmFile::Read(const std::string& name, std::string& data) const {
    std::string stored;
    return Resolve(name, stored) && ReadExact(stored, data);
}

bool ChmFile::ReadExact(const std::string& stored, std::string& data) const {
    chmUnitInfo ui{};
    if (!m_file || chm_resolve_object(m_file, stored.c_str(), &ui) != CHM_RESOLVE_SUCCESS)
        return false;
    if (ui.length > kMaxObjectSize)
        return false;
    data.assign(static_cast<std::size_t>(ui.length), '\0');
    LONGUINT64 done = 0;
    while (done < ui.length) {
        const LONGINT64 got =
            chm_retrieve_object(m_file, &ui, reinterpret_cast<unsigned char*>(data.data()) + done,
                                done, static_cast<LONGINT64>(ui.length - done));
        if (got <= 0)
            return false;
        done += static_cast<LONGUINT64>(got);
    }
    return true;
}

const HelpWindowType* ChmFile::FindWindowType(const std::string& name) const {
    for (const HelpWindowType& type : m_windowTypes)
        if (strcasecmp(type.name.c_str(), name.c_str()) == 0)
            return &type;
    return nullptr;
}

// #SYSTEM: a version number, then records of (code, length, data). Code 2 is the
// default page, 3 the title, 5 the default window.
void ChmFile::ReadSystem() {
    std::string sys;
    if (!ReadExact("/#SYSTEM", sys))
        return;
    std::size_t pos = 4;
    while (pos + 4 <= sys.size()) {
        const std::uint16_t code = Word(sys, pos);
        const std::uint16_t length = Word(sys, pos + 2);
        pos += 4;
        if (pos + length > sys.size())
            break;
        const std::string value = CString(sys.substr(pos, length), 0);
        if (code == 2)
            m_defaultTopic = value;
        else if (code == 3)
            m_title = value;
        else if (code == 5)
            m_defaultWindow = value;
        pos += length;
    }
}

// #WINDOWS: a count and an entry size, then one fixed-size entry per window type
// whose texts are offsets into #STRINGS. Offsets used: 0x08 name, 0x14 caption,
// 0x20 the window rectangle (left, top, right, bottom).
void ChmFile::ReadWindows() {
    std::string windows, strings;
    if (!ReadExact("/#WINDOWS", windows) || !ReadExact("/#STRINGS", strings))
        return;
    const std::uint32_t count = Dword(windows, 0);
    const std::uint32_t entrySize = Dword(windows, 4);
    if (entrySize < 0x30)
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t base = 8 + std::size_t(i) * entrySize;
        if (base + entrySize > windows.size())
            break;
        HelpWindowType type;
        type.name = CString(strings, Dword(windows, base + 0x08));
        type.caption = CString(strings, Dword(windows, base + 0x14));
        type.left = static_cast<std::int32_t>(Dword(windows, base + 0x20));
        type.top = static_cast<std::int32_t>(Dword(windows, base + 0x24));
        type.right = static_cast<std::int32_t>(Dword(windows, base + 0x28));
        type.bottom = static_cast<std::int32_t>(Dword(windows, base + 0x2C));
        if (!type.name.empty())
            m_windowTypes.push_back(std::move(type));
    }
}
