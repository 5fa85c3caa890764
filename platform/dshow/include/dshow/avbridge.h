#pragma once
// The media types of FFmpeg streams, for the media areas built on the filter graph (the editing
// services, AVIFile): they describe streams with the same types as the splitters' pins, so what
// they write or read joins a graph without conversion. Platform areas only; suite code never
// sees an FFmpeg type.
#include <array>
#include <cstdint>

#include "core/hresult.h"
#include "dshow/mediatype.h"

extern "C" {
#include <libavutil/rational.h>
struct AVChannelLayout;
struct AVCodecParameters;
struct AVFrame;
struct SwrContext;
struct SwsContext;
}

namespace dshow {

// A media type for an FFmpeg stream's parameters (compressed as carried in AVI: FOURCC or wave
// format tag subtypes, codec data behind the header); false when the stream cannot be described.
bool MediaTypeFromCodec(const AVCodecParameters* par, int64_t avgTimePerFrame, MediaType* mt);
// The codec of a media type: fills codec id, tag, size, rate, channels and extradata.
bool CodecFromMediaType(const AM_MEDIA_TYPE& mt, AVCodecParameters* par);
// An uncompressed RGB video type of the given size, bit depth (16 = RGB555, 24, 32) and rate.
MediaType MakeRgbVideoType(int width, int height, int bitCount, REFERENCE_TIME avgTimePerFrame,
                           const GUID& subtype);
MediaType MakePcmAudioType(int sampleRate, int channels, int bits);
// The frame rate (frames a second) a frame time in 100-ns units stands for, where the time is all
// that is known of the rate (a media type's AvgTimePerFrame): a whole rate that rounds to it, else
// a television one (n/1001: 417083 is 24000/1001, though 4004/167 rounds to it too), else the
// fraction with the smallest denominator up to 1000 that does (1333333 is 15/2), else the time's
// own. Where the exact rate is known (a stream's, from FFmpeg), it is used instead. 0/1 for a
// time of 0 or less.
AVRational RateOfFrameTime(REFERENCE_TIME frameTime);
// An FFmpeg error as a result code.
HRESULT HResultFromAv(int averror);

// A sound converter (swresample, initialised; free it with swr_free) from one channel layout,
// sample format (an AVSampleFormat) and rate to another; null when it cannot be made. The one
// conversion of sound between layouts on the platform: a single channel made into two is
// copied to both at full level, as it plays (the converter's own mix would put it 3 dB down on
// each side); other layouts mix as the converter does, scaled so that no output channel takes
// more than the whole of its inputs (no gain, no clipping), whatever the output format.
SwrContext* NewSoundConverter(const AVChannelLayout& out, int outFormat, int outRate,
                              const AVChannelLayout& in, int inFormat, int inRate);
// The converter for decoded frames of the input's layout, format and rate: *swr as it stands
// while it was made for such frames, else a new one from NewSoundConverter in its place (a
// stream's frames may change their channels mid-stream, as MPEG audio's do; the converter would
// read planes they do not have). False, with *swr null, when none can be made.
bool SoundConverterFor(SwrContext** swr, const AVChannelLayout& out, int outFormat, int outRate,
                       const AVChannelLayout& in, int inFormat, int inRate);

// A picture conversion (swscale), kept while the pictures keep their sizes, formats and range:
// the one way the platform makes them. A YUV picture converts at its own range: full for the
// full-range formats (yuvj420p of Motion JPEG, ..., which go to swscale as the plain formats they
// stand for with the range set, as it asks of its callers, so no warning of a deprecated format
// is printed) and for any other YUV picture flagged full range (AVCOL_RANGE_JPEG), limited
// otherwise. Pictures with 4-, 5- or 6-bit channels (RGB555, RGB565, RGB444) are widened to 8 bits
// a channel by repeating each channel's top bits (31 becomes 255) before swscale sees them, which
// would otherwise shift most of them (31 becoming 248), unless they go into such channels again:
// convert through Scale.
class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler() { Reset(); }
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;
  // The conversion between the sizes and pixel formats (AVPixelFormat) with swscale's flags and
  // threads (0: as many as there are processors), for a source of the range (AVColorRange; the
  // unspecified 0 is limited): the one held while it was made for them, else a new one in its
  // place. Null when swscale cannot make it.
  SwsContext* For(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat,
                  int flags, int threads = 1, int srcRange = 0);
  // The same for a decoded picture: its size and format, its range its own or, where it has none,
  // its stream's (stream may be null).
  SwsContext* For(const AVFrame* picture, const AVCodecParameters* stream, int dstWidth, int dstHeight,
                  int dstFormat, int flags, int threads = 1);
  // Converts a whole picture of the source For was asked for last with the conversion it gave,
  // into planes of the destination; the rows written, as sws_scale answers (0 without one).
  int Scale(const uint8_t* const src[], const int srcStride[], uint8_t* const dst[], const int dstStride[]);
  // The same from frame to frame, on the conversion's threads (sws_scale_frame); negative on
  // failure.
  int Scale(const AVFrame* src, AVFrame* dst);
  // Lets the conversion go; the next For makes a new one.
  void Reset();

 private:
  // The source widened to 8 bits a channel (a 4-, 5- or 6-bit one), or null.
  const AVFrame* Widened(const uint8_t* const src[], const int srcStride[]);

  SwsContext* sws_ = nullptr;
  AVFrame* wide_ = nullptr;  // the widened picture's buffer, while the source is narrow
  int narrow_ = -1;          // the narrow source format being widened, else -1
  std::array<int, 9> made_{};
};

}  // namespace dshow
