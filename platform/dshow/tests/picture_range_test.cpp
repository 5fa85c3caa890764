// Full-range YUV (the yuvj formats of Motion JPEG) converts with its levels kept and without
// FFmpeg's warning of a deprecated pixel format on the terminal.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dshow/avbridge.h"
#include "dshow/baseclasses.h"
#include "dshow_test_util.h"

using namespace dshow_test;

namespace {

// The grey levels of the test picture's four vertical bands, left to right: black, the limited
// range's black and white, white. Read as limited range, the middle two would come out 0 and 255.
constexpr int kBandLevels[4] = {0, 16, 235, 255};
constexpr int kBandWidth = 16, kBandHeight = 48;

// Every line FFmpeg prints (at the level it prints at) while the object lives.
class PrintedLog {
 public:
  PrintedLog() {
    std::lock_guard lock(Lock());
    Lines().clear();
    av_log_set_callback(&PrintedLog::Take);
  }
  ~PrintedLog() { av_log_set_callback(av_log_default_callback); }
  PrintedLog(const PrintedLog&) = delete;
  PrintedLog& operator=(const PrintedLog&) = delete;
  std::string Text() const {
    std::lock_guard lock(Lock());
    std::string all;
    for (const auto& l : Lines()) all += l;
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Take(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    std::string line(1024, '\0');
    int prefix = 1;
    av_log_format_line2(object, level, format, args, line.data(), static_cast<int>(line.size()), &prefix);
    line.resize(std::strlen(line.c_str()));
    std::lock_guard lock(Lock());
    Lines().push_back(std::move(line));
  }
};

// The level of each band's middle pixel on the picture's middle row; pixels of `bytes` bytes,
// the first three of them colour.
std::vector<int> BandLevels(const uint8_t* row, int bytes) {
  std::vector<int> levels;
  for (int band = 0; band < 4; ++band) {
    const uint8_t* p = row + (band * kBandWidth + kBandWidth / 2) * bytes;
    levels.push_back((p[0] + p[1] + p[2]) / 3);
  }
  return levels;
}

void ExpectBandLevels(const std::vector<int>& levels) {
  ASSERT_EQ(levels.size(), 4u);
  for (int band = 0; band < 4; ++band) EXPECT_NEAR(levels[band], kBandLevels[band], 3) << "band " << band;
}

// A picture of the four bands (64x48) in the pixel format.
AVFrame* BandPicture(AVPixelFormat format) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = 4 * kBandWidth;
  f->height = kBandHeight;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  const bool yuv = format != AV_PIX_FMT_BGR24;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const auto level = static_cast<uint8_t>(kBandLevels[x / kBandWidth]);
      if (yuv) {
        f->data[0][y * f->linesize[0] + x] = level;
      } else {
        for (int c = 0; c < 3; ++c) f->data[0][y * f->linesize[0] + x * 3 + c] = level;
      }
    }
  if (yuv) {  // no colour: the chroma planes at their middle
    const int rows = AV_CEIL_RSHIFT(f->height, av_pix_fmt_desc_get(format)->log2_chroma_h);
    for (int plane = 1; plane < 3; ++plane)
      std::memset(f->data[plane], 128, static_cast<size_t>(f->linesize[plane]) * rows);
  }
  return f;
}

// Conversions to and from the full-range formats: to the platform's bitmaps (a decoded Motion
// JPEG picture) and from them (into the Motion JPEG compressor).
TEST(PictureScaler, FullRangeYuvKeepsItsLevelsAndPrintsNoWarning) {
  struct Case {
    AVPixelFormat from, to;
    int bytes;  // of a pixel of the result read back (its first plane)
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGR24, 3},
      {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_BGRA, 4},
      {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_BGR24, 3},
      {AV_PIX_FMT_BGR24, AV_PIX_FMT_YUVJ420P, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.from)) + " to " + av_get_pix_fmt_name(c.to));
    AVFrame* in = BandPicture(c.from);
    AVFrame* out = av_frame_alloc();
    ASSERT_TRUE(in && out);
    out->format = c.to;
    out->width = in->width;
    out->height = in->height;
    ASSERT_GE(av_frame_get_buffer(out, 0), 0);
    PrintedLog log;
    dshow::PictureScaler scaler;
    // Twice: the second picture takes the conversion the first made.
    for (int picture = 0; picture < 2; ++picture) {
      SwsContext* sws = scaler.For(in->width, in->height, c.from, out->width, out->height, c.to, SWS_BILINEAR);
      ASSERT_TRUE(sws);
      ASSERT_EQ(sws_scale(sws, in->data, in->linesize, 0, in->height, out->data, out->linesize), in->height);
    }
    const uint8_t* row = out->data[0] + (out->height / 2) * out->linesize[0];
    if (c.bytes == 1) {  // the luma plane: grey as it is
      std::vector<int> levels;
      for (int band = 0; band < 4; ++band) levels.push_back(row[band * kBandWidth + kBandWidth / 2]);
      ExpectBandLevels(levels);
    } else {
      ExpectBandLevels(BandLevels(row, c.bytes));
    }
    EXPECT_EQ(log.Text(), "");
    av_frame_free(&in);
    av_frame_free(&out);
  }
}

// In front of the video renderer: the band levels of the first picture that comes.
class BandReader : public PictureTap {
 public:
  BandReader() : PictureTap(u"Band Reader", MakeGuid("{8E4C1A27-3B95-4D60-9F2E-71C5D8A0B4E3}")) {}
  void Look(const std::vector<uint8_t>& rgb, int width, int height, REFERENCE_TIME) override {
    std::lock_guard lock(lock_);
    if (levels_.empty() && width == 4 * kBandWidth) levels_ = BandLevels(&rgb[static_cast<size_t>(height / 2) * width * 3], 3);
  }
  std::vector<int> Levels() {
    std::lock_guard lock(lock_);
    return levels_;
  }

 private:
  std::mutex lock_;
  std::vector<int> levels_;
};

// A Motion JPEG movie (full-range YUV, as ffmpeg makes it) played through the graph.
TEST(Decoding, MotionJpegComesOutAtItsLevelsWithoutAWarning) {
  const std::string movie = fixtures::ScratchFolder("picture-range") + "/bands.avi";
  std::string graph;
  for (int band = 0; band < 4; ++band) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", kBandLevels[band], kBandLevels[band], kBandLevels[band]);
    graph += "color=c=" + std::string(colour) + ":s=" + std::to_string(kBandWidth) + "x" +
             std::to_string(kBandHeight) + ":r=10:d=0.5[b" + std::to_string(band) + "];";
  }
  graph += "[b0][b1][b2][b3]hstack=inputs=4,format=yuvj420p[out]";
  std::string output;
  ASSERT_EQ(fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex", graph, "-map", "[out]",
                                  "-c:v", "mjpeg", "-q:v", "2", movie},
                                 output),
            0)
      << output;
  ASSERT_EQ(fixtures::RunFfprobe(movie).streams.at(0).pixFmt, "yuvj420p");

  auto g = NewGraph();
  ASSERT_GE(g->RenderFile(U(movie).c_str(), nullptr), 0);
  auto reader = MakeComObject<BandReader>();
  SpliceBefore(g.Get(), "Video Renderer", reader.Get(), u"Band Reader");
  if (HasFatalFailure()) return;
  PrintedLog log;
  EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
  ExpectBandLevels(reader->Levels());
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
