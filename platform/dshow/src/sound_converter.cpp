// The sound converter every part of the platform that changes sound's layout, format or rate
// goes through, so a single channel sounds the same wherever it is made into two.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "dshow/avbridge.h"

namespace dshow {

namespace {

// A layout of unspecified order (a WAV file's without a channel mask) as the usual layout of
// that many channels, which the converter would take it for; a custom matrix needs it known.
AVChannelLayout Known(const AVChannelLayout& layout) {
  AVChannelLayout known{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&known, &layout) < 0)
    av_channel_layout_default(&known, layout.nb_channels);
  return known;
}

}  // namespace

SwrContext* NewSoundConverter(const AVChannelLayout& out, int outFormat, int outRate,
                              const AVChannelLayout& in, int inFormat, int inRate) {
  AVChannelLayout outLayout = Known(out), inLayout = Known(in);
  SwrContext* swr = nullptr;
  const int made = swr_alloc_set_opts2(&swr, &outLayout, static_cast<AVSampleFormat>(outFormat), outRate, &inLayout,
                                       static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  av_channel_layout_uninit(&inLayout);
  if (made < 0 || !swr) {
    swr_free(&swr);
    return nullptr;
  }
  // Mixing down, no output channel takes more than the whole of its inputs (the resampler scales
  // its matrix down only for integer output; to float it would give stereo made mono 3 dB of
  // gain and clip on loud passages), so a mix never peaks above its loudest channel.
  if (av_opt_set_double(swr, "rematrix_maxval", 1.0, 0) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  if (in.nb_channels == 1 && out.nb_channels == 2) {
    // matrix[input + stride * output]: the one input channel into each output at 1.0.
    static constexpr double kBoth[2] = {1.0, 1.0};
    if (swr_set_matrix(swr, kBoth, 1) < 0) {
      swr_free(&swr);
      return nullptr;
    }
  }
  if (swr_init(swr) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  return swr;
}

bool SoundConverterFor(SwrContext** swr, const AVChannelLayout& out, int outFormat, int outRate,
                       const AVChannelLayout& in, int inFormat, int inRate) {
  if (*swr) {
    AVChannelLayout made{}, wanted = Known(in);
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int64_t rate = 0;
    const bool same = av_opt_get_chlayout(*swr, "ichl", 0, &made) >= 0 &&
                      av_channel_layout_compare(&made, &wanted) == 0 &&
                      av_opt_get_sample_fmt(*swr, "isf", 0, &format) >= 0 && format == inFormat &&
                      av_opt_get_int(*swr, "isr", 0, &rate) >= 0 && rate == inRate;
    av_channel_layout_uninit(&made);
    av_channel_layout_uninit(&wanted);
    if (same) return true;
    swr_free(swr);
  }
  *swr = NewSoundConverter(out, outFormat, outRate, in, inFormat, inRate);
  return *swr != nullptr;
}

}  // namespace dshow
