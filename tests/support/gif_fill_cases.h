#pragma once
// GIFs whose first image leaves part of its 16 x 16 screen uncovered, each with the colour that part
// shows, written here as 0xAARRGGBB: what every road that reads a GIF's picture (LoadPicture, a
// tile's thumbnail, a joined movie) gives it. A road whose pictures are opaque shows its RGB.
#include <cstdint>
#include <string>
#include <vector>

#include "gifwriter.h"

namespace giffill {

struct Case {
  std::string name;
  gifw::Gif gif;
  int uncoveredX, uncoveredY;  // a pixel the image leaves uncovered
  uint32_t uncovered;          // its colour
  int imageX, imageY;          // a pixel of the image
  uint32_t image;              // its colour
};

// Red, green, blue, white.
inline const std::vector<uint8_t> kTable = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

inline std::vector<Case> Cases() {
  // An 8 x 8 image of one index in the middle of the screen.
  auto middle = [](uint8_t index) { return gifw::Solid(4, 4, 8, 8, index); };
  auto screen = [](std::vector<uint8_t> table, uint8_t background, gifw::Image image) {
    gifw::Gif g = gifw::Screen(16, 16, std::move(table));
    g.background = background;
    g.images = {std::move(image)};
    return g;
  };
  std::vector<Case> cases;
  cases.push_back({"the background in the global table", screen(kTable, 1, middle(2)), 0, 0, 0xFF00FF00, 8, 8,
                   0xFF0000FF});
  {
    gifw::Image im = middle(0);
    im.localTable = {10, 20, 30, 40, 50, 60};
    cases.push_back({"a local table without the background colour", screen(kTable, 1, im), 15, 15, 0xFF00FF00, 8, 8,
                     0xFF0A141E});
    // 256 greys from 1 to 256 (the last 0): red is none of them.
    im.localTable.clear();
    for (int i = 0; i < 256; ++i) im.localTable.insert(im.localTable.end(), 3, static_cast<uint8_t>(i + 1));
    cases.push_back({"a full 256-entry local table without the background colour", screen(kTable, 0, im), 0, 15,
                     0xFFFF0000, 8, 8, 0xFF010101});
    im.localTable = kTable;
    cases.push_back({"no global table", screen({}, 1, im), 0, 0, 0x00FFFFFF, 8, 8, 0xFFFF0000});
  }
  cases.push_back({"the background index past the global table", screen(kTable, 9, middle(2)), 0, 0, 0x00000000, 8,
                   8, 0xFF0000FF});
  {
    gifw::Image im = middle(2);
    im.before = {gifw::GraphicControl(0, 0, true, 0)};
    cases.push_back({"a transparent index", screen(kTable, 1, im), 0, 0, 0x00FFFFFF, 8, 8, 0xFF0000FF});
  }
  {
    // A whole-screen image whose data ends after its first six rows.
    gifw::Image im = gifw::Solid(0, 0, 16, 16, 2);
    im.pixels.resize(16 * 6);
    cases.push_back({"data cut short", screen(kTable, 1, im), 3, 12, 0xFF00FF00, 3, 3, 0xFF0000FF});
  }
  {
    gifw::Image im = middle(3);
    im.interlace = true;
    cases.push_back({"an interlaced image", screen(kTable, 0, im), 2, 14, 0xFFFF0000, 9, 9, 0xFFFFFFFF});
  }
  return cases;
}

}  // namespace giffill
