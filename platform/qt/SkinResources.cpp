/*
 * Builds file paths from a module's root or a resource number and loads PNG pictures, cursors and
 * icons from them. The bitmap and cursor loaders share LoadRendition(), which picks the 2x or 1x
 * file and marks the pixmap with its ratio; SizeOf() later relies on that mark. Failure shows as a
 * null pixmap, which LoadSkinCursor() turns into a blank cursor.
 */
#include "platform/qt/SkinResources.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

namespace {

QPixmap LoadRendition(const QString& base, qreal pixelRatio) {
    QPixmap pixmap;
    // Any ratio above 1 tries the 2x file, so 1.25 does too. A failed load falls through to the 1x
    // file.
    if (pixelRatio > 1.0 && pixmap.load(base + "@2x.png")) {
        pixmap.setDevicePixelRatio(2.0);
        return pixmap;
    }
    pixmap.load(base + ".png");
    return pixmap;
}

// The hot spot of cursor name from cursors.tsv; (0, 0) when it is not listed.
QPoint HotSpot(ResourceModule* module, const QString& name) {
    QFile table(QString::fromStdString(module->Root()) + "/cursors/cursors.tsv");
    if (!table.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() == 3 && QString::fromLatin1(fields[0]) == name)
            return {fields[1].toInt(), fields[2].toInt()};
    }
    return {};
}

} // namespace

qreal DisplayPixelRatio() {
    // Without a GUI application there is no display to ask, so the ratio is 1.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio()
                                                                        : 1.0;
}

QPixmap LoadSkinBitmap(ResourceModule* module, const char* name, qreal pixelRatio) {
    if (!module || !name || !*name)
        return {};
    return LoadRendition(QString::fromStdString(module->Root()) + "/bitmaps/" + name, pixelRatio);
}

QCursor LoadSkinCursor(ResourceModule* module, const char* name, bool* found, qreal pixelRatio) {
    QPixmap image;
    if (module && name && *name)
        image =
            LoadRendition(QString::fromStdString(module->Root()) + "/cursors/" + name, pixelRatio);
    if (found)
        *found = !image.isNull();
    if (image.isNull())
        return QCursor(Qt::BlankCursor);
    // A loaded image proves that module and name passed the check above.
    const QPoint hot = HotSpot(module, QString::fromLatin1(name));
    return QCursor(image, hot.x(), hot.y());
}

QPixmap LoadProgramBitmap(unsigned id, qreal pixelRatio) {
    return LoadRendition(":/program/bitmaps/" + QString::number(id), pixelRatio);
}

QIcon LoadProgramIcon(unsigned id) {
    QIcon icon;
    const QDir dir(":/program/icons");
    // The dash ends the number: id 1 matches 1-16.png but not 12-16.png.
    const QString prefix = QString::number(id) + "-";
    for (const QString& file : dir.entryList({prefix + "*.png"}))
        icon.addFile(dir.filePath(file));
    return icon;
}

QSize SizeOf(const QPixmap& bitmap) {
    if (bitmap.isNull())
        return {0, 0};
    // A 64-pixel bitmap of ratio 2 measures 32.
    return bitmap.deviceIndependentSize().toSize();
}
