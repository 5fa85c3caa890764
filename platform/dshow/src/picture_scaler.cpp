// The picture conversion every part of the platform that scales or converts pictures goes
// through, so every picture keeps its levels everywhere: YUV at its own range, and narrow RGB
// channels widened as a display shows them.
extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <iterator>

#include "dshow/avbridge.h"

namespace dshow {

namespace {

// The plain YUV format a full-range one (yuvj*) stands for, with fullRange set; any other format
// as it is.
AVPixelFormat PlainFormat(int format, bool* fullRange) {
  *fullRange = true;
  switch (static_cast<AVPixelFormat>(format)) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: *fullRange = false; return static_cast<AVPixelFormat>(format);
  }
}

// Whether a picture of the format takes a range: YUV, not RGB (grey swscale always reads as full).
bool TakesRange(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

// A 16-bit RGB format with channels narrower than 8 bits: where each channel lies in the word
// (red, green, blue) and how many bits it has.
struct NarrowRgb {
  AVPixelFormat format;
  bool bigEndian;
  int shift[3];
  int bits[3];
};
constexpr NarrowRgb kNarrowRgb[] = {
    {AV_PIX_FMT_RGB565LE, false, {11, 5, 0}, {5, 6, 5}}, {AV_PIX_FMT_RGB565BE, true, {11, 5, 0}, {5, 6, 5}},
    {AV_PIX_FMT_BGR565LE, false, {0, 5, 11}, {5, 6, 5}}, {AV_PIX_FMT_BGR565BE, true, {0, 5, 11}, {5, 6, 5}},
    {AV_PIX_FMT_RGB555LE, false, {10, 5, 0}, {5, 5, 5}}, {AV_PIX_FMT_RGB555BE, true, {10, 5, 0}, {5, 5, 5}},
    {AV_PIX_FMT_BGR555LE, false, {0, 5, 10}, {5, 5, 5}}, {AV_PIX_FMT_BGR555BE, true, {0, 5, 10}, {5, 5, 5}},
    {AV_PIX_FMT_RGB444LE, false, {8, 4, 0}, {4, 4, 4}},  {AV_PIX_FMT_RGB444BE, true, {8, 4, 0}, {4, 4, 4}},
    {AV_PIX_FMT_BGR444LE, false, {0, 4, 8}, {4, 4, 4}},  {AV_PIX_FMT_BGR444BE, true, {0, 4, 8}, {4, 4, 4}},
};

// The entry of kNarrowRgb for the format, or -1.
int NarrowIndex(int format) {
  for (size_t i = 0; i < std::size(kNarrowRgb); ++i)
    if (kNarrowRgb[i].format == format) return static_cast<int>(i);
  return -1;
}

// A channel of `bits` bits (4 to 8) as 8 bits, its top bits repeated below it: the full value
// becomes 255 and 0 stays 0, as a display shows the channel.
uint8_t Widen(unsigned value, int bits) {
  return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

}  // namespace

SwsContext* PictureScaler::For(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight,
                               int dstFormat, int flags, int threads, int srcRange) {
  bool srcFull = false, dstFull = false;
  AVPixelFormat src = PlainFormat(srcFormat, &srcFull);
  const AVPixelFormat dst = PlainFormat(dstFormat, &dstFull);
  srcFull = srcFull || (srcRange == AVCOL_RANGE_JPEG && TakesRange(src));
  const std::array<int, 9> wanted = {srcWidth, srcHeight, srcFormat, dstWidth, dstHeight, dstFormat, flags, threads,
                                     srcFull};
  if (sws_ && made_ == wanted) return sws_;
  Reset();
  // A narrow picture going into narrow channels keeps only its top bits in any case; into any
  // other format swscale converts it widened, 8 bits a channel.
  const int narrow = NarrowIndex(dst) < 0 ? NarrowIndex(src) : -1;
  if (narrow >= 0) {
    wide_ = av_frame_alloc();
    if (!wide_) return nullptr;
    wide_->format = AV_PIX_FMT_RGB24;
    wide_->width = srcWidth;
    wide_->height = srcHeight;
    if (av_frame_get_buffer(wide_, 0) < 0) {
      Reset();
      return nullptr;
    }
    src = AV_PIX_FMT_RGB24;
  }
  SwsContext* sws = sws_alloc_context();
  if (!sws) {
    Reset();
    return nullptr;
  }
  // The ranges are set before the context is made, so its colour tables are made for them.
  const bool set = av_opt_set_int(sws, "srcw", srcWidth, 0) >= 0 && av_opt_set_int(sws, "srch", srcHeight, 0) >= 0 &&
                   av_opt_set_int(sws, "src_format", src, 0) >= 0 && av_opt_set_int(sws, "src_range", srcFull, 0) >= 0 &&
                   av_opt_set_int(sws, "dstw", dstWidth, 0) >= 0 && av_opt_set_int(sws, "dsth", dstHeight, 0) >= 0 &&
                   av_opt_set_int(sws, "dst_format", dst, 0) >= 0 && av_opt_set_int(sws, "dst_range", dstFull, 0) >= 0 &&
                   av_opt_set_int(sws, "sws_flags", flags, 0) >= 0 && av_opt_set_int(sws, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    Reset();
    return nullptr;
  }
  sws_ = sws;
  narrow_ = narrow;
  made_ = wanted;
  return sws_;
}

SwsContext* PictureScaler::For(const AVFrame* picture, const AVCodecParameters* stream, int dstWidth,
                               int dstHeight, int dstFormat, int flags, int threads) {
  int range = picture->color_range;
  if (range == AVCOL_RANGE_UNSPECIFIED && stream) range = stream->color_range;
  return For(picture->width, picture->height, picture->format, dstWidth, dstHeight, dstFormat, flags, threads,
             range);
}

const AVFrame* PictureScaler::Widened(const uint8_t* const src[], const int srcStride[]) {
  if (narrow_ < 0 || !wide_) return nullptr;
  const NarrowRgb& n = kNarrowRgb[narrow_];
  for (int y = 0; y < wide_->height; ++y) {
    const uint8_t* in = src[0] + static_cast<ptrdiff_t>(srcStride[0]) * y;
    uint8_t* out = wide_->data[0] + static_cast<ptrdiff_t>(wide_->linesize[0]) * y;
    for (int x = 0; x < wide_->width; ++x, in += 2, out += 3) {
      const unsigned word = n.bigEndian ? (in[0] << 8 | in[1]) : (in[1] << 8 | in[0]);
      for (int c = 0; c < 3; ++c) out[c] = Widen((word >> n.shift[c]) & ((1u << n.bits[c]) - 1), n.bits[c]);
    }
  }
  return wide_;
}

int PictureScaler::Scale(const uint8_t* const src[], const int srcStride[], uint8_t* const dst[],
                         const int dstStride[]) {
  if (!sws_) return 0;
  if (const AVFrame* wide = Widened(src, srcStride))
    return sws_scale(sws_, wide->data, wide->linesize, 0, wide->height, dst, dstStride);
  return sws_scale(sws_, src, srcStride, 0, made_[1], dst, dstStride);
}

int PictureScaler::Scale(const AVFrame* src, AVFrame* dst) {
  if (!sws_) return AVERROR(EINVAL);
  if (const AVFrame* wide = Widened(src->data, src->linesize)) return sws_scale_frame(sws_, dst, wide);
  return sws_scale_frame(sws_, dst, src);
}

void PictureScaler::Reset() {
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_frame_free(&wide_);
  narrow_ = -1;
}

}  // namespace dshow
