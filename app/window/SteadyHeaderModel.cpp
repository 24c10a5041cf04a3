#include "app/window/SteadyHeaderModel.h"

SteadyHeaderModel::SteadyHeaderModel(QObject* parent) : QIdentityProxyModel(parent) {}

QVariant SteadyHeaderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const QVariant value = QIdentityProxyModel::headerData(section, orientation, role);
    if (role != Qt::DecorationRole || value.typeId() != QMetaType::QImage)
        return value;
    // The same size as the source's, made once: one cache key for good.
    const QImage image = value.value<QImage>();
    if (m_blank.size() != image.size() || m_blank.format() != image.format())
        m_blank = image;
    return m_blank;
}
