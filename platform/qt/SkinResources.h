#pragma once
// Loading the pictures and cursors of the skin module by name, and the bitmaps of the
// program's own resources by number.
//
// Bundle layout: bitmaps/NAME.png (with bitmaps/NAME@2x.png as the rendition for
// displays scaled to 200 %), cursors/NAME.png (+ @2x) and cursors/cursors.tsv with the
// hot spots ("NAME<TAB>x<TAB>y", in 1x pixels). The program's own bitmaps are compiled
// into the executable as :/program/bitmaps/ID.png.
#include "platform/qt/ResourceModule.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

// The pixel ratio of the display the windows are shown on (the application's).
qreal DisplayPixelRatio();

// Bitmap name of module; a null pixmap when the module or the name is missing. The
// 2x rendition is taken when pixelRatio is above 1 and the bundle has one; either way
// SizeOf() gives the size in window pixels.
QPixmap LoadSkinBitmap(ResourceModule* module, const char* name,
                       qreal pixelRatio = DisplayPixelRatio());

// Cursor name of module with its hot spot; *found tells whether the module held it
// (the cursor is then Qt::BlankCursor, as an empty cursor handle hides the pointer).
QCursor LoadSkinCursor(ResourceModule* module, const char* name, bool* found = nullptr,
                       qreal pixelRatio = DisplayPixelRatio());

// Bitmap id of the program's own resources; a null pixmap when there is none.
QPixmap LoadProgramBitmap(unsigned id, qreal pixelRatio = DisplayPixelRatio());

// Icon id of the program's own resources with every size it comes in.
QIcon LoadProgramIcon(unsigned id);

// Width and height of a bitmap in window pixels (0 x 0 for a null pixmap).
QSize SizeOf(const QPixmap& bitmap);
