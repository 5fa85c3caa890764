// Picture objects, LoadPicture and SavePicture.
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "core/error.h"
#include "forms/qt/picture_qt.h"

// An empty picture (no data) reports type 0, 0×0 pixels and handle 0.
int16_t Picture::Type() const { return d_ ? d_->type : 0; }
int32_t Picture::PixelWidth() const { return d_ ? d_->image.width() : 0; }
int32_t Picture::PixelHeight() const { return d_ ? d_->image.height() : 0; }
// The size comes from the pixel size: 96 pixels give 2540, and 1 pixel gives 26.46, which rounds
// to 26.
int32_t Picture::Width() const { return HimetricFromPixels(PixelWidth()); }
int32_t Picture::Height() const { return HimetricFromPixels(PixelHeight()); }
uintptr_t Picture::Handle() const { return d_ ? d_->handle : 0; }

int32_t HimetricFromPixels(int32_t pixels) {
  return static_cast<int32_t>(std::lround(pixels * 2540.0 / 96.0));
}

int32_t PixelsFromHimetric(int32_t himetric) {
  // This reverses HimetricFromPixels with rounding: 2540 gives 96, and 26 gives 0.98, which rounds
  // to 1.
  return static_cast<int32_t>(std::lround(himetric * 96.0 / 2540.0));
}

QImage ImageOf(const Picture& picture) { return picture.data() ? picture.data()->image : QImage(); }

namespace {
// The live pictures by handle, for the drawing calls that take a picture's handle.
std::mutex g_picturesMutex;
// The entries are weak, so the table never keeps a picture alive. A handle whose picture is gone
// finds nothing to lock. All access goes through g_picturesMutex.
std::unordered_map<uint32_t, std::weak_ptr<const Picture::Data>>& Pictures() {
  static auto* m = new std::unordered_map<uint32_t, std::weak_ptr<const Picture::Data>>;  // never destroyed
  return *m;
}
}  // namespace

Picture PictureFromImage(QImage image, int16_t type) {
  // A null image gives an empty picture and uses up no handle.
  if (image.isNull()) return Picture();
  static std::atomic<uint32_t> next{0x2000};
  auto d = std::make_shared<Picture::Data>();
  d->image = std::move(image);
  d->type = type;
  // The atomic counter gives distinct handles across threads: 0x2000, then 0x2004, 0x2008 and so
  // on.
  d->handle = next.fetch_add(4);
  std::lock_guard lock(g_picturesMutex);
  auto& pictures = Pictures();
  // Entries of pictures that are gone are swept as the table grows.
  if (pictures.size() >= 64 && (pictures.size() & (pictures.size() - 1)) == 0) {
    std::erase_if(pictures, [](const auto& entry) { return entry.second.expired(); });
  }
  pictures[d->handle] = d;
  return Picture(std::move(d));
}

Picture PictureFromHandle(uintptr_t handle) {
  std::lock_guard lock(g_picturesMutex);
  // The lookup uses the low 32 bits of the handle. A handle whose picture is gone yields an empty
  // pointer from lock.
  auto it = Pictures().find(static_cast<uint32_t>(handle));
  if (it == Pictures().end()) return Picture();
  return Picture(it->second.lock());
}

namespace {

// Reads `bytes` bytes little-endian: the bytes 0x34, 0x12 give 0x1234.
uint32_t Le(const uchar* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Reads only uncompressed 24-bit bitmaps with no palette. Any other input gives a null image, so
// the caller falls back to the general readers.
QImage ReadPlainBitmap(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
  const int64_t size = bytes.size();
  if (size < 54 || b[0] != 'B' || b[1] != 'M') return {};
  const uint32_t offBits = Le(b + 10, 4);
  const uint32_t headerSize = Le(b + 14, 4);
  const auto width = static_cast<int32_t>(Le(b + 18, 4));
  const auto height = static_cast<int32_t>(Le(b + 22, 4));
  const uint32_t planes = Le(b + 26, 2), bitCount = Le(b + 28, 2), compression = Le(b + 30, 4);
  const uint32_t colorsUsed = Le(b + 46, 4);
  if (headerSize < 40 || planes != 1 || bitCount != 24 || compression != 0 || colorsUsed != 0) return {};
  // Both sides are limited to 16384. A negative height means the rows are stored top-down.
  if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) return {};
  const int rows = height < 0 ? -height : height;
  // Each row is padded to 4 bytes. For example, width 5 gives 15 bytes, which is padded to 16.
  const int64_t stride = (int64_t{width} * 3 + 3) & ~int64_t{3};
  // The pixel data must start after the headers and must fit in the file. The arithmetic is done
  // in 64 bits.
  if (offBits < 14 + headerSize || offBits + stride * rows > size) return {};
  QImage image(width, rows, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < rows; ++y) {
    // Rows are stored bottom-up unless the height is negative.
    const uchar* src = b + offBits + stride * (height < 0 ? y : rows - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Each pixel is stored blue, green, red, so the bytes are reversed for qRgb.
    for (int x = 0; x < width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
  }
  // Resolutions that are zero or negative are left at the image's default.
  const auto xPels = static_cast<int32_t>(Le(b + 38, 4)), yPels = static_cast<int32_t>(Le(b + 42, 4));
  if (xPels > 0) image.setDotsPerMeterX(xPels);
  if (yPels > 0) image.setDotsPerMeterY(yPels);
  return image;
}

// `format` must not be null. A GIF is found by peeking, so no bytes are consumed, and it is
// decoded from all of the device's bytes by ReadGifPicture.
QImage ReadPicture(QIODevice& device, QByteArray* format) {
  if (IsGif(device.peek(6))) {
    *format = "gif";
    return ReadGifPicture(device.readAll());
  }
  QImageReader reader(&device);
  reader.setDecideFormatFromContent(true);
  *format = reader.format();
  QImage image = reader.read();
  // A picture is its pixels, whatever the file is named: no reader's rule for names gives it
  // another device pixel ratio.
  image.setDevicePixelRatio(1);
  return image;
}

Picture LoadPicture(const std::string& path) {
  // An empty path gives an empty picture without raising.
  if (path.empty()) return Picture();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) Raise(vbErrFileNotFound, {}, "LoadPicture");
  QFile file(QString::fromStdString(path));
  QImage image;
  QByteArray format;
  if (file.open(QIODevice::ReadOnly)) {
    // Files up to 64 MiB are read into memory. Larger files are read from the file itself.
    if (file.size() <= (int64_t{64} << 20)) {
      // The commonest files here, an uncompressed 24-bit bitmap (the thumbnails the media detector
      // writes) and a GIF (the animated-GIF control's frames), are read from their bytes.
      QByteArray bytes = file.readAll();
      image = ReadPlainBitmap(bytes);
      if (image.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        image = ReadPicture(buffer, &format);
      }
    } else {
      image = ReadPicture(file, &format);
    }
    // The reader has consumed the file, so this fallback runs only after a successful seek to the
    // start. A GIF that failed is not retried.
    if (image.isNull() && format != "gif" && file.seek(0)) {
      // A .dib is a bitmap file under another name.
      image = QImageReader(&file, "bmp").read();
      image.setDevicePixelRatio(1);
      format = "bmp";
    }
  }
  if (image.isNull()) Raise(vbErrInvalidPicture, {}, "LoadPicture");
  // Type 3 is given only to icons, and every other format gives 1.
  return PictureFromImage(std::move(image), format == "ico" ? 3 : 1);
}

void SavePicture(const Picture& picture, const std::string& path) {
  if (picture.IsEmpty()) Raise(vbErrInvalidPropertyValue, {}, "SavePicture");
  QImage image = ImageOf(picture);
  // The alpha channel is dropped before saving as BMP.
  if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
  if (!image.save(QString::fromStdString(path), "BMP")) Raise(vbErrPathFileAccess, {}, "SavePicture");
}
