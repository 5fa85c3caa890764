// The picture conversion every part of the platform that scales or converts pictures goes
// through, so full-range YUV keeps its levels everywhere.
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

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

}  // namespace

SwsContext* PictureScaler::For(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight,
                               int dstFormat, int flags, int threads) {
  const std::array<int, 8> wanted = {srcWidth, srcHeight, srcFormat, dstWidth, dstHeight, dstFormat, flags, threads};
  if (sws_ && made_ == wanted) return sws_;
  Reset();
  bool srcFull = false, dstFull = false;
  const AVPixelFormat src = PlainFormat(srcFormat, &srcFull), dst = PlainFormat(dstFormat, &dstFull);
  SwsContext* sws = sws_alloc_context();
  if (!sws) return nullptr;
  // The ranges are set before the context is made, so its colour tables are made for them.
  const bool set = av_opt_set_int(sws, "srcw", srcWidth, 0) >= 0 && av_opt_set_int(sws, "srch", srcHeight, 0) >= 0 &&
                   av_opt_set_int(sws, "src_format", src, 0) >= 0 && av_opt_set_int(sws, "src_range", srcFull, 0) >= 0 &&
                   av_opt_set_int(sws, "dstw", dstWidth, 0) >= 0 && av_opt_set_int(sws, "dsth", dstHeight, 0) >= 0 &&
                   av_opt_set_int(sws, "dst_format", dst, 0) >= 0 && av_opt_set_int(sws, "dst_range", dstFull, 0) >= 0 &&
                   av_opt_set_int(sws, "sws_flags", flags, 0) >= 0 && av_opt_set_int(sws, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  sws_ = sws;
  made_ = wanted;
  return sws_;
}

void PictureScaler::Reset() {
  sws_freeContext(sws_);
  sws_ = nullptr;
}

}  // namespace dshow
