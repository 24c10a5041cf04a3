#include "app/window/RegistryKey.h"

#include <QSettings>
#include <QString>
#include <QStringList>

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey() {
    Close();
}

bool RegistryKey::Open(const std::string& path) {
    Close();
    m_path = path;
    // "SOFTWARE\Tovik Software\Karaphon200": the two parts after the root are the
    // store's organisation and application.
    QStringList parts = QString::fromStdString(path).split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(u"SOFTWARE", Qt::CaseInsensitive) == 0)
        parts.pop_front();
    if (parts.size() < 2)
        return false;
    m_key = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, parts[0],
                                        parts.mid(1).join(u'/'));
    m_open = m_key->status() == QSettings::NoError ? true : false;
    if (!m_open)
        m_key.reset();
    return m_open;
}

void RegistryKey::Close() {
    // Nothing was written, so there is nothing to flush.
    m_key.reset();
    m_open = false;
}
