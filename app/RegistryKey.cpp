#include "RegistryKey.h"

#include <QSettings>
#include <QString>
#include <QStringList>

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey() {
    Close();
}

BOOL RegistryKey::Open(const std::string& path) {
    Close();
    m_strPath = path;
    // "SOFTWARE\Tovik Software\Karaphon200": the two parts after the root are the
    // store's organisation and application.
    QStringList parts = QString::fromStdString(path).split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(u"SOFTWARE", Qt::CaseInsensitive) == 0)
        parts.pop_front();
    if (parts.size() < 2)
        return FALSE;
    m_hKey = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, parts[0],
                                         parts.mid(1).join(u'/'));
    m_bOpen = m_hKey->status() == QSettings::NoError ? TRUE : FALSE;
    if (!m_bOpen)
        m_hKey.reset();
    return m_bOpen;
}

void RegistryKey::Close() {
    // Nothing was written, so there is nothing to flush.
    m_hKey.reset();
    m_bOpen = FALSE;
}
