#pragma once
// Internal to the platform: pictures as Qt images.
#include <QImage>

#include "forms/picture.h"

struct Picture::Data {
  QImage image;
  int16_t type = 1;      // 1 bitmap, 3 icon
  uint32_t handle = 0;   // a number of its own, as a picture's handle is
};

QImage ImageOf(const Picture& picture);
Picture PictureFromImage(QImage image, int16_t type = 1);
// The live picture whose Handle() is the number; the empty picture when none.
Picture PictureFromHandle(uintptr_t handle);
// An uncompressed 24-bit bitmap file's picture (RGB32, as Qt's reader gives it); a null image for
// anything else, which the image formats read.
QImage ReadPlainBitmap(const QByteArray& bytes);
// A GIF file of one plain image (its bytes; its name) read as Qt's gif reader reads it, into a
// buffer from a pool that takes it back when the picture goes; a null image for any file it leaves
// to that reader.
QImage ReadPlainGif(const QByteArray& bytes, const QString& fileName);
// The bytes to give Qt's gif reader for a GIF whose first image carries a local colour table and
// whose surroundings the reader fills (from the transparent index or the screen's background)
// before it has read that table: the file with that table as its global table, which the reader
// reads first (of the blocks before the image only the transparent index is kept; without one, the
// screen's background colour, the global table's, joins that table). Empty for any other file,
// which the reader reads as it is.
QByteArray GifForQtReader(const QByteArray& bytes);
