// GIF decoding behind LoadPicture, pictures stored with a window and resource pictures: what a
// picture of a GIF holds, and the files it refuses with 481.
#include <gtest/gtest.h>

#include <QImage>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "core/error.h"
#include "forms/picture.h"
#include "forms/qt/picture_qt.h"
#include "forms/respicture.h"
#include "gif_fill_cases.h"
#include "gifwriter.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kTable = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};  // red green blue white

fs::path Folder() {
  const char* s = std::getenv("SUITE_TEST_SCRATCH");
  fs::path dir = (s ? fs::path(s) : fs::temp_directory_path()) / "gifdecoding";
  fs::create_directories(dir);
  return dir;
}

std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = (Folder() / name).string();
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

// The picture a GIF's bytes give on each road that reads pictures: a file, a picture stored with a
// window, a resource picture; or the error that refused it.
struct Roads {
  std::string name;
  std::function<Picture(const std::vector<uint8_t>&)> load;
};
const Roads kRoads[] = {
    {"LoadPicture", [](const std::vector<uint8_t>& b) { return LoadPicture(Save("road.gif", b)); }},
    {"stored with a window", [](const std::vector<uint8_t>& b) { return LoadPictureData(b.data(), b.size()); }},
    {"a resource", [](const std::vector<uint8_t>& b) { return LoadPictureFromBytes(b); }},
};

// What a first image leaves uncovered takes the colour the FFmpeg decoder gives it (a tile's
// thumbnail and a joined movie show the same), on every road; transparent there is the picture's
// alpha.
TEST(GifDecoding, WhatTheFirstImageLeavesUncoveredTakesItsColourOnEveryRoad) {
  for (const giffill::Case& c : giffill::Cases()) {
    const std::vector<uint8_t> bytes = gifw::Encode(c.gif);
    for (const Roads& road : kRoads) {
      SCOPED_TRACE(c.name + ", " + road.name);
      const QImage image = ImageOf(road.load(bytes));
      ASSERT_EQ(image.size(), QSize(16, 16));
      EXPECT_EQ(image.pixel(c.uncoveredX, c.uncoveredY), c.uncovered);
      EXPECT_EQ(image.pixel(c.imageX, c.imageY), c.image);
    }
  }
}

// A picture is its pixels whatever its file is named: "@2x" in a name changes nothing.
TEST(GifDecoding, ANameWithAScaleSuffixLoadsAtItsPixelSize) {
  QImage png(6, 4, QImage::Format_RGB32);
  png.fill(qRgb(10, 200, 30));
  const std::string pngPath = (Folder() / "pic@2x.png").string();
  ASSERT_TRUE(png.save(QString::fromStdString(pngPath), "PNG"));
  gifw::Gif g = gifw::Screen(6, 4, kTable);
  g.images = {gifw::Solid(0, 0, 6, 4, 2)};
  const std::string gifPath = Save("pic@3x.gif", gifw::Encode(g));
  for (const auto& [path, colour] : {std::pair{pngPath, qRgb(10, 200, 30)}, std::pair{gifPath, qRgb(0, 0, 255)}}) {
    SCOPED_TRACE(path);
    const Picture p = LoadPicture(path);
    EXPECT_EQ(p.PixelWidth(), 6);
    EXPECT_EQ(p.PixelHeight(), 4);
    EXPECT_EQ(ImageOf(p).devicePixelRatio(), 1.0);
    EXPECT_EQ(Pixel(p, 5, 3), colour);
  }
}

// Pixels of every index of a table (and beyond it), so that each row differs.
std::vector<uint8_t> Pattern(int count, int colours) {
  std::vector<uint8_t> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + i / 5) % colours);
  return v;
}

struct OneImageCase {
  std::string name;
  gifw::Gif gif;
};

// GIFs of one image that LoadPicture reads itself and those it leaves to Qt's reader (interlaced,
// outside the screen, data cut short or running on, codes the reader takes in its own way), with
// and without a local table.
std::vector<OneImageCase> OneImageCases() {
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
  std::vector<OneImageCase> cases;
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
  {
    // A local table with the screen's background, a transparent index (with and without a global
    // table) or a background past it, read by LoadPicture or (interlaced, cut short) by the reader.
    gifw::Image im = image(2, 2, 30, 20, 4);
    im.localTable = kTable;
    add("partial, local table, a background", 40, 30, table16, im, 1);
    add("partial, local table, the background past it", 40, 30, table16, im, 7);
    im.before = {gifw::Comment("made for a test"), gifw::GraphicControl(5, 1, true, 2)};
    add("partial, local table, transparent", 40, 30, table16, im);
    add("partial, local table, no global table, transparent", 40, 30, {}, im);
    im.before = {};
    im.interlace = true;
    add("partial, local table, interlaced", 40, 30, table16, im, 2);
    im = image(5, 4, 20, 10, 16);
    im.pixels.resize(95);
    im.localTable = table16;
    add("data cut short, local table", 40, 30, kTable, im, 3);
    im = image(2, 2, 30, 20, 4);
    im.localTable = kTable;
    add("partial, local table, the background past both tables", 40, 30, table16, im, 20);
    // A full local table, without the screen's background colour or with it at another index.
    im = image(3, 2, 30, 20, 256);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<uint8_t>(i);
      im.localTable.insert(im.localTable.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)});
    }
    add("partial, full local table without the background colour", 40, 30, table16, im, 1);
    std::copy_n(table16.begin() + 3, 3, im.localTable.begin() + 3 * 200);
    add("partial, full local table with the background colour", 40, 30, table16, im, 1);
  }
  return cases;
}

struct GifFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Each case as made and in 60 damaged versions (bytes changed at random, every tenth cut short).
std::vector<GifFile> OneImageFiles() {
  std::vector<GifFile> files;
  std::mt19937 random(20261212);
  for (const OneImageCase& c : OneImageCases()) {
    const std::vector<uint8_t> bytes = gifw::Encode(c.gif);
    files.push_back({c.name, bytes});
    for (int m = 0; m < 60; ++m) {
      std::vector<uint8_t> damaged = bytes;
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < changes; ++k)
        damaged[6 + random() % (damaged.size() - 6)] = static_cast<uint8_t>(random());
      if (m % 10 == 9) damaged.resize(6 + random() % (damaged.size() - 6));
      files.push_back({c.name + ", damaged " + std::to_string(m), damaged});
    }
  }
  return files;
}

// A digest of a picture's bytes (format, size, resolution, rows), or the error that refused it.
std::string PictureDigest(const std::function<Picture()>& load) {
  try {
    const QImage image = ImageOf(load());
    uint64_t h = 1469598103934665603u;  // FNV-1a
    auto add = [&](const void* p, size_t n) {
      for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211u;
    };
    for (int y = 0; y < image.height(); ++y) add(image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
    return std::to_string(image.format()) + " " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
           " " + std::to_string(image.dotsPerMeterX()) + " " + std::to_string(image.devicePixelRatio()) + " " +
           std::to_string(h);
  } catch (const VBError& e) {
    return "refused " + std::to_string(e.Number());
  }
}

// Every case, as made and damaged, loads the same picture on every road, or is refused with 481 on
// each. They load one after another, so a buffer given back by one picture is taken by the next.
TEST(GifDecoding, OneImageFilesAsMadeAndDamagedLoadAlikeOnEveryRoad) {
  for (const GifFile& f : OneImageFiles()) {
    const std::string onFile = PictureDigest([&] { return kRoads[0].load(f.bytes); });
    EXPECT_TRUE(onFile == "refused 481" || onFile.find(" 1.000000 ") != std::string::npos) << f.name << ": " << onFile;
    for (const Roads& road : kRoads)
      EXPECT_EQ(PictureDigest([&] { return road.load(f.bytes); }), onFile) << f.name << ", " << road.name;
  }
  // Those as made all load.
  for (const OneImageCase& c : OneImageCases())
    EXPECT_NO_THROW(LoadPicture(Save("made.gif", gifw::Encode(c.gif)))) << c.name;
}

constexpr const char* kPictureDigests = "--picture-digests";

// The child's side: a line for every "<n>.gif" of a folder, loaded as a file and from its bytes as a
// picture stored with a window: "<n> <digest> | <digest>".
int WritePictureDigests(const fs::path& folder, const fs::path& out) {
  std::ofstream lines(out);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".gif") continue;
    const std::string path = entry.path().string();
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    lines << entry.path().stem().string() << " " << PictureDigest([&] { return LoadPicture(path); }) << " | "
          << PictureDigest([&] { return LoadPictureData(bytes.data(), bytes.size()); }) << "\n";
  }
  return lines.good() ? 0 : 1;
}

// This program started again to write the digests of a folder's pictures, with every fresh heap
// block filled with `fill`: AddressSanitizer's allocator fills them as malloc_fill_byte says (it
// ignores MALLOC_PERTURB_), glibc's as MALLOC_PERTURB_ says. Memory nobody wrote then holds that
// byte, so a picture holding any of it differs between fills. Its process id, 0 when none started.
pid_t StartDigestsWithFill(const fs::path& folder, const fs::path& out, int fill) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 0;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "MALLOC_PERTURB_=", 16) != 0) env.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "malloc_fill_byte=" + std::to_string(fill) + ":max_malloc_fill_size=268435456");
  env.push_back("MALLOC_PERTURB_=" + std::to_string(fill));
  std::vector<std::string> args = {self, kPictureDigests, folder.string(), out.string()};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, self, nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// "<n> <rest>" lines by n.
std::map<std::string, std::string> DigestLines(const fs::path& path) {
  std::map<std::string, std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
  }
  return lines;
}

// Every picture is the same whatever the memory it was made in held before: each file, as made and
// damaged, is loaded in two processes whose fresh heap blocks hold different bytes.
TEST(GifDecoding, APictureHoldsNoMemoryItsReaderDidNotWrite) {
  const fs::path folder = Folder() / "fills";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<GifFile> files = OneImageFiles();
  for (size_t i = 0; i < files.size(); ++i)
    gifw::WriteFile((folder / (std::to_string(i) + ".gif")).string(), files[i].bytes);
  const int fills[] = {0x11, 0xEE};
  std::map<std::string, std::string> digests[2];
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    children[k] = StartDigestsWithFill(folder, folder / ("digests" + std::to_string(k)), fills[k]);
    ASSERT_NE(children[k], 0) << "fill " << fills[k];
  }
  for (int k = 0; k < 2; ++k) {
    int status = 0;
    ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fill " << fills[k] << ": status " << status;
    digests[k] = DigestLines(folder / ("digests" + std::to_string(k)));
    ASSERT_EQ(digests[k].size(), files.size()) << "fill " << fills[k];
  }
  int differing = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    if (digests[0][n] != digests[1][n] && ++differing <= 10)
      ADD_FAILURE() << files[i].name << ": the picture holds what memory held (" << digests[0][n] << " against "
                    << digests[1][n] << ")";
  }
  EXPECT_EQ(differing, 0);
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kPictureDigests) == 0) return WritePictureDigests(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
