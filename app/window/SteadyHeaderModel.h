#pragma once
// The file dialog's model as it is, but for one thing: Qt's file system model answers its
// first column's header icon with a new blank image every time it is asked, and each one
// leaves a key in Qt's pixmap cache that is never freed (a few kilobytes each time the
// dialog shows). This gives the same blank image every time.
#include <QIdentityProxyModel>
#include <QImage>

class SteadyHeaderModel final : public QIdentityProxyModel {
public:
    explicit SteadyHeaderModel(QObject* parent = nullptr);

    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    mutable QImage m_blank; // made at the first question
};
