#pragma once
// Internal to the platform: pictures as Qt images.
#include <QIODevice>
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
// Whether the bytes open as a GIF file does.
bool IsGif(const QByteArray& bytes);
// A GIF file's picture (its bytes): the logical screen with the first image at its position, in a
// buffer from a pool that takes it back when the picture goes. What the image leaves uncovered holds
// transparent white beneath a transparent index or without a global table, else the global table's
// background colour (transparent black when the index lies past that table); an index past its
// table is transparent black; transparent pixels keep their entry's colour with no alpha. A null
// image for a file it refuses: no image, cut short before the image's data, an LZW code size
// outside 2-8, a screen past the image allocation limit.
QImage ReadGifPicture(const QByteArray& bytes);
// The picture of an image file of any format read from a device (a GIF by ReadGifPicture, any
// other by the image formats, its format decided from the content), with a device pixel ratio of 1
// whatever the file is named; `format` is given the format's name. A null image when nothing reads
// it.
QImage ReadPicture(QIODevice& device, QByteArray* format);
