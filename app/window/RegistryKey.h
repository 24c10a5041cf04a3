#pragma once
// The program's per-user key. On this system the per-user store is a QSettings file
// under the user's configuration directory; "SOFTWARE\Company\Product" names the
// company and product of that store. The key is opened for the owner's lifetime; the
// only value kept in it is the folder of the last song opened, so opening it alone
// writes nothing to disk.
#include "platform/WinTypes.h"

#include <memory>
#include <string>

class QSettings;

class RegistryKey {
public:
    RegistryKey();
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Stores the path and opens the store it names. false when the path names no
    // company and product or the store cannot be used.
    bool Open(const std::string& path);
    void Close();

    bool IsOpen() const { return m_open; }
    const std::string& Path() const { return m_path; }
    // The store behind the key (nullptr while closed).
    QSettings* Settings() const { return m_key.get(); }

private:
    std::string m_path;
    bool m_open = false;
    std::unique_ptr<QSettings> m_key;
};
