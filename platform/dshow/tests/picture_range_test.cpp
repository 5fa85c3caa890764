// YUV pictures convert at their own range (full for the yuvj formats of Motion JPEG and for any
// picture or stream flagged full range), without FFmpeg's warning of a deprecated pixel format on
// the terminal; pictures with 5- and 6-bit channels are widened to their full levels.
extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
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
#include "dshow/encoders.h"
#include "dshow_test_util.h"

using namespace dshow_test;

namespace {

const std::vector<int>& kBandLevels = fixtures::kRangeBandLevels;
constexpr int kBands = 5;
using fixtures::kBandHeight;
using fixtures::kBandWidth;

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

void ExpectLevels(const std::vector<int>& levels, const std::vector<int>& expected, int tolerance) {
  ASSERT_EQ(levels.size(), expected.size());
  for (size_t band = 0; band < levels.size(); ++band)
    EXPECT_NEAR(levels[band], expected[band], tolerance) << "band " << band;
}

// A frame of the size and format, its planes allocated.
AVFrame* NewFrame(AVPixelFormat format, int width, int height) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
  return f;
}

// A picture of the bands in the pixel format: BGR24, or 8- or 10-bit planar YUV of no colour.
AVFrame* BandPicture(AVPixelFormat format) {
  AVFrame* f = NewFrame(format, kBands * kBandWidth, kBandHeight);
  if (!f) return nullptr;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const bool wide = d->comp[0].depth > 8;
  const int scale = 1 << (d->comp[0].depth - 8);
  const bool yuv = format != AV_PIX_FMT_BGR24;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const int level = kBandLevels[static_cast<size_t>(x / kBandWidth)] * scale;
      uint8_t* row = f->data[0] + y * f->linesize[0];
      if (wide) {
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(level);
      } else if (yuv) {
        row[x] = static_cast<uint8_t>(level);
      } else {
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<uint8_t>(level);
      }
    }
  if (yuv) {  // no colour: the chroma planes at their middle
    const int rows = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    const int columns = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
          uint8_t* row = f->data[plane] + y * f->linesize[plane];
          if (wide) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(128 * scale);
          else row[x] = 128;
        }
  }
  return f;
}

// The levels of the `bands` bands of a converted picture: the luma plane of a YUV one as it is,
// the mean of the colours of an RGB one.
std::vector<int> LevelsOf(const AVFrame* f, int bands = kBands) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (d->flags & AV_PIX_FMT_FLAG_RGB) {
    const int bytes = av_get_padded_bits_per_pixel(d) / 8;
    std::vector<uint8_t> rows;  // without the rows' padding
    for (int y = 0; y < f->height; ++y)
      rows.insert(rows.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width * bytes);
    return fixtures::BandLevels(rows.data(), f->width, f->height, bytes, bands);
  }
  std::vector<int> levels;
  const uint8_t* row = f->data[0] + (f->height / 2) * f->linesize[0];
  const int bandWidth = f->width / bands;
  for (int band = 0; band < bands; ++band) levels.push_back(row[band * bandWidth + bandWidth / 2]);
  return levels;
}

// Conversions from and to YUV of either range: to the platform's bitmaps (a decoded picture) and
// from them (into the Motion JPEG compressor). A picture's range is its own, else its stream's;
// the yuvj formats are full range whatever the picture says.
TEST(PictureScaler, YuvConvertsAtItsOwnRangeAndPrintsNoWarning) {
  const std::vector<int> asFull = kBandLevels, asLimited = {0, 0, 130, 255, 255};
  struct Case {
    AVPixelFormat from, to;
    AVColorRange picture, stream;  // the picture's range, its stream's
    std::vector<int> expected;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGR24, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, asFull},
      {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_BGRA, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, asFull},
      {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_BGR24, AVCOL_RANGE_JPEG, AVCOL_RANGE_UNSPECIFIED, asFull},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, AVCOL_RANGE_JPEG, AVCOL_RANGE_UNSPECIFIED, asFull},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_JPEG, asFull},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG, asLimited},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, asLimited},
      {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_BGRA, AVCOL_RANGE_JPEG, AVCOL_RANGE_UNSPECIFIED, asFull},
      {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_BGR24, AVCOL_RANGE_MPEG, AVCOL_RANGE_UNSPECIFIED, asLimited},
      {AV_PIX_FMT_BGR24, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, asFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.from)) + " (range " + std::to_string(c.picture) + ", stream's " +
                 std::to_string(c.stream) + ") to " + av_get_pix_fmt_name(c.to));
    AVFrame* in = BandPicture(c.from);
    ASSERT_TRUE(in);
    in->color_range = c.picture;
    AVCodecParameters* stream = avcodec_parameters_alloc();
    stream->color_range = c.stream;
    AVFrame* out = NewFrame(c.to, in->width, in->height);
    ASSERT_TRUE(out);
    PrintedLog log;
    dshow::PictureScaler scaler;
    // Twice: the second picture takes the conversion the first made.
    for (int picture = 0; picture < 2; ++picture) {
      ASSERT_TRUE(scaler.For(in, stream, out->width, out->height, c.to, SWS_BILINEAR));
      ASSERT_EQ(scaler.Scale(in->data, in->linesize, out->data, out->linesize), in->height);
    }
    ExpectLevels(LevelsOf(out), c.expected, 3);
    EXPECT_EQ(log.Text(), "");
    avcodec_parameters_free(&stream);
    av_frame_free(&in);
    av_frame_free(&out);
  }
}

// Pictures with 5- and 6-bit channels (the join's RGB555, RGB565) become 8-bit with each
// channel's top bits repeated, whatever they are converted into and whether or not they are
// scaled: white stays white, black black, and a grey keeps its level.
TEST(PictureScaler, NarrowChannelsAreWidenedToTheirFullLevels) {
  const std::vector<int> levels = {0, 132, 255};  // exact in 5 and 6 bits (132 is 16 of 31 and 33 of 63)
  struct Source {
    AVPixelFormat format;
    int redBits, greenBits, blueBits, redShift, greenShift, blueShift;
  };
  const Source sources[] = {
      {AV_PIX_FMT_RGB555LE, 5, 5, 5, 10, 5, 0},
      {AV_PIX_FMT_RGB565LE, 5, 6, 5, 11, 5, 0},
      {AV_PIX_FMT_BGR555LE, 5, 5, 5, 0, 5, 10},
  };
  struct Target {
    AVPixelFormat format;
    int divisor;  // 1: at the picture's size, 2: half its size
    std::vector<int> expected;
  };
  const Target targets[] = {
      {AV_PIX_FMT_BGRA, 1, levels},       {AV_PIX_FMT_BGRA, 2, levels},
      {AV_PIX_FMT_BGR24, 2, levels},      {AV_PIX_FMT_YUVJ420P, 1, levels},
      {AV_PIX_FMT_YUV420P, 1, {16, 129, 235}},  // limited range
      {AV_PIX_FMT_RGB555LE, 2, {}},       // back into 5 bits: the same codes
  };
  const int width = 3 * 32, height = 32;
  for (const Source& s : sources) {
    AVFrame* in = NewFrame(s.format, width, height);
    ASSERT_TRUE(in);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = levels[static_cast<size_t>(x / 32)];
        const auto code = static_cast<uint16_t>((v >> (8 - s.redBits)) << s.redShift |
                                                (v >> (8 - s.greenBits)) << s.greenShift |
                                                (v >> (8 - s.blueBits)) << s.blueShift);
        std::memcpy(in->data[0] + y * in->linesize[0] + 2 * x, &code, 2);
      }
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(s.format)) + " to " + av_get_pix_fmt_name(t.format) + " at 1/" +
                   std::to_string(t.divisor));
      AVFrame* out = NewFrame(t.format, width / t.divisor, height / t.divisor);
      ASSERT_TRUE(out);
      dshow::PictureScaler scaler;
      ASSERT_TRUE(scaler.For(width, height, s.format, out->width, out->height, t.format, SWS_BICUBIC));
      ASSERT_EQ(scaler.Scale(in->data, in->linesize, out->data, out->linesize), out->height);
      if (t.format == AV_PIX_FMT_RGB555LE) {
        for (int band = 0; band < 3; ++band) {
          uint16_t code = 0;
          std::memcpy(&code, out->data[0] + (out->height / 2) * out->linesize[0] + 2 * (band * out->width / 3 + 8), 2);
          const int five = levels[static_cast<size_t>(band)] >> 3;
          EXPECT_EQ(code, five << 10 | five << 5 | five) << "band " << band;
        }
      } else {
        ExpectLevels(LevelsOf(out, 3), t.expected, 2);
      }
      av_frame_free(&out);
    }
    av_frame_free(&in);
  }
}

// In front of the video renderer: the band levels of the first picture that comes.
class BandReader : public PictureTap {
 public:
  BandReader() : PictureTap(u"Band Reader", MakeGuid("{8E4C1A27-3B95-4D60-9F2E-71C5D8A0B4E3}")) {}
  void Look(const std::vector<uint8_t>& rgb, int width, int height, REFERENCE_TIME) override {
    std::lock_guard lock(lock_);
    if (levels_.empty()) levels_ = fixtures::BandLevels(rgb.data(), width, height, 3, kBands);
  }
  std::vector<int> Levels() {
    std::lock_guard lock(lock_);
    return levels_;
  }

 private:
  std::mutex lock_;
  std::vector<int> levels_;
};

// Each kind of YUV movie played through the graph, and decoded and coded again by the Motion JPEG
// compressor in place of the video renderer: the decoder's pictures, and the file written read
// back, come out at the levels ffmpeg converts the source to, with no warning printed.
TEST(Decoding, EveryYuvMovieKeepsItsOwnRangesLevelsDecodedAndCompressed) {
  const auto compressor = std::find_if(dshow::Compressors().begin(), dshow::Compressors().end(),
                                       [](const dshow::CompressorInfo& c) { return c.name == u"Motion JPEG Compressor"; });
  ASSERT_NE(compressor, dshow::Compressors().end());
  for (const fixtures::BandSource& s : fixtures::RangeBandSources()) {
    SCOPED_TRACE(s.what);
    std::string why;
    const std::string movie = fixtures::RangeBandMovie(s, &why);
    ASSERT_FALSE(movie.empty()) << why;
    const std::vector<int> expected = fixtures::FfmpegBandLevels(movie, kBands);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kBands));
    {
      auto g = NewGraph();
      ASSERT_GE(g->RenderFile(U(movie).c_str(), nullptr), 0);
      auto reader = MakeComObject<BandReader>();
      SpliceBefore(g.Get(), "Video Renderer", reader.Get(), u"Band Reader");
      if (HasFatalFailure()) return;
      PrintedLog log;
      EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
      ExpectLevels(reader->Levels(), expected, 2);
      EXPECT_EQ(log.Text(), "");
    }
    const std::string target = Target(std::string(s.file) + ".mjpeg.avi");
    auto g = NewGraph();
    ASSERT_GE(g->RenderFile(U(movie).c_str(), nullptr), 0);
    ComPtr<IBaseFilter> renderer = FilterNamed(g.Get(), "Video Renderer");
    ASSERT_TRUE(renderer);
    ComPtr<IPin> decoded = Peer(PinsOf(renderer.Get())[0].Get());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(g->RemoveFilter(renderer.Get()), S_OK);
    ComPtr<IBaseFilter> coder;
    ASSERT_EQ(CoCreateInstance(compressor->clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid, coder.put_void()),
              S_OK);
    ASSERT_EQ(g->AddFilter(coder.Get(), u"Video Compressor Filter"), S_OK);
    ComPtr<IBaseFilter> mux = AddMuxAndWriter(g.Get(), target);
    ASSERT_TRUE(mux);
    ASSERT_EQ(g->Connect(decoded.Get(), PinNamed(coder.Get(), "XForm In").Get()), S_OK);
    ASSERT_EQ(g->Connect(PinNamed(coder.Get(), "XForm Out").Get(), PinNamed(mux.Get(), "Input 01").Get()), S_OK);
    ASSERT_EQ(g->ConnectDirect(PinNamed(mux.Get(), "AVI Out").Get(),
                               PinNamed(FilterNamed(g.Get(), "File writer").Get(), "in").Get(), nullptr),
              S_OK);
    EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
    ExpectLevels(fixtures::FfmpegBandLevels(target, kBands), expected, 2);
  }
}

}  // namespace
