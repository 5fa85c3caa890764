// GIF files of one plain image read straight into a picture whose buffer comes from a pool: the
// picture of every frame file of an animated GIF, as LoadPicture reads them one by one. What it
// reads is what Qt's gif reader gives for the same file, to the bit; any file it is not sure of
// (interlaced, an image outside its screen, a damaged code stream, data cut short, ...) is left to
// that reader. A first image with a local table is taken as the reader takes it once that table is
// read: the reader itself gets such a file with the table moved (GifForQtReader), since it would
// otherwise fill what the image does not cover from the table before reading it, with whatever
// memory held.
#include <QByteArray>
#include <QImage>
#include <QString>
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

// The transparent colour of a table's spare entry and of the transparent index.
constexpr QRgb kClearColour = 0x00FFFFFF;

// The local table (RGB triplets) a first image is read with when it leaves part of its screen to
// the background (no transparent index), and the background index into it. That colour is the
// global table's (as the tiles' thumbnails and joined movies show it), but the reader fills from
// the table it reads: a table with room takes as many entries again, all of that colour (the
// image's pixels use the entries below them). A background past the global table has no colour:
// the entry one past the local table, which the reader makes clear alike. A full table has no
// room: its first entry of that colour, else the index as it is (still a colour of the table).
int TakeScreenBackground(QByteArray& table, const uchar* global, int globalCount, int background) {
  const int count = static_cast<int>(table.size() / 3);
  if (background >= globalCount) return count < 256 ? count : background;
  const char* colour = reinterpret_cast<const char*>(global) + 3 * background;
  if (count < 256) {
    for (int i = 0; i < count; ++i) table.append(colour, 3);
    return count;
  }
  for (int i = 0; i < count; ++i)
    if (std::memcmp(table.constData() + 3 * i, colour, 3) == 0) return i;
  return background;
}

}  // namespace

QImage ReadPlainGif(const QByteArray& bytes, const QString& fileName) {
  Bytes in{reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()};
  if (!in.Has(13) || (std::memcmp(in.b, "GIF87a", 6) != 0 && std::memcmp(in.b, "GIF89a", 6) != 0)) return {};
  // Qt's reader gives a file named "<name>@<N>x" a device pixel ratio of N.
  const QString base = fileName.section('/', -1).section('.', 0, 0);
  if (base.size() >= 3 && base[base.size() - 3] == '@' && base[base.size() - 1] == 'x') return {};
  in.p = 6;
  const int screenW = in.U16(), screenH = in.U16();
  const int packed = in.U8();
  int background = in.U8();
  in.U8();
  // Sides of 0 and pictures past the reader's allocation limit are the reader's to refuse.
  if (screenW == 0 || screenH == 0 || int64_t{screenW} * screenH > (int64_t{16} << 20)) return {};
  const bool global = packed & 0x80;
  const int globalCount = 2 << (packed & 7);
  QRgb globalMap[257];
  if (global) {
    if (!in.Has(3 * qsizetype{globalCount})) return {};
    for (int i = 0; i < globalCount; ++i, in.p += 3) globalMap[i] = qRgb(in.b[in.p], in.b[in.p + 1], in.b[in.p + 2]);
    globalMap[globalCount] = kClearColour;
  }
  // Extensions up to the image: the last graphic control block before it names the transparent
  // index. A control or application extension must open with a block of data (the reader takes
  // its first byte as that block's size).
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
      if (size == 0 && first && (label == 0xF9 || label == 0xFF)) return {};
      if (size == 0) break;
      if (!in.Has(size)) return {};
      if (first && label == 0xF9) {
        if (size < 4) return {};
        transparent = (in.b[in.p] & 1) ? in.b[in.p + 3] : -1;
      }
      in.p += size;
    }
  }
  if (!in.Has(9)) return {};
  const int left = in.U16(), top = in.U16(), w = in.U16(), h = in.U16();
  const int imagePacked = in.U8();
  // Interlaced rows are copied ahead while they come; an image reaching outside its screen is
  // clipped as it comes: both left to the reader.
  if ((imagePacked & 0x40) || w == 0 || h == 0 || left + w > screenW || top + h > screenH) return {};
  const bool whole = left == 0 && top == 0 && w == screenW && h == screenH;
  const bool local = imagePacked & 0x80;
  int localCount = local ? 2 << (imagePacked & 7) : 0;
  QRgb localMap[257];
  if (local) {
    if (!in.Has(3 * qsizetype{localCount})) return {};
    QByteArray table(reinterpret_cast<const char*>(in.b + in.p), 3 * localCount);
    in.p += table.size();
    if (!whole && global && transparent < 0)
      background = TakeScreenBackground(table, in.b + 13, globalCount, background);
    localCount = static_cast<int>(table.size() / 3);
    const auto* t = reinterpret_cast<const uchar*>(table.constData());
    for (int i = 0; i < localCount; ++i) localMap[i] = qRgb(t[3 * i], t[3 * i + 1], t[3 * i + 2]);
    localMap[localCount] = kClearColour;
  }
  const int colours = local ? localCount : globalCount;
  const QRgb* map = local ? localMap : global ? globalMap : nullptr;
  QRgb palette[256];
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i > colours ? kClearColour : map ? map[i] : 0;
    palette[i] = i == transparent ? c & kClearColour : c;
  }
  // What a pixel holds until the image's data reaches it: nothing, or for a partial image the
  // transparent colour or the screen's background, from the table the image uses (as the reader
  // fills it from the file GifForQtReader gives it, the background taken into a local table).
  const QRgb blank = whole ? 0 : transparent >= 0 ? palette[transparent] : global ? palette[background] : 0;
  if (!in.Has(1)) return {};
  const int minCodeSize = in.U8();
  if (minCodeSize < 2 || minCodeSize > 8) return {};

  const size_t stride = size_t(screenW) * 4;
  const size_t size = stride * size_t(screenH);
  auto* buffer = new PooledBuffer{Pool().Take(size), size};
  if (!buffer->data) {
    delete buffer;
    return {};
  }
  QImage image(buffer->data, screenW, screenH, static_cast<qsizetype>(stride),
               transparent >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32, GiveBack, buffer);
  auto* pixels = reinterpret_cast<QRgb*>(buffer->data);
  // Outside the image's rectangle: the blank colour; inside, the data writes every pixel it
  // reaches and the blank colour goes where it does not.
  if (!whole) {
    for (int y = 0; y < screenH; ++y) {
      QRgb* row = pixels + size_t(y) * screenW;
      if (y < top || y >= top + h) {
        std::fill(row, row + screenW, blank);
      } else {
        std::fill(row, row + left, blank);
        std::fill(row + left + w, row + screenW, blank);
      }
    }
  }
  // Pixel k of the data lies at (left + k % w, top + k / w); rows past the image, while on the
  // screen, take what the data has beyond it.
  int64_t k = 0;
  int x = left, y = top;
  auto put = [&](int index) {
    if (y < screenH) pixels[size_t(y) * screenW + x] = palette[index];
    ++k;
    if (++x >= left + w) {
      x = left;
      ++y;
    }
  };

  const int clear = 1 << minCodeSize, end = clear + 1;
  int codeSize = minCodeSize + 1, next = clear + 2, limit = 2 * clear;
  static thread_local uint16_t prefix[4096];
  static thread_local uint8_t suffix[4096];
  static thread_local uint8_t stack[4097];
  bool first = true, ended = false;
  int previous = 0, firstByte = 0;
  uint32_t accum = 0;
  int bits = 0;
  for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
  for (;;) {
    if (!in.Has(1)) return {};
    const int blockSize = in.U8();
    if (blockSize == 0) break;
    if (!in.Has(blockSize)) return {};
    const qsizetype blockEnd = in.p + blockSize;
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
          limit = 2 * clear;
          first = true;
        } else if (code == end) {
          ended = true;
        } else if (first) {
          if (code > clear) return {};  // the reader shows such a code as a colour
          put(code);
          previous = firstByte = code;
          first = false;
        } else {
          if (code > next) return {};  // the reader goes on from a code not yet defined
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
            if (++next >= limit && limit < 4096) {
              limit *= 2;
              ++codeSize;
            }
          }
          previous = code;
          while (depth > 0) put(stack[--depth]);
        }
      }
    }
    in.p = blockEnd;
  }
  // The pixels of the image the data did not reach.
  for (int64_t rest = k; rest < int64_t{w} * h; ++rest)
    pixels[size_t(top + rest / w) * screenW + size_t(left + rest % w)] = blank;
  return image;
}

QByteArray GifForQtReader(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  if (n < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) return {};
  // The blocks before the first image, walked as the reader walks them. The reader keeps the bytes
  // of the fields it reads in one array and takes a short control block's transparent index from
  // whatever that array still holds, so the walk keeps it too.
  uchar hold[11] = {};
  std::memcpy(hold, b + 6, 7);
  const int packed = b[10];
  const qsizetype globalBytes = (packed & 0x80) ? qsizetype{3} << ((packed & 7) + 1) : 0;
  qsizetype p = 13 + globalBytes;
  if (p > n) return {};
  if (globalBytes) std::memcpy(hold, b + p - 3, 3);
  int transparent = -1;
  // A block of `size` bytes after its size byte, its first `keep` bytes (the size byte first) into
  // the array; false at the file's end.
  auto block = [&](int keep) {
    if (p >= n) return false;
    const int size = b[p];
    for (int i = 0; i <= size; ++i, ++p) {
      if (p >= n) return false;
      if (i < keep) hold[i] = b[p];
    }
    return true;
  };
  // Sub-blocks up to their terminator.
  auto chain = [&] {
    for (;;) {
      if (p >= n) return false;
      const int size = b[p++];
      if (size == 0) return true;
      p += size;
    }
  };
  for (;;) {
    if (p >= n) return {};
    hold[0] = b[p++];
    if (hold[0] == 0x2C) break;
    if (hold[0] != 0x21 || p >= n) return {};
    const int label = b[p++];
    // A control or application extension's first block is read whatever its size, 0 included.
    if (label == 0xF9) {
      if (!block(5)) return {};
      transparent = (hold[1] & 1) ? hold[4] : -1;
    } else if (label == 0xFF) {
      if (!block(11)) return {};
      if (std::memcmp(hold + 1, "NETSCAPE", 8) == 0) {
        // The looping block's first bytes go into the array too.
        if (p >= n) return {};
        if (b[p] == 0) {
          ++p;
          continue;
        }
        const int size = b[p++];
        for (int i = 0; i < size; ++i, ++p) {
          if (p >= n) return {};
          if (i < 3) hold[i] = b[p];
        }
      }
    }
    if (!chain()) return {};
  }
  // The image descriptor, then its local table, whole.
  const qsizetype descriptor = p - 1;
  if (descriptor + 10 > n) return {};
  const int imagePacked = b[descriptor + 9];
  if (!(imagePacked & 0x80)) return {};
  const qsizetype localBytes = qsizetype{3} << ((imagePacked & 7) + 1);
  if (descriptor + 10 + localBytes > n) return {};
  // Without a global table and a transparent index the reader fills nothing.
  if (!globalBytes && transparent < 0) return {};
  QByteArray table(bytes.constData() + descriptor + 10, localBytes);
  int background = b[11];
  auto u16 = [&](qsizetype at) { return b[at] | b[at + 1] << 8; };
  const bool whole = u16(descriptor + 1) == 0 && u16(descriptor + 3) == 0 && u16(descriptor + 5) == u16(6) &&
                     u16(descriptor + 7) == u16(8);
  if (!whole && globalBytes && transparent < 0)
    background = TakeScreenBackground(table, b + 13, static_cast<int>(globalBytes / 3), background);
  QByteArray out;
  out.reserve(n + 8 + localBytes);
  out.append(bytes.constData(), 10);
  out.append(static_cast<char>(0x80 | (packed & 0x78) | ((imagePacked & 7) + (table.size() > localBytes))));
  out.append(static_cast<char>(background)).append(bytes.constData()[12]);
  out.append(table);
  // Of the extensions only the transparent index counts for the first image.
  if (transparent >= 0) out.append("\x21\xF9\x04\x01\x00\x00", 6).append(static_cast<char>(transparent)).append('\0');
  out.append(bytes.constData() + descriptor, 9);
  out.append(static_cast<char>(imagePacked & 0x7F));
  out.append(bytes.constData() + descriptor + 10 + localBytes, n - (descriptor + 10 + localBytes));
  return out;
}
