// Pictures stored with a window: loaded from bytes.
#include <QByteArray>
#include <QBuffer>

#include "core/error.h"
#include "forms/qt/picture_qt.h"

Picture LoadPictureData(const unsigned char* data, size_t size) {
  // fromRawData copies nothing, so the caller's buffer must outlive this call. Calling copy()
  // gives the Picture an image of its own.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QByteArray format;
  QImage image = ReadPicture(buffer, &format);
  if (image.isNull()) Raise(vbErrInvalidPicture, {}, "LoadPicture");
  return PictureFromImage(image.copy(), format == "ico" ? 3 : 1);
}
