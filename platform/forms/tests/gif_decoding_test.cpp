// GIF decoding behind LoadPicture (Qt's gif plugin): what a picture of a GIF holds, and the files
// it refuses with 481.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/error.h"
#include "forms/picture.h"
#include "forms/qt/picture_qt.h"
#include "gifwriter.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kTable = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};  // red green blue white

std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* s = std::getenv("SUITE_TEST_SCRATCH");
  fs::path dir = (s ? fs::path(s) : fs::temp_directory_path()) / "gifdecoding";
  fs::create_directories(dir);
  std::string path = (dir / name).string();
  gifw::WriteFile(path, bytes);
  return path;
}

QRgb Pixel(const Picture& p, int x, int y) { return ImageOf(p).pixel(x, y) | 0xFF000000u; }

TEST(GifDecoding, OnlyTheFirstImageIsDecodedAndABareGraphicControlLabelIsIgnored) {
  gifw::Gif g = gifw::Screen(4, 4, kTable);
  g.images = {gifw::Solid(0, 0, 4, 4, 0), gifw::Solid(0, 0, 4, 4, 1)};
  Picture two = LoadPicture(Save("two.gif", gifw::Encode(g)));
  EXPECT_EQ(Pixel(two, 2, 2), qRgb(255, 0, 0));

  g.images.resize(1);
  g.trailer = false;
  std::vector<uint8_t> bytes = gifw::Encode(g);
  bytes.insert(bytes.end(), {0x21, 0xF9, 0x3B});
  Picture bare = LoadPicture(Save("bare.gif", bytes));
  EXPECT_EQ(bare.PixelWidth(), 4);
  EXPECT_EQ(Pixel(bare, 0, 0), qRgb(255, 0, 0));
}

TEST(GifDecoding, ThePictureHasTheLogicalScreenWithTheImageAtItsPosition) {
  struct Case {
    uint16_t screenW, screenH, left, top, w, h;
    int pictureW, pictureH, probeX, probeY;
  } cases[] = {
      {10, 8, 3, 2, 4, 3, 10, 8, 4, 3},  // the image at (3, 2) of a 10 x 8 screen
      {0, 0, 0, 0, 5, 6, 5, 6, 4, 5},    // a 0 x 0 screen takes the image's size
  };
  int i = 0;
  for (const Case& c : cases) {
    gifw::Gif g = gifw::Screen(c.screenW, c.screenH, kTable);
    g.images = {gifw::Solid(c.left, c.top, c.w, c.h, 2)};
    Picture p = LoadPicture(Save("screen" + std::to_string(i++) + ".gif", gifw::Encode(g)));
    EXPECT_EQ(p.PixelWidth(), c.pictureW);
    EXPECT_EQ(p.PixelHeight(), c.pictureH);
    EXPECT_EQ(Pixel(p, c.probeX, c.probeY), qRgb(0, 0, 255));
  }
}

TEST(GifDecoding, TransparentPixelsKeepTheirEntrysColour) {
  gifw::Gif g = gifw::Screen(3, 3, kTable);
  gifw::Image im = gifw::Solid(0, 0, 3, 3, 1);
  im.pixels[4] = 3;
  im.before = {gifw::GraphicControl(0, 0, true, 3)};
  g.images = {im};
  QImage image = ImageOf(LoadPicture(Save("transparent.gif", gifw::Encode(g))));
  EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(image.pixel(0, 0) | 0xFF000000u, qRgb(0, 255, 0));
}

TEST(GifDecoding, CodeSizesOutsideTwoToEightAndHugeScreensRaise481) {
  for (int cs : {0, 1, 9, 12}) {
    gifw::Gif g = gifw::Screen(2, 2, kTable);
    gifw::Image im = gifw::Solid(0, 0, 2, 2, 0);
    im.codeSize = cs;
    g.images = {im};
    std::string path = Save("cs" + std::to_string(cs) + ".gif", gifw::Encode(g));
    try {
      LoadPicture(path);
      ADD_FAILURE() << "code size " << cs << " loaded";
    } catch (const VBError& e) {
      EXPECT_EQ(e.Number(), vbErrInvalidPicture) << cs;
    }
  }
  for (int cs : {2, 8}) {
    gifw::Gif g = gifw::Screen(2, 2, kTable);
    gifw::Image im = gifw::Solid(0, 0, 2, 2, 0);
    im.codeSize = cs;
    g.images = {im};
    EXPECT_EQ(LoadPicture(Save("ok" + std::to_string(cs) + ".gif", gifw::Encode(g))).PixelWidth(), 2) << cs;
  }
  gifw::Gif huge = gifw::Screen(65535, 65535, kTable);
  huge.images = {gifw::Solid(0, 0, 2, 2, 0)};
  try {
    LoadPicture(Save("huge.gif", gifw::Encode(huge)));
    ADD_FAILURE() << "a 65535 x 65535 screen loaded";
  } catch (const VBError& e) {
    EXPECT_EQ(e.Number(), vbErrInvalidPicture);
  }
}

// What Qt's gif reader makes of a file, read as LoadPicture's reader reads it.
QImage ReadByQt(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  reader.setDecideFormatFromContent(true);
  return reader.read();
}

// The picture LoadPicture makes of a file is the reader's to the bit (format, size, every byte of
// every row, resolution), or both refuse it.
// pixelsDefined false: a file whose picture holds memory the reader never wrote (Qt's reader fills
// the surroundings of a partial image from a local table it has not read yet, and LoadPicture
// leaves such files to it), so only its format, size and resolution are the reader's.
void ExpectAsQtReads(const std::string& path, const std::string& what, bool pixelsDefined = true) {
  const QImage expected = ReadByQt(path);
  Picture p;
  try {
    p = LoadPicture(path);
  } catch (const VBError& e) {
    EXPECT_TRUE(expected.isNull()) << what << ": refused with " << e.Number();
    return;
  }
  const QImage got = ImageOf(p);
  ASSERT_FALSE(expected.isNull()) << what << ": loaded, but the reader refuses it";
  ASSERT_EQ(got.format(), expected.format()) << what;
  ASSERT_EQ(got.size(), expected.size()) << what;
  EXPECT_EQ(got.dotsPerMeterX(), expected.dotsPerMeterX()) << what;
  EXPECT_EQ(got.devicePixelRatio(), expected.devicePixelRatio()) << what;
  for (int y = 0; pixelsDefined && y < got.height(); ++y)
    ASSERT_EQ(std::memcmp(got.constScanLine(y), expected.constScanLine(y), static_cast<size_t>(got.width()) * 4), 0)
        << what << ": row " << y;
}

// Pixels of every index of a table (and beyond it), so that each row differs.
std::vector<uint8_t> Pattern(int count, int colours) {
  std::vector<uint8_t> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + i / 5) % colours);
  return v;
}

// GIFs of one image that LoadPicture reads itself and those it leaves to Qt's reader (interlaced,
// outside the screen, a partial image with a local table, data cut short or running on, codes the
// reader takes in its own way), each as made and in a few hundred damaged versions: the pictures
// are always the reader's. The damaged ones load one after another, so a buffer given back by one
// picture is taken by the next and must not show through.
TEST(GifDecoding, OneImageFilesGiveThePicturesQtsReaderGives) {
  const std::vector<uint8_t> table16 = [] {
    std::vector<uint8_t> t;
    for (int i = 0; i < 16; ++i) t.insert(t.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9), 77});
    return t;
  }();
  auto image = [&](uint16_t l, uint16_t t, uint16_t w, uint16_t h, int colours) {
    gifw::Image im;
    im.left = l;
    im.top = t;
    im.width = w;
    im.height = h;
    im.pixels = Pattern(w * h, colours);
    return im;
  };
  struct Case {
    std::string name;
    gifw::Gif gif;
  };
  std::vector<Case> cases;
  auto add = [&](const std::string& name, uint16_t sw, uint16_t sh, std::vector<uint8_t> table, gifw::Image im,
                 uint8_t background = 0) {
    gifw::Gif g = gifw::Screen(sw, sh, std::move(table));
    g.background = background;
    g.images = {std::move(im)};
    cases.push_back({name, g});
  };
  add("whole", 40, 30, table16, image(0, 0, 40, 30, 16));
  add("whole, an index past the table", 40, 30, kTable, image(0, 0, 40, 30, 7));
  add("partial on the background", 40, 30, table16, image(5, 4, 20, 10, 16), 3);
  add("partial, the background past the table", 40, 30, kTable, image(5, 4, 20, 10, 4), 9);
  add("partial without a table", 40, 30, {}, image(5, 4, 20, 10, 16));
  {
    gifw::Image im = image(0, 0, 40, 30, 16);
    im.before = {gifw::Comment("made for a test"), gifw::Looping(0), gifw::GraphicControl(5, 2, true, 6)};
    add("whole, transparent", 40, 30, table16, im);
    im = image(3, 3, 30, 20, 16);
    im.before = {gifw::GraphicControl(5, 1, true, 6)};
    add("partial, transparent", 40, 30, table16, im);
    im.before = {gifw::GraphicControl(5, 1, true, 200)};
    add("partial, transparent past the table", 40, 30, table16, im);
    im.before = {gifw::GraphicControl(5, 1, true, 6), gifw::GraphicControl(5, 1, false, 0)};
    add("partial, transparency taken back", 40, 30, table16, im);
  }
  {
    gifw::Image im = image(0, 0, 40, 30, 4);
    im.localTable = kTable;
    add("whole, local table", 40, 30, table16, im);
    im = image(2, 2, 30, 20, 4);
    im.localTable = kTable;
    add("partial, local table", 40, 30, table16, im);
    im = image(0, 0, 40, 30, 16);
    im.interlace = true;
    add("interlaced", 40, 30, table16, im);
    add("outside the screen", 40, 30, table16, image(30, 20, 20, 20, 16));
    im = image(5, 4, 20, 10, 16);
    im.pixels.resize(95);
    add("data cut short", 40, 30, table16, im);
    im = image(5, 4, 20, 10, 16);
    im.pixels = Pattern(20 * 14, 16);
    add("data running on", 40, 30, table16, im);
    im = image(5, 4, 20, 10, 16);
    im.pixels = Pattern(20 * 40, 16);
    add("data running past the screen", 40, 30, table16, im);
    im = image(0, 0, 40, 30, 16);
    im.before = {gifw::Extension{0xF9, {{0x01, 0x05}}}};
    add("a short control block", 40, 30, table16, im);
  }
  std::mt19937 random(20261212);
  int n = 0;
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = gifw::Encode(c.gif);
    const bool pixelsDefined = c.name != "partial, local table";
    ExpectAsQtReads(Save("one" + std::to_string(n++) + ".gif", bytes), c.name, pixelsDefined);
    for (int m = 0; m < 60; ++m) {
      std::vector<uint8_t> damaged = bytes;
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < changes; ++k)
        damaged[6 + random() % (damaged.size() - 6)] = static_cast<uint8_t>(random());
      if (m % 10 == 9) damaged.resize(6 + random() % (damaged.size() - 6));
      ExpectAsQtReads(Save("damaged.gif", damaged), c.name + ", damaged " + std::to_string(m), pixelsDefined);
    }
  }
}

}  // namespace
