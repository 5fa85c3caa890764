// The first image of a GIF file read into a picture of its logical screen, whose buffer comes from a
// pool: every GIF that LoadPicture, a picture stored with a window or a resource picture reads,
// the animated-GIF control's frame files among them. What the image leaves uncovered (outside its
// rectangle, or past the end of its data) takes the colour the FFmpeg decoder gives it, so that a
// picture shows what a tile's thumbnail and a joined movie show.
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "forms/qt/picture_qt.h"

namespace {
// Picture buffers let go by earlier pictures, by size, for later ones: a file loaded again (or
// another of the same size) takes them without fresh memory that the system zero-fills page by
// page. At most kKeepBytes are kept.
class BufferPool {
 public:
  static constexpr size_t kKeepBytes = size_t{64} << 20;

  uchar* Take(size_t bytes) {
    {
      std::lock_guard lock(lock_);
      auto it = free_.find(bytes);
      if (it != free_.end() && !it->second.empty()) {
        uchar* b = it->second.back();
        it->second.pop_back();
        kept_ -= bytes;
        return b;
      }
    }
    return static_cast<uchar*>(std::malloc(bytes));
  }
  void Give(uchar* b, size_t bytes) {
    {
      std::lock_guard lock(lock_);
      if (kept_ + bytes <= kKeepBytes) {
        free_[bytes].push_back(b);
        kept_ += bytes;
        return;
      }
    }
    std::free(b);
  }

 private:
  std::mutex lock_;
  std::map<size_t, std::vector<uchar*>> free_;
  size_t kept_ = 0;
};

BufferPool& Pool() {
  static auto* pool = new BufferPool;  // never destroyed: pictures may outlive static destruction
  return *pool;
}

struct PooledBuffer {
  uchar* data;
  size_t bytes;
};

void GiveBack(void* info) {
  auto* b = static_cast<PooledBuffer*>(info);
  Pool().Give(b->data, b->bytes);
  delete b;
}

// The bytes of a file, read forward; every read is checked against the end.
struct Bytes {
  const uchar* b;
  qsizetype n;
  qsizetype p = 0;
  bool Has(qsizetype k) const { return p + k <= n; }
  int U8() { return b[p++]; }
  int U16() {
    const int v = b[p] | (b[p + 1] << 8);
    p += 2;
    return v;
  }
};

// The colour of an index past its table, and of the background index past the global table:
// transparent black.
constexpr QRgb kNoColour = 0x00000000;
// What lies beneath a first image with a transparent index, or on a screen without a global table:
// transparent white.
constexpr QRgb kClearFill = 0x00FFFFFF;

// The rows of an image in the order its data gives them: top to bottom, or interlaced in four
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
class RowOrder {
 public:
  RowOrder(int height, bool interlaced) : height_(height), step_(interlaced ? 8 : 1) {}
  int Row() const { return row_; }
  void Next() {
    row_ += step_;
    while (row_ >= height_ && step_ > 1 && pass_ < 3) {
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      ++pass_;
      row_ = kStart[pass_];
      step_ = kStep[pass_];
    }
  }

 private:
  int height_, step_, row_ = 0, pass_ = 0;
};

}  // namespace

bool IsGif(const QByteArray& bytes) { return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"); }

QImage ReadGifPicture(const QByteArray& bytes) {
  Bytes in{reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()};
  if (!IsGif(bytes)) return {};
  in.p = 6;
  int screenW = in.U16(), screenH = in.U16();
  const int packed = in.U8();
  const int background = in.U8();
  in.U8();
  const bool global = packed & 0x80;
  const int globalCount = global ? 2 << (packed & 7) : 0;
  const qsizetype globalAt = in.p;
  if (!in.Has(3 * qsizetype{globalCount})) return {};
  in.p += 3 * globalCount;
  // Blocks up to the first image: the last graphic control block before it names the transparent
  // index; any other extension is skipped.
  int transparent = -1;
  for (;;) {
    if (!in.Has(1)) return {};
    const int introducer = in.U8();
    if (introducer == 0x2C) break;
    if (introducer != 0x21 || !in.Has(1)) return {};
    const int label = in.U8();
    for (bool first = true;; first = false) {
      if (!in.Has(1)) return {};
      const int size = in.U8();
      if (size == 0) break;
      if (!in.Has(size)) return {};
      if (first && label == 0xF9 && size >= 4) transparent = (in.b[in.p] & 1) ? in.b[in.p + 3] : -1;
      in.p += size;
    }
  }
  if (!in.Has(9)) return {};
  const int left = in.U16(), top = in.U16(), w = in.U16(), h = in.U16();
  const int imagePacked = in.U8();
  const bool local = imagePacked & 0x80;
  const int localCount = local ? 2 << (imagePacked & 7) : 0;
  const qsizetype localAt = in.p;
  if (!in.Has(3 * qsizetype{localCount})) return {};
  in.p += 3 * localCount;
  if (!in.Has(1)) return {};
  const int minCodeSize = in.U8();
  if (minCodeSize < 2 || minCodeSize > 8) return {};
  // A screen side of 0 reaches as far as the image.
  if (screenW == 0) screenW = left + w;
  if (screenH == 0) screenH = top + h;
  const qsizetype size = qsizetype{screenW} * screenH * 4;
  const qsizetype limit = qsizetype{QImageReader::allocationLimit()} << 20;
  if (screenW == 0 || screenH == 0 || (limit > 0 && size > limit)) return {};

  // The image's colours: its table's, transparent black past it; the transparent index keeps its
  // entry's colour, with no alpha.
  const uchar* table = in.b + (local ? localAt : globalAt);
  const int count = local ? localCount : globalCount;
  QRgb palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = i < count ? qRgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]) : kNoColour;
  if (transparent >= 0) palette[transparent] &= 0x00FFFFFF;
  // What the image leaves uncovered: transparent white beneath a transparent index or without a
  // global table, else the global table's background entry, transparent black past that table.
  const QRgb fill = transparent >= 0 || !global ? kClearFill
                    : background < globalCount
                        ? qRgb(in.b[globalAt + 3 * background], in.b[globalAt + 3 * background + 1], in.b[globalAt + 3 * background + 2])
                        : kNoColour;

  auto* buffer = new PooledBuffer{Pool().Take(static_cast<size_t>(size)), static_cast<size_t>(size)};
  if (!buffer->data) {
    delete buffer;
    return {};
  }
  auto* pixels = reinterpret_cast<QRgb*>(buffer->data);
  const bool interlaced = imagePacked & 0x40;
  // An image that covers its screen row by row is written whole (the pixels its data does not reach
  // filled after it); any other lies on the screen filled first.
  const bool whole = left == 0 && top == 0 && w == screenW && h == screenH && !interlaced;
  QRgb alphas = 0xFFFFFFFF;  // the bits every written pixel has: opaque while its top byte is 0xFF
  if (!whole) {
    std::fill(pixels, pixels + size / 4, fill);
    alphas &= fill;
  }
  // Pixel by pixel along the image's rows; those off the screen are dropped, data past the image
  // is ignored.
  RowOrder rows(h, interlaced);
  int x = left, done = 0;
  const int total = w > 0 && h > 0 ? h : 0;  // rows
  QRgb* line = nullptr;
  auto seek = [&] {
    const int y = top + rows.Row();
    line = y < screenH ? pixels + size_t(y) * screenW : nullptr;
  };
  seek();
  // False once the image is complete.
  auto put = [&](int index) {
    if (line && x < screenW) {
      line[x] = palette[index];
      alphas &= palette[index];
    }
    if (++x < left + w) return true;
    x = left;
    if (++done >= total) return false;
    rows.Next();
    seek();
    return true;
  };
  int64_t written = 0;

  const int clear = 1 << minCodeSize, end = clear + 1;
  int codeSize = minCodeSize + 1, next = clear + 2, codeLimit = 2 * clear;
  static thread_local uint16_t prefix[4096];
  static thread_local uint8_t suffix[4096];
  static thread_local uint8_t stack[4097];
  bool first = true, ended = done >= total;
  int previous = 0, firstByte = 0;
  uint32_t accum = 0;
  int bits = 0;
  for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
  // The data blocks up to their terminator, the end code, a code not yet defined, the end of the
  // image or of the file.
  while (!ended && in.Has(1)) {
    const int blockSize = in.U8();
    if (blockSize == 0) break;
    const qsizetype blockEnd = std::min(in.p + blockSize, in.n);
    for (; in.p < blockEnd && !ended; ++in.p) {
      accum |= uint32_t(in.b[in.p]) << bits;
      bits += 8;
      while (bits >= codeSize && !ended) {
        const int code = static_cast<int>(accum & ((1u << codeSize) - 1));
        accum >>= codeSize;
        bits -= codeSize;
        if (code == clear) {
          codeSize = minCodeSize + 1;
          next = clear + 2;
          codeLimit = 2 * clear;
          first = true;
        } else if (code == end || (first && code > clear) || (!first && code > next)) {
          ended = true;
        } else if (first) {
          ++written;
          ended = !put(code);
          previous = firstByte = code;
          first = false;
        } else {
          int c = code, depth = 0;
          if (c == next) {
            stack[depth++] = static_cast<uint8_t>(firstByte);
            c = previous;
          }
          while (c > clear) {
            stack[depth++] = suffix[c];
            c = prefix[c];
          }
          firstByte = suffix[c];
          stack[depth++] = static_cast<uint8_t>(firstByte);
          if (next < 4096) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = static_cast<uint8_t>(firstByte);
            if (++next >= codeLimit && codeLimit < 4096) {
              codeLimit *= 2;
              ++codeSize;
            }
          }
          previous = code;
          while (depth > 0 && !ended) {
            ++written;
            ended = !put(stack[--depth]);
          }
        }
      }
    }
  }
  // A whole image's pixels its data did not reach.
  if (whole && written < int64_t{w} * h) {
    std::fill(pixels + written, pixels + size / 4, fill);
    alphas &= fill;
  }
  return QImage(buffer->data, screenW, screenH, qsizetype{screenW} * 4,
                qAlpha(alphas) == 0xFF ? QImage::Format_RGB32 : QImage::Format_ARGB32, GiveBack, buffer);
}
