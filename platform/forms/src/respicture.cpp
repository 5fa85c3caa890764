// Pictures from module resources.
#include "forms/respicture.h"

#include <QBuffer>

#include "com/resources.h"
#include "core/error.h"
#include "forms/qt/picture_qt.h"

// Reads the bytes through a read-only buffer and lets ReadPicture detect the format. Unreadable
// data raises vbErrInvalidPicture with "LoadResPicture" as the source. ico data gets picture type
// 3; anything else gets 1.
Picture LoadPictureFromBytes(const std::vector<uint8_t>& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QByteArray format;
  QImage image = ReadPicture(buffer, &format);
  if (image.isNull()) Raise(vbErrInvalidPicture, {}, "LoadResPicture");
  return PictureFromImage(std::move(image), format == "ico" ? 3 : 1);
}

Picture LoadResPicture(const std::string& modulePath, int id, int16_t type) {
  // vbResIcon looks in RT_ICON; every other type looks in RT_BITMAP. A missing resource raises 326
  // with the id in the message.
  HRSRC r = FindResource(modulePath, ResourceId(id), type == vbResIcon ? RT_ICON : RT_BITMAP);
  if (!r) Raise(326, "Resource with identifier '" + std::to_string(id) + "' not found", "LoadResPicture");
  const uint8_t* p = LoadResource(modulePath, r);
  return LoadPictureFromBytes(std::vector<uint8_t>(p, p + SizeofResource(modulePath, r)));
}
