// Media fixtures generated with libavformat/libavcodec: synthetic frames that carry their own
// frame number, a sine tone, and deliberately broken files.
#include "fixtures.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace fixtures {
namespace {

namespace fs = std::filesystem;

// Frame-number code: a white start block, kBits bits (LSB first), a black end block. At the
// default width of 160 each block is 16 pixels wide and the band 16 rows high, so the block edges
// fall on the codecs' macroblock edges and survive lossy coding.
constexpr int kBits = 8;
// A start block, 8 bits and an end block make 10 blocks, so at width 160 each block is 16 pixels
// wide.
constexpr int kBlocks = kBits + 2;
// Frame numbers wrap at 256: frame 300 is drawn and read back as 44.
constexpr int kCodeRange = 1 << kBits;

std::string AvError(int err) {
  // Zero-filled so the buffer holds a terminated string even if av_strerror writes nothing.
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

[[noreturn]] void Fail(const std::string& what, int err = 0) {
  // Every fixture error becomes a runtime_error prefixed "fixture: "; an err of 0 adds no library
  // text.
  throw std::runtime_error("fixture: " + what + (err ? ": " + AvError(err) : std::string()));
}

void CheckAv(int err, const std::string& what) {
  // Only negative codes are failures, since these FFmpeg calls return non-negative values on
  // success.
  if (err < 0) Fail(what, err);
}

// One deleter for every FFmpeg type, so Ptr<T> owns any of them.
struct Deleter {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
  void operator()(AVFrame* p) const { av_frame_free(&p); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(SwsContext* p) const { sws_freeContext(p); }
  void operator()(AVFormatContext* p) const {
    // An output context (oformat set) owns the AVIO handle opened for it unless its format writes
    // no file itself. An input context is closed and freed by avformat_close_input.
    if (p->oformat) {
      if (!(p->oformat->flags & AVFMT_NOFILE) && p->pb) avio_closep(&p->pb);
      avformat_free_context(p);
    } else {
      avformat_close_input(&p);
    }
  }
};
template <class T>
using Ptr = std::unique_ptr<T, Deleter>;

// The band is 2/15 of the height and at least 2 rows: a height of 120 gives 16 rows.
int BandHeight(int height) { return std::max(2, height * 2 / 15); }

// Draws frame n as RGB24 into buf (stride = width * 3).
void DrawFrame(std::vector<uint8_t>& buf, int width, int height, int n) {
  // The whole frame is reset to black before drawing.
  buf.assign(static_cast<size_t>(width) * height * 3, 0);
  const int band = BandHeight(height);
  const int barWidth = std::max(2, width / 16);
  // The bar is 1/16 of the width and moves width/25 pixels per frame, wrapping. At width 160 it is
  // 10 pixels wide and steps 6 pixels, modulo 150, so frame 30 puts it at 180 % 150 = 30.
  const int barX = (n * std::max(1, width / 25)) % std::max(1, width - barWidth);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buf.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      uint8_t* px = row + x * 3;
      if (y < band) {
        // Block index across the band: x * 10 / width, so at width 160 pixels 16 to 31 form block
        // 1.
        const int block = x * kBlocks / width;
        bool white;
        if (block == 0) white = true;
        else if (block == kBlocks - 1) white = false;
        else white = ((n % kCodeRange) >> (block - 1)) & 1;
        px[0] = px[1] = px[2] = white ? 255 : 0;
      } else if (x >= barX && x < barX + barWidth) {
        px[0] = 230; px[1] = 220; px[2] = 30;
      } else {
        // Below the band, red grows with x and green with y, and blue steps by 5 per frame within
        // 80 levels, so consecutive frames differ everywhere.
        px[0] = static_cast<uint8_t>(40 + x * 120 / width);
        px[1] = static_cast<uint8_t>(40 + (y - band) * 120 / std::max(1, height - band));
        px[2] = static_cast<uint8_t>(90 + (n * 5) % 80);
      }
    }
  }
}

// RecipeFor fills this struct by position, so the field order is part of every recipe.
struct VideoSpec {
  const char* encoder = nullptr;
  AVPixelFormat pixFmt = AV_PIX_FMT_YUV420P;
  // 0 keeps the tag the muxer picks for the codec.
  uint32_t tag = 0;
  // 0 turns B-frames off; a positive count lets frames be coded out of presentation order.
  int maxBFrames = -1;  // -1: the encoder's default
  std::map<std::string, std::string> privateOptions;
  // 0 keeps the encoder's default bit rate.
  int64_t bitRate = 0;
  // A still writes exactly one frame and never gets sound (see Run and MakeMedia).
  bool still = false;
  // Constant quantiser 3 instead of a bit rate: keeps the frame-number blocks crisp.
  bool fixedQuality = false;
};
struct AudioSpec {
  const char* encoder = nullptr;
  int sampleRate = 44100;
  int64_t bitRate = 0;
};
// A null format and null encoders mean FFmpeg writes nothing; Make writes those kinds' bytes
// itself.
struct Recipe {
  const char* format = nullptr;
  VideoSpec video;
  AudioSpec audio;
};

// Builds a little-endian four-character code: the first character lands in the lowest byte, as it
// is stored in the file.
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Maps each kind to a container and encoders. Make builds the altered AVI kinds from the
// AviMjpegPcm recipe, so for them this choice is the MJPEG and PCM one.
Recipe RecipeFor(Kind kind) {
  Recipe r;
  switch (kind) {
    case Kind::AviMjpegPcm:
    case Kind::TruncatedAvi:
    case Kind::AviDamagedIndex:
    case Kind::AviAudioFirst:
    case Kind::AviLongStreamHeader:
    case Kind::AviIv50Tagged:
      r.format = "avi";
      // Full-range MJPEG at fixed quality, with PCM sound.
      r.video = {"mjpeg", AV_PIX_FMT_YUVJ420P, 0, -1, {}, 0, false, true};
      r.audio = {"pcm_s16le", 44100, 0};
      break;
    case Kind::AviRgb:
      r.format = "avi";
      // Uncompressed BGR video, so no quality setting is needed.
      r.video = {"rawvideo", AV_PIX_FMT_BGR24, 0, -1, {}, 0, false};
      r.audio = {"pcm_s16le", 44100, 0};
      break;
    case Kind::AviDiv3:
    case Kind::AviMp43:
      r.format = "avi";
      // Both kinds use the same msmpeg4 encoder; only the tag written to the stream differs, and
      // B-frames are off.
      r.video = {"msmpeg4", AV_PIX_FMT_YUV420P,
                 kind == Kind::AviDiv3 ? Tag('D', 'I', 'V', '3') : Tag('M', 'P', '4', '3'), 0,
                 {}, 0, false, true};
      r.audio = {"libmp3lame", 44100, 128000};
      break;
    case Kind::AviDx50:
      r.format = "avi";
      r.video = {"mpeg4", AV_PIX_FMT_YUV420P, Tag('D', 'X', '5', '0'), 0, {}, 0, false, true};
      r.audio = {"libmp3lame", 44100, 128000};
      break;
    case Kind::Mpeg1Ps:
      r.format = "mpeg";
      // Two B-frames, so decode order differs from presentation order.
      r.video = {"mpeg1video", AV_PIX_FMT_YUV420P, 0, 2, {}, 0, false, true};
      r.audio = {"mp2", 44100, 128000};
      break;
    case Kind::Mpeg2Ps:
    case Kind::MpegTs:
      // Mpeg2Ps uses the "vob" muxer, and both kinds take 48 kHz MP2 sound.
      r.format = kind == Kind::Mpeg2Ps ? "vob" : "mpegts";
      r.video = {"mpeg2video", AV_PIX_FMT_YUV420P, 0, 2, {}, 0, false, true};
      r.audio = {"mp2", 48000, 128000};
      break;
    case Kind::AviMpeg4BFrames:
      r.format = "avi";
      // MPEG-4 with two B-frames, stored under the XVID tag.
      r.video = {"mpeg4", AV_PIX_FMT_YUV420P, Tag('X', 'V', 'I', 'D'), 2, {}, 0, false, true};
      r.audio = {"libmp3lame", 44100, 128000};
      break;
    case Kind::Mov:
      r.format = "mov";
      r.video = {"mpeg4", AV_PIX_FMT_YUV420P, 0, 2, {}, 0, false, true};
      r.audio = {"pcm_s16le", 44100, 0};
      break;
    case Kind::Mp4:
      r.format = "mp4";
      // x264 takes its preset through the private options; the encoder's own B-frame default is
      // kept.
      r.video = {"libx264", AV_PIX_FMT_YUV420P, 0, -1, {{"preset", "veryfast"}}, 0, false};
      r.audio = {"aac", 44100, 128000};
      break;
    case Kind::Wav:
    case Kind::WavAsAvi:
      // WavAsAvi shares the WAV recipe; Make writes that WAV under the .avi name.
      r.format = "wav";
      r.audio = {"pcm_s16le", 44100, 0};
      break;
    case Kind::Mp3:
      r.format = "mp3";
      r.audio = {"libmp3lame", 44100, 128000};
      break;
    case Kind::Bmp:
      // image2 with the "update" option (set in Writer) writes the single frame into the one path.
      r.format = "image2";
      r.video = {"bmp", AV_PIX_FMT_BGR24, 0, -1, {}, 0, true};
      break;
    case Kind::Jpeg:
      r.format = "image2";
      r.video = {"mjpeg", AV_PIX_FMT_YUVJ420P, 0, -1, {}, 0, true};
      break;
    case Kind::Gif:
      r.format = "gif";
      r.video = {"gif", AV_PIX_FMT_RGB8, 0, -1, {}, 0, true};
      break;
    case Kind::TextAsAvi:
    case Kind::EmptyFile:
      // Empty recipe: these files are written byte for byte by Make.
      break;
  }
  return r;
}

// Writes interleaved audio samples of a sine tone into frame (any of the common formats).
void FillTone(AVFrame* frame, int64_t firstSample, int sampleRate) {
  // A 440 Hz sine at 0.3 of full scale, the same on every channel. Time comes from the absolute
  // sample index, so frames join without a phase jump.
  const int channels = frame->ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  for (int i = 0; i < frame->nb_samples; ++i) {
    const double t = static_cast<double>(firstSample + i) / sampleRate;
    const double v = 0.3 * std::sin(2 * M_PI * 440.0 * t);
    for (int c = 0; c < channels; ++c) {
      // Planar audio has one plane per channel indexed by sample; packed audio interleaves them as
      // i * channels + c.
      const int idx = planar ? i : i * channels + c;
      uint8_t* plane = frame->data[planar ? c : 0];
      switch (fmt) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(plane)[idx] = static_cast<int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          reinterpret_cast<int32_t*>(plane)[idx] = static_cast<int32_t>(v * 2147483647.0);
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          reinterpret_cast<float*>(plane)[idx] = static_cast<float>(v);
          break;
        default:
          // Any other sample format throws.
          Fail("unsupported sample format");
      }
    }
  }
}

AVSampleFormat PickSampleFormat(const AVCodec* codec) {
  // An encoder that lists no formats is given S16. Otherwise the first format of this preference
  // list that the encoder supports is used.
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (auto want : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,
                    AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32}) {
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == want) return want;
  }
  // Fail never returns, so no return value follows.
  Fail(std::string("no usable sample format for ") + codec->name);
}

// The constructor adds the streams, opens the file and writes the header; Run encodes both streams
// interleaved by time and ends the file with the trailer. The Ptr members free every FFmpeg object
// on destruction.
class Writer {
 public:
  Writer(const Recipe& recipe, const std::string& path, const Options& o, bool withVideo,
         bool withAudio)
      : recipe_(recipe), o_(o) {
    AVFormatContext* oc = nullptr;
    CheckAv(avformat_alloc_output_context2(&oc, nullptr, recipe.format, path.c_str()),
            "output format " + std::string(recipe.format));
    oc_.reset(oc);
    // Only AVI output shifts the sound encoder's priming (see Encode).
    shiftPriming_ = std::string(recipe.format) == "avi";
    // Streams must exist before the header is written; video is added first, so it takes stream
    // index 0.
    if (withVideo) OpenVideo();
    if (withAudio) OpenAudio();
    // Formats flagged AVFMT_NOFILE open their files themselves.
    if (!(oc_->oformat->flags & AVFMT_NOFILE))
      CheckAv(avio_open(&oc_->pb, path.c_str(), AVIO_FLAG_WRITE), "open " + path);
    AVDictionary* opts = nullptr;
    // image2's "update" makes it write the given file name instead of a numbered sequence.
    if (std::string(recipe.format) == "image2") av_dict_set(&opts, "update", "1", 0);
    const int err = avformat_write_header(oc_.get(), &opts);
    // The options are freed before the error check, so nothing leaks when CheckAv throws.
    av_dict_free(&opts);
    CheckAv(err, "write header");
  }

  void Run() {
    // A still image gets a single frame.
    const int64_t frames = recipe_.video.still ? 1 : FrameCount(o_);
    // A soundSeconds of 0 or less makes the sound as long as the picture.
    const double soundSeconds = o_.soundSeconds > 0 ? o_.soundSeconds : o_.seconds;
    // 2.5 seconds at 44100 Hz gives 110250 samples.
    const int64_t samples = static_cast<int64_t>(std::llround(soundSeconds * recipe_.audio.sampleRate));
    int64_t nextFrame = 0, nextSample = 0;
    // Streams of different lengths: each encoder gives what it holds when its stream is done, so
    // that the shorter stream's end lies in the file at its time.
    bool videoFlushed = false, audioFlushed = false;
    // Each pass writes either one video frame or one audio frame, whichever has the earlier time.
    for (;;) {
      const bool videoLeft = venc_ && nextFrame < frames;
      const bool audioLeft = aenc_ && nextSample < samples;
      if (!videoLeft && !audioLeft) break;
      // Only when the lengths differ is the stream that ran out flushed at once, so its last
      // packets sit at its own end time while the other stream goes on.
      if (o_.soundSeconds > 0 && venc_ && !videoLeft && !videoFlushed) {
        Encode(venc_.get(), vst_, nullptr);
        videoFlushed = true;
      }
      if (o_.soundSeconds > 0 && aenc_ && !audioLeft && !audioFlushed) {
        Encode(aenc_.get(), ast_, nullptr);
        audioFlushed = true;
      }
      bool doVideo = videoLeft;
      if (videoLeft && audioLeft)
        doVideo = av_compare_ts(nextFrame, venc_->time_base, nextSample, aenc_->time_base) <= 0;
      if (doVideo) {
        WriteVideo(static_cast<int>(nextFrame));
        ++nextFrame;
      } else {
        // The last audio frame may be short: the minimum of the frame size and the samples still
        // to write.
        const int n = static_cast<int>(std::min<int64_t>(AudioFrameSize(), samples - nextSample));
        WriteAudio(nextSample, n);
        nextSample += n;
      }
    }
    // Streams not flushed yet are drained here, before the trailer.
    if (venc_ && !videoFlushed) Encode(venc_.get(), vst_, nullptr);
    if (aenc_ && !audioFlushed) Encode(aenc_.get(), ast_, nullptr);
    CheckAv(av_write_trailer(oc_.get()), "write trailer");
  }

 private:
  void OpenVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(recipe_.video.encoder);
    if (!codec) Fail(std::string("no encoder ") + recipe_.video.encoder);
    vst_ = avformat_new_stream(oc_.get(), nullptr);
    if (!vst_) Fail("new stream");
    venc_.reset(avcodec_alloc_context3(codec));
    venc_->width = o_.width;
    venc_->height = o_.height;
    venc_->pix_fmt = recipe_.video.pixFmt;
    // With the time base the inverse of the rate, pts counts frames; fpsDen allows rates such as
    // 30000/1001.
    venc_->time_base = AVRational{o_.fpsDen, o_.fps};
    venc_->framerate = AVRational{o_.fps, o_.fpsDen};
    // A key frame every 12 frames.
    venc_->gop_size = 12;
    // The yuvj formats are full range, and the encoder is told so.
    if (recipe_.video.pixFmt == AV_PIX_FMT_YUVJ420P) venc_->color_range = AVCOL_RANGE_JPEG;
    if (recipe_.video.maxBFrames >= 0) venc_->max_b_frames = recipe_.video.maxBFrames;
    if (recipe_.video.bitRate) venc_->bit_rate = recipe_.video.bitRate;
    if (recipe_.video.fixedQuality) {
      // Quality-scale mode with the lambda for quantiser 3 replaces rate control.
      venc_->flags |= AV_CODEC_FLAG_QSCALE;
      venc_->global_quality = FF_QP2LAMBDA * 3;
    }
    // Containers that keep codec setup data in their header (this flag) need the encoder to put it
    // there instead of into the stream.
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) venc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    for (const auto& [k, v] : recipe_.video.privateOptions) av_dict_set(&opts, k.c_str(), v.c_str(), 0);
    const int err = avcodec_open2(venc_.get(), codec, &opts);
    av_dict_free(&opts);
    CheckAv(err, std::string("open encoder ") + codec->name);
    // The parameters are copied after the encoder opens, so they include any setup data it made.
    // The tag is set afterwards so the copy does not replace it.
    CheckAv(avcodec_parameters_from_context(vst_->codecpar, venc_.get()), "stream parameters");
    if (recipe_.video.tag) vst_->codecpar->codec_tag = recipe_.video.tag;
    // The stream time base is only a request: writing the header may change it, which is why
    // Encode rescales every packet.
    vst_->time_base = venc_->time_base;
    vst_->avg_frame_rate = venc_->framerate;

    // DrawFrame draws RGB24; this context converts it to the encoder's format at the same size.
    sws_.reset(sws_getContext(o_.width, o_.height, AV_PIX_FMT_RGB24, o_.width, o_.height,
                              recipe_.video.pixFmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws_) Fail("colour conversion");
    vframe_.reset(av_frame_alloc());
    vframe_->format = recipe_.video.pixFmt;
    vframe_->width = o_.width;
    vframe_->height = o_.height;
    // One frame buffer is allocated here and reused for every picture.
    CheckAv(av_frame_get_buffer(vframe_.get(), 0), "video frame");
  }

  void OpenAudio() {
    const AVCodec* codec = avcodec_find_encoder_by_name(recipe_.audio.encoder);
    if (!codec) Fail(std::string("no encoder ") + recipe_.audio.encoder);
    ast_ = avformat_new_stream(oc_.get(), nullptr);
    if (!ast_) Fail("new stream");
    aenc_.reset(avcodec_alloc_context3(codec));
    aenc_->sample_rate = recipe_.audio.sampleRate;
    aenc_->sample_fmt = PickSampleFormat(codec);
    // Sound is always stereo.
    av_channel_layout_default(&aenc_->ch_layout, 2);
    // A time base of 1/rate makes pts count samples.
    aenc_->time_base = AVRational{1, recipe_.audio.sampleRate};
    if (recipe_.audio.bitRate) aenc_->bit_rate = recipe_.audio.bitRate;
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) aenc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    CheckAv(avcodec_open2(aenc_.get(), codec, nullptr), std::string("open encoder ") + codec->name);
    CheckAv(avcodec_parameters_from_context(ast_->codecpar, aenc_.get()), "stream parameters");
    ast_->time_base = aenc_->time_base;
  }

  int AudioFrameSize() const {
    // A fixed-size encoder needs exactly frame_size samples per frame, except the last. Encoders
    // with no fixed size (PCM) are fed 1024 samples at a time.
    if (aenc_->frame_size > 0 &&
        !(aenc_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
      return aenc_->frame_size;
    return 1024;
  }

  void WriteVideo(int n) {
    DrawFrame(rgb_, o_.width, o_.height, n);
    // If the encoder still holds a reference to the last picture, this gives the frame new buffers
    // so that picture is not overwritten.
    CheckAv(av_frame_make_writable(vframe_.get()), "frame writable");
    const uint8_t* src[1] = {rgb_.data()};
    const int srcStride[1] = {o_.width * 3};
    sws_scale(sws_.get(), src, srcStride, 0, o_.height, vframe_->data, vframe_->linesize);
    // pts is the frame index in the 1/fps time base.
    vframe_->pts = n;
    Encode(venc_.get(), vst_, vframe_.get());
  }

  void WriteAudio(int64_t first, int n) {
    // A new frame for each call, because the last one can have fewer samples.
    Ptr<AVFrame> f(av_frame_alloc());
    f->format = aenc_->sample_fmt;
    f->nb_samples = n;
    f->sample_rate = aenc_->sample_rate;
    CheckAv(av_channel_layout_copy(&f->ch_layout, &aenc_->ch_layout), "channel layout");
    CheckAv(av_frame_get_buffer(f.get(), 0), "audio frame");
    FillTone(f.get(), first, aenc_->sample_rate);
    // pts counts samples, in the 1/rate time base.
    f->pts = first;
    Encode(aenc_.get(), ast_, f.get());
  }

  void Encode(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
    // A null frame puts the encoder into drain mode; it then yields what it holds until EOF and
    // accepts no more frames, which is why Run flushes each stream only once.
    CheckAv(avcodec_send_frame(enc, frame), "encode");
    Ptr<AVPacket> pkt(av_packet_alloc());
    for (;;) {
      const int err = avcodec_receive_packet(enc, pkt.get());
      // EAGAIN means it needs more input; EOF means it is fully drained.
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      CheckAv(err, "encode");
      if (enc->codec_type == AVMEDIA_TYPE_AUDIO && shiftPriming_ && enc->initial_padding > 0) {
        // The container has no negative times: start the sound at 0 instead of letting the muxer
        // delay every stream by the encoder's priming samples.
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += enc->initial_padding;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += enc->initial_padding;
      }
      // From the encoder's time base to the one the muxer settled on.
      av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      // The interleaving writer orders packets across streams and takes over the packet's data,
      // leaving pkt blank for the next receive.
      CheckAv(av_interleaved_write_frame(oc_.get(), pkt.get()), "write packet");
    }
  }

  Recipe recipe_;
  Options o_;
  bool shiftPriming_ = false;
  // Members are destroyed in reverse order, so the output context, which owns the streams, is
  // freed after the encoders and the frame.
  Ptr<AVFormatContext> oc_;
  Ptr<AVCodecContext> venc_, aenc_;
  AVStream* vst_ = nullptr;
  AVStream* ast_ = nullptr;
  Ptr<SwsContext> sws_;
  Ptr<AVFrame> vframe_;
  std::vector<uint8_t> rgb_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncates any earlier file; a failed write throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

uint32_t Le32(const uint8_t* p) {
  // Reads a little-endian 32-bit value; the top byte is cast first so the shift does not reach the
  // sign bit of int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The same streams with the sound first (packets copied, interleaved again).
void RemuxSoundFirst(const std::string& from, const std::string& to) {
  // The input is read again with its own demuxer and copied packet by packet, without decoding.
  AVFormatContext* raw = nullptr;
  CheckAv(avformat_open_input(&raw, from.c_str(), nullptr, nullptr), "open " + from);
  Ptr<AVFormatContext> in(raw);
  CheckAv(avformat_find_stream_info(in.get(), nullptr), "stream info");
  AVFormatContext* outRaw = nullptr;
  CheckAv(avformat_alloc_output_context2(&outRaw, nullptr, "avi", to.c_str()), "output");
  Ptr<AVFormatContext> out(outRaw);
  // Maps input stream index to output index; -1 marks streams of other types, which are dropped.
  std::vector<int> map(in->nb_streams, -1);
  int next = 0;
  // Audio streams are added first and take the lowest output indices, so the sound's stream header
  // comes first.
  for (AVMediaType type : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO})
    for (unsigned i = 0; i < in->nb_streams; ++i) {
      if (in->streams[i]->codecpar->codec_type != type) continue;
      AVStream* st = avformat_new_stream(out.get(), nullptr);
      if (!st) Fail("stream");
      CheckAv(avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar), "parameters");
      // The input time base is kept as a request; the packets are rescaled to whatever the header
      // settles on.
      st->time_base = in->streams[i]->time_base;
      map[i] = next++;
    }
  CheckAv(avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE), "open " + to);
  CheckAv(avformat_write_header(out.get(), nullptr), "header");
  Ptr<AVPacket> pkt(av_packet_alloc());
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    const int target = map[static_cast<size_t>(pkt->stream_index)];
    if (target >= 0) {
      av_packet_rescale_ts(pkt.get(), in->streams[pkt->stream_index]->time_base, out->streams[target]->time_base);
      pkt->stream_index = target;
      // Input file offsets mean nothing in the new file.
      pkt->pos = -1;
      CheckAv(av_interleaved_write_frame(out.get(), pkt.get()), "write");
    }
    // Every packet is unreferenced, including the skipped ones.
    av_packet_unref(pkt.get());
  }
  CheckAv(av_write_trailer(out.get()), "trailer");
  // Closes the file opened above; avio_closep leaves pb null, so the Deleter does not close it
  // again.
  avio_closep(&out->pb);
}

// The position of the first chunk with the id at or after from (0 when there is none).
size_t FindChunk(const std::vector<uint8_t>& b, const char* id, size_t from) {
  // A byte scan, not a walk over chunks, so a match can fall inside data. Returning 0 for "none"
  // works because callers always start at offset 12 or later.
  for (size_t i = from; i + 8 <= b.size(); ++i)
    if (std::memcmp(&b[i], id, 4) == 0) return i;
  return 0;
}

// Makes the first stream header 64 bytes long; the padding chunk after the header list gives up
// the 8 bytes, so that nothing behind it moves.
void LengthenStreamHeader(std::vector<uint8_t>& b) {
  const size_t strh = FindChunk(b, "strh", 12);
  // Expects a RIFF header of 12 bytes, the header LIST at offset 12, and a 56-byte strh directly
  // inside a LIST strl (its "LIST" 12 bytes before and "strl" 4 bytes before).
  if (!strh || Le32(&b[strh + 4]) != 56 || std::memcmp(&b[strh - 12], "LIST", 4) != 0 ||
      std::memcmp(&b[strh - 4], "strl", 4) != 0 || std::memcmp(&b[12], "LIST", 4) != 0)
    Fail("unexpected header layout");
  // The header list's size at offset 16 counts from offset 20, just after its own id and size.
  const size_t hdrlEnd = 20 + Le32(&b[16]);
  const size_t junk = FindChunk(b, "JUNK", hdrlEnd);
  if (!junk || Le32(&b[junk + 4]) < 8) Fail("no padding behind the header list");
  // Copies up to the end of the old 56-byte body, adds 8 zero bytes, copies on through the JUNK
  // chunk's 8-byte header, and then skips the first 8 bytes of its body. A JUNK of 100 bytes
  // shrinks to 92, and the chunk still ends at the same offset.
  std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(strh + 8 + 56));
  out.insert(out.end(), 8, 0);
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(strh + 8 + 56), b.begin() + static_cast<std::ptrdiff_t>(junk + 8));
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(junk + 16), b.end());
  // Each size grows by the inserted 8 bytes except JUNK's, whose size field now sits 8 bytes
  // later, at junk + 8 + 4.
  PutLe32(&out[strh + 4], 64);
  PutLe32(&out[strh - 8], Le32(&b[strh - 8]) + 8);  // the stream list
  PutLe32(&out[16], Le32(&b[16]) + 8);              // the header list
  PutLe32(&out[junk + 8 + 4], Le32(&b[junk + 4]) - 8);
  b = std::move(out);
}

// Writes the code into the first video stream's handler and its bitmap header's compression.
void Relabel(std::vector<uint8_t>& b, const char code[4]) {
  for (size_t strh = FindChunk(b, "strh", 12); strh; strh = FindChunk(b, "strh", strh + 4)) {
    // Skips audio stream headers until one has type "vids".
    if (std::memcmp(&b[strh + 8], "vids", 4) != 0) continue;
    const size_t strf = FindChunk(b, "strf", strh + 8);
    if (!strf) break;
    // The handler code is at offset 4 of the strh body; the compression is at offset 16 of the
    // BITMAPINFOHEADER in the strf body.
    std::memcpy(&b[strh + 12], code, 4);
    std::memcpy(&b[strf + 8 + 16], code, 4);
    return;
  }
  Fail("no video stream header");
}

// Points every entry of the legacy index (idx1) and of the standard index chunks (ix##) at
// offsets far beyond the file, with odd sizes.
void DamageIndex(std::vector<uint8_t>& b) {
  int damaged = 0;
  uint32_t junk = 0x7F3A9C11;
  // A fixed seed and a linear congruential step give the same damage on every run. Setting
  // 0x40000000 keeps every offset at 1 GiB or more, beyond these small files.
  auto next = [&] { junk = junk * 1103515245u + 12345u; return junk | 0x40000000u; };
  for (size_t i = 0; i + 8 <= b.size(); ++i) {
    if (std::memcmp(&b[i], "idx1", 4) == 0) {
      const uint32_t size = Le32(&b[i + 4]);
      // Entries are 16 bytes (id, flags, offset, size), and the offset and size are overwritten
      // with sizes kept below 1 MiB. A chunk whose size overruns the file or is not a multiple of
      // 16 is skipped, such as "idx1" bytes inside frame data.
      if (i + 8 + size > b.size() || size % 16) continue;
      for (size_t e = i + 8; e + 16 <= i + 8 + size; e += 16) {
        PutLe32(&b[e + 8], next());
        PutLe32(&b[e + 12], next() & 0xFFFFF);
      }
      ++damaged;
    } else if (b[i] == 'i' && b[i + 1] == 'x' && std::isdigit(b[i + 2]) && std::isdigit(b[i + 3])) {
      const uint32_t size = Le32(&b[i + 4]);
      if (size < 24 || i + 8 + size > b.size()) continue;
      const uint8_t* h = &b[i + 8];
      const int longsPerEntry = h[0] | (h[1] << 8);
      const uint32_t entries = Le32(h + 4);
      // Only chunk indexes with two 32-bit values per entry (offset and size) are changed; their
      // 24-byte header is followed by 8-byte entries.
      if (longsPerEntry != 2 || h[3] != 1 /* index of chunks */) continue;
      // Stops at the end of the buffer even when the entry count claims more.
      for (uint32_t e = 0; e < entries && i + 8 + 24 + 8 * (e + 1) <= b.size(); ++e) {
        uint8_t* entry = &b[i + 8 + 24 + 8 * e];
        PutLe32(entry, next());
        PutLe32(entry + 4, next() & 0xFFFFF);
      }
      ++damaged;
    }
  }
  // A file with no index of either kind throws.
  if (!damaged) Fail("no index found to damage");
}

std::string FileName(Kind kind, const Options& o) {
  std::ostringstream name;
  name << Name(kind);
  // The options are coded into the name so that different options give different files: 160x120 at
  // 25 fps for 2 s with sound gives "AviMjpegPcm_160x120_25fps_2000ms.avi". TextAsAvi and
  // EmptyFile take only the name and extension.
  if (!IsBad(kind) || kind == Kind::TruncatedAvi || kind == Kind::AviDamagedIndex ||
      kind == Kind::AviAudioFirst || kind == Kind::AviLongStreamHeader || kind == Kind::AviIv50Tagged ||
      kind == Kind::WavAsAvi) {
    name << "_" << o.width << "x" << o.height << "_" << o.fps;
    // 30000/1001 is written "30000over1001fps".
    if (o.fpsDen != 1) name << "over" << o.fpsDen;
    name << "fps_"
         << static_cast<long long>(std::llround(o.seconds * 1000)) << "ms";
    if (!o.audio) name << "_mute";
    if (o.audio && o.soundSeconds > 0)
      name << "_sound" << static_cast<long long>(std::llround(o.soundSeconds * 1000)) << "ms";
  }
  name << Extension(kind);
  return name.str();
}

void MakeMedia(Kind kind, const std::string& path, const Options& o) {
  const Recipe recipe = RecipeFor(kind);
  const bool video = recipe.video.encoder != nullptr;
  // Sound is written only when the recipe has an audio encoder and either there is no video, or
  // the options ask for sound and the picture is not a still. WAV and MP3 therefore always have
  // sound, and stills never do.
  const bool audio = recipe.audio.encoder != nullptr && (!video || (o.audio && !recipe.video.still));
  Writer w(recipe, path, o, video, audio);
  w.Run();
}

}  // namespace

std::string Extension(Kind kind) {
  switch (kind) {
    case Kind::Mpeg1Ps: return ".mpg";
    case Kind::Mpeg2Ps: return ".vob";
    case Kind::MpegTs: return ".ts";
    case Kind::Mov: return ".mov";
    case Kind::Mp4: return ".mp4";
    case Kind::Wav: return ".wav";
    case Kind::Mp3: return ".mp3";
    case Kind::Bmp: return ".bmp";
    case Kind::Jpeg: return ".jpg";
    case Kind::Gif: return ".gif";
    // Every kind not listed, including the broken kinds and WavAsAvi, ends in ".avi".
    default: return ".avi";
  }
}

std::string Name(Kind kind) {
  switch (kind) {
    case Kind::AviMjpegPcm: return "AviMjpegPcm";
    case Kind::AviRgb: return "AviRgb";
    case Kind::AviDiv3: return "AviDiv3";
    case Kind::AviMp43: return "AviMp43";
    case Kind::AviDx50: return "AviDx50";
    case Kind::Mpeg1Ps: return "Mpeg1Ps";
    case Kind::Mov: return "Mov";
    case Kind::Mp4: return "Mp4";
    case Kind::Wav: return "Wav";
    case Kind::Mp3: return "Mp3";
    case Kind::Bmp: return "Bmp";
    case Kind::Jpeg: return "Jpeg";
    case Kind::Gif: return "Gif";
    case Kind::TruncatedAvi: return "TruncatedAvi";
    case Kind::TextAsAvi: return "TextAsAvi";
    case Kind::EmptyFile: return "EmptyFile";
    case Kind::AviDamagedIndex: return "AviDamagedIndex";
    case Kind::AviAudioFirst: return "AviAudioFirst";
    case Kind::AviLongStreamHeader: return "AviLongStreamHeader";
    case Kind::AviIv50Tagged: return "AviIv50Tagged";
    case Kind::WavAsAvi: return "WavAsAvi";
    case Kind::Mpeg2Ps: return "Mpeg2Ps";
    case Kind::MpegTs: return "MpegTs";
    case Kind::AviMpeg4BFrames: return "AviMpeg4BFrames";
  }
  // Reached only for a value outside the enumeration.
  return "Unknown";
}

const std::vector<Kind>& AllKinds() {
  // Lists 17 kinds: neither the other altered AVIs after AviDamagedIndex, nor WavAsAvi, Mpeg2Ps,
  // MpegTs or AviMpeg4BFrames.
  static const std::vector<Kind> all = {
      Kind::AviMjpegPcm, Kind::AviRgb, Kind::AviDiv3, Kind::AviMp43, Kind::AviDx50,
      Kind::Mpeg1Ps, Kind::Mov, Kind::Mp4, Kind::Wav, Kind::Mp3, Kind::Bmp, Kind::Jpeg,
      Kind::Gif, Kind::TruncatedAvi, Kind::TextAsAvi, Kind::EmptyFile, Kind::AviDamagedIndex};
  return all;
}

bool IsStill(Kind kind) { return kind == Kind::Bmp || kind == Kind::Jpeg || kind == Kind::Gif; }
bool IsSoundOnly(Kind kind) { return kind == Kind::Wav || kind == Kind::Mp3; }
bool IsBad(Kind kind) {
  // Only these four count as bad; FileName names the other altered kinds explicitly to give them
  // the full option suffix too.
  return kind == Kind::TruncatedAvi || kind == Kind::TextAsAvi || kind == Kind::EmptyFile ||
         kind == Kind::AviDamagedIndex;
}

int FrameCount(const Options& o) {
  // Rounded to whole frames, at least 1: 2 s at 30000/1001 is 59.94, giving 60.
  return std::max(1, static_cast<int>(std::lround(o.seconds * o.fps / o.fpsDen)));
}

std::string Make(Kind kind, const std::string& folder, const Options& o) {
  // The negated comparison also rejects a NaN length.
  if (o.width < 16 || o.height < 16 || o.fps < 1 || o.fpsDen < 1 || !(o.seconds > 0))
    Fail("options out of range");
  // The libraries print only errors.
  av_log_set_level(AV_LOG_ERROR);
  fs::create_directories(folder);
  const std::string path = (fs::path(folder) / FileName(kind, o)).string();
  switch (kind) {
    case Kind::TextAsAvi:
    {
      const std::string text = "This is a plain text file.\nIt only pretends to be a movie.\n";
      WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
      return path;
    }
    case Kind::EmptyFile:
      WriteBytes(path, {});
      return path;
    case Kind::TruncatedAvi: {
      MakeMedia(Kind::AviMjpegPcm, path, o);
      std::vector<uint8_t> bytes = ReadFile(path);
      // Keeps the first 55% of the bytes, cutting the file short partway through its data.
      bytes.resize(bytes.size() * 55 / 100);
      WriteBytes(path, bytes);
      return path;
    }
    case Kind::AviDamagedIndex: {
      MakeMedia(Kind::AviMjpegPcm, path, o);
      std::vector<uint8_t> bytes = ReadFile(path);
      DamageIndex(bytes);
      WriteBytes(path, bytes);
      return path;
    }
    case Kind::AviAudioFirst: {
      // The sound-first copy always has sound, whatever the options say.
      Options withSound = o;
      withSound.audio = true;
      // The intermediate file sits next to the target and is removed once copied.
      const std::string source = path + ".source.avi";
      MakeMedia(Kind::AviMjpegPcm, source, withSound);
      RemuxSoundFirst(source, path);
      fs::remove(source);
      return path;
    }
    case Kind::AviLongStreamHeader:
    case Kind::AviIv50Tagged: {
      MakeMedia(Kind::AviMjpegPcm, path, o);
      std::vector<uint8_t> bytes = ReadFile(path);
      if (kind == Kind::AviLongStreamHeader) LengthenStreamHeader(bytes);
      else Relabel(bytes, "IV50");
      WriteBytes(path, bytes);
      return path;
    }
    case Kind::WavAsAvi:
      // A WAV file written under the .avi name that FileName gives.
      MakeMedia(Kind::Wav, path, o);
      return path;
    default:
      MakeMedia(kind, path, o);
      return path;
  }
}

int ReadFrameNumber(const uint8_t* row0, std::ptrdiff_t stride, int width, int height) {
  // Needs at least one pixel per block and enough rows for a band; otherwise -1.
  if (!row0 || width < kBlocks || height < 6) return -1;
  const int band = BandHeight(height);
  const int y = band / 2;
  int number = 0;
  for (int block = 0; block < kBlocks; ++block) {
    // Samples the centre of each block on the band's middle row: at width 160, x = 8, 24, ... 152.
    const int x = (2 * block + 1) * width / (2 * kBlocks);
    const uint8_t* px = row0 + y * stride + x * 3;
    const int brightness = (px[0] + px[1] + px[2]) / 3;
    const bool white = brightness >= 128;
    // A brightness of 81 to 175 is neither black nor white, so the band is missing or blurred;
    // above 80 and at least 128 counts as white.
    if (brightness > 80 && brightness < 176) return -1;  // neither black nor white
    // The start must be white and the end black, so a frame without the code, or a mirrored one,
    // is rejected.
    if (block == 0 && !white) return -1;
    if (block == kBlocks - 1 && white) return -1;
    // Blocks 1 and 3 white give 5.
    if (block > 0 && block < kBlocks - 1 && white) number |= 1 << (block - 1);
  }
  return number;
}

namespace {

// Decodes the file's first stream of the type with the FFmpeg libraries and hands each frame
// (in presentation order) to `take`.
void ForEachDecodedFrame(const std::string& path, AVMediaType type, const std::function<void(AVFrame*)>& take) {
  AVFormatContext* ic = nullptr;
  CheckAv(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), "open " + path);
  Ptr<AVFormatContext> in(ic);
  CheckAv(avformat_find_stream_info(ic, nullptr), "stream info");
  const AVCodec* codec = nullptr;
  // Also picks the decoder; a negative index (no such stream) makes CheckAv throw.
  const int index = av_find_best_stream(ic, type, -1, -1, &codec, 0);
  CheckAv(index, type == AVMEDIA_TYPE_VIDEO ? "video stream" : "sound stream");
  Ptr<AVCodecContext> dec(avcodec_alloc_context3(codec));
  CheckAv(avcodec_parameters_to_context(dec.get(), ic->streams[index]->codecpar), "decoder parameters");
  CheckAv(avcodec_open2(dec.get(), codec, nullptr), "open decoder");
  Ptr<AVPacket> pkt(av_packet_alloc());
  Ptr<AVFrame> frame(av_frame_alloc());
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      take(frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(ic, pkt.get()) >= 0) {
    // Packets the decoder rejects are skipped, not thrown, so damaged data yields fewer frames.
    if (pkt->stream_index == index && avcodec_send_packet(dec.get(), pkt.get()) >= 0) drain();
    av_packet_unref(pkt.get());
  }
  // A null packet drains the frames the decoder still holds, such as those held back for B-frame
  // reordering.
  avcodec_send_packet(dec.get(), nullptr);
  drain();
}

}  // namespace

std::vector<int> DecodedFrameNumbers(const std::string& path) {
  Ptr<SwsContext> sws;
  std::vector<uint8_t> rgb;
  std::vector<int> numbers;
  // The numbers follow decoder output order; a frame whose code cannot be read gives -1.
  ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, [&](AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    // The cached context is kept while size and format stay the same. release hands the old one
    // over, and sws_getCachedContext frees it if it makes a new one.
    sws.reset(sws_getCachedContext(sws.release(), w, h, static_cast<AVPixelFormat>(frame->format),
                                   w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) Fail("colour conversion");
    rgb.resize(static_cast<size_t>(w) * h * 3);
    uint8_t* dst[1] = {rgb.data()};
    const int dstStride[1] = {w * 3};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
    numbers.push_back(ReadFrameNumber(rgb.data(), w * 3, w, h));
  });
  return numbers;
}

// Each sample is written to every channel, as 16-bit PCM.
void WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  const auto ch = static_cast<uint32_t>(channels), r = static_cast<uint32_t>(rate);
  // Data bytes are samples × channels × 2: 44100 stereo samples give 176400.
  const auto data = static_cast<uint32_t>(samples.size() * ch * 2);
  // The RIFF size counts everything after its own 8-byte header: 36 bytes of header fields plus
  // the data.
  tag("RIFF"), put(36 + data, 4), tag("WAVE");
  // PCM format 1, byte rate r × ch × 2, block alignment ch × 2, and 16 bits per sample.
  tag("fmt "), put(16, 4), put(1, 2), put(ch, 2), put(r, 4), put(r * ch * 2, 4), put(ch * 2, 2), put(16, 2);
  tag("data"), put(data, 4);
  for (int16_t s : samples)
    for (uint32_t c = 0; c < ch; ++c) put(static_cast<uint16_t>(s), 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("write " + path);
}

DecodedSound DecodeSound(const std::string& path) {
  DecodedSound sound;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_AUDIO, [&](AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    // Channel count and rate come from the first frame; a later change of channels throws.
    if (sound.channels == 0) {
      sound.channels = channels;
      sound.rate = frame->sample_rate;
    }
    if (channels != sound.channels) Fail("the channels change within " + path);
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int i = 0; i < frame->nb_samples; ++i)
      for (int c = 0; c < channels; ++c) {
        const uint8_t* plane = frame->extended_data[planar ? c : 0];
        const size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * channels + c;
        float v = 0;
        // The packed form of the format lets planar and packed share each case; values are scaled
        // to about -1 to 1.
        switch (av_get_packed_sample_fmt(format)) {
          case AV_SAMPLE_FMT_U8: v = (plane[at] - 128) / 128.0f; break;
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(plane)[at] / 32768.0f; break;
          case AV_SAMPLE_FMT_S32: v = static_cast<float>(reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0); break;
          case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(plane)[at]; break;
          case AV_SAMPLE_FMT_DBL: v = static_cast<float>(reinterpret_cast<const double*>(plane)[at]); break;
          default: Fail("sample format of " + path);
        }
        sound.samples.push_back(v);
      }
  });
  // Throws when no sound frame was decoded.
  if (sound.channels == 0) Fail("no sound decoded from " + path);
  return sound;
}

double DecodedSound::Level(int channel, double from, double to) const {
  // Frames of the sound; the range in seconds is clamped to them.
  const size_t n = channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  const size_t a = std::min(n, static_cast<size_t>(std::lround(from * rate)));
  const size_t b = std::min(n, static_cast<size_t>(std::lround(to * rate)));
  // An empty range, a channel out of range, or pure silence gives -1000.
  if (b <= a || channel < 0 || channel >= channels) return -1000;
  double sum = 0;
  for (size_t i = a; i < b; ++i) {
    const double v = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    sum += v * v;
  }
  // Mean power in dB relative to full scale: the 0.3 sine of FillTone gives 10 log10(0.045) ≈
  // -13.5.
  return sum > 0 ? 10 * std::log10(sum / static_cast<double>(b - a)) : -1000;
}

const ProbedStream* Probe::First(const std::string& codecType) const {
  // The first stream of that ffprobe codec_type, such as "video" or "audio".
  for (const auto& s : streams)
    if (s.codecType == codecType) return &s;
  return nullptr;
}

namespace {

double ParseRate(const std::string& v) {
  const auto slash = v.find('/');
  // "30000/1001" gives 29.97; a zero denominator, as in "0/0", gives 0.
  if (slash == std::string::npos) return std::atof(v.c_str());
  const double den = std::atof(v.c_str() + slash + 1);
  return den ? std::atof(v.substr(0, slash).c_str()) / den : 0;
}

double ParseNumber(const std::string& v, double fallback) {
  if (v.empty() || v == "N/A") return fallback;
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  // The whole string must parse; "N/A", an empty string or trailing text gives the fallback.
  return end && *end == 0 ? d : fallback;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string& output) {
  int fds[2];
  // Returns -1 when the pipe or fork fails, when the program dies by a signal, or when it never
  // exited.
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    // Standard output and standard error share one pipe, so output holds both in the order
    // written.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH; if it fails, the child exits with 127.
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent closes its write end, or read would never see end of file.
  close(fds[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) output.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child, retrying when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Probe RunFfprobe(const std::string& path) {
  Probe probe;
  std::string out;
  // The flat output gives lines such as streams.stream.0.codec_type="video". -count_frames decodes
  // every frame to fill nb_read_frames.
  const int status = RunProgram(
      {"ffprobe", "-v", "error", "-count_frames", "-show_entries",
       "stream=index,codec_type,codec_name,codec_tag_string,pix_fmt,width,height,nb_read_frames,"
       "duration,avg_frame_rate,sample_rate,channels:format=format_name,duration",
       "-of", "flat", path},
      out);
  if (status != 0) {
    // 127 means the program could not be started (or exited with 127); any other failure keeps
    // ffprobe's own text.
    probe.error = status == 127 ? "ffprobe could not be started" : out;
    return probe;
  }
  probe.ok = true;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (key == "format.format_name") { probe.formatName = value; continue; }
    if (key == "format.duration") { probe.duration = ParseNumber(value, -1); continue; }
    const std::string prefix = "streams.stream.";
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    const auto dot = key.find('.', prefix.size());
    if (dot == std::string::npos) continue;
    // The stream number between the prefix and the next dot places the values, and streams grows
    // to fit it, so keys in any order land in their stream.
    const size_t index = static_cast<size_t>(std::atoi(key.substr(prefix.size(), dot - prefix.size()).c_str()));
    if (probe.streams.size() <= index) probe.streams.resize(index + 1);
    ProbedStream& s = probe.streams[index];
    const std::string field = key.substr(dot + 1);
    if (field == "index") s.index = std::atoi(value.c_str());
    else if (field == "codec_type") s.codecType = value;
    else if (field == "codec_name") s.codecName = value;
    else if (field == "codec_tag_string") s.codecTag = value;
    else if (field == "pix_fmt") s.pixFmt = value;
    else if (field == "width") s.width = std::atoi(value.c_str());
    else if (field == "height") s.height = std::atoi(value.c_str());
    else if (field == "nb_read_frames") s.frames = static_cast<long long>(ParseNumber(value, -1));
    else if (field == "duration") s.duration = ParseNumber(value, -1);
    else if (field == "avg_frame_rate") s.frameRate = ParseRate(value);
    else if (field == "sample_rate") s.sampleRate = std::atoi(value.c_str());
    else if (field == "channels") s.channels = std::atoi(value.c_str());
  }
  return probe;
}

std::vector<std::string> FrameHashes(const std::string& path) {
  std::string out;
  // An empty list when ffmpeg fails.
  if (RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"}, out) != 0) return {};
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // framemd5 header lines begin with '#'; the hash is the text after a data line's last comma.
    if (line.empty() || line[0] == '#') continue;
    const auto comma = line.find_last_of(',');
    if (comma == std::string::npos) continue;
    const auto first = line.find_first_not_of(' ', comma + 1);
    if (first != std::string::npos) hashes.push_back(line.substr(first));
  }
  return hashes;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector, the same as an empty file.
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

namespace {

// The scratch folder of a test program run by hand (CTest gives each test program one of its own
// in the build folder): suite-test-<pid> in the temp folder, made afresh by the first call and
// removed when the program exits. A run that was killed leaves its folder behind; the next run
// removes every such folder whose process no longer runs.
fs::path OwnScratchFolder() {
  // Runs once per process; every later call returns the same path.
  static const fs::path folder = [] {
    const fs::path temp = fs::temp_directory_path();
    const std::string prefix = "suite-test-";
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(temp, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      // Only "suite-test-" plus 1 to 9 digits is considered, so stol cannot overflow.
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const pid_t pid = static_cast<pid_t>(std::stol(digits));
      std::error_code ignored;
      // kill with signal 0 sends nothing. Only ESRCH, meaning no such process, removes a folder; a
      // live process of another user (EPERM) keeps its folder.
      if (pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH) fs::remove_all(e.path(), ignored);
    }
    const fs::path own = temp / (prefix + std::to_string(::getpid()));
    fs::remove_all(own, ec);  // an ended run's, under a process id used again
    fs::create_directory(own);
    // Kept in plain storage: the handler runs after the static strings have gone.
    static char path[4096];
    static pid_t owner;
    // A path that does not fit gets no exit handler, and its folder stays until a later run clears
    // it.
    if (own.native().size() < sizeof path) {
      std::memcpy(path, own.c_str(), own.native().size() + 1);
      owner = ::getpid();
      // atexit runs only on a normal exit; a killed run is cleared by the sweep above in the next
      // run.
      std::atexit([] {
        if (::getpid() != owner) return;  // a forked child that exits leaves its parent's folder
        std::error_code ignored;
        fs::remove_all(fs::path(path), ignored);
      });
    }
    return own;
  }();
  return folder;
}

}  // namespace

std::string ScratchFolder(const std::string& sub) {
  const char* env = std::getenv("SUITE_TEST_SCRATCH");
  // A set, non-empty SUITE_TEST_SCRATCH wins; the subfolder is appended and made.
  fs::path base = env && *env ? fs::path(env) : OwnScratchFolder();
  if (!sub.empty()) base /= sub;
  fs::create_directories(base);
  return base.string();
}

std::string MakeUndecodableAvi(const std::string& folder) {
  Options o;
  o.audio = false;
  // An RGB AVI without sound; the file Make wrote also stays in the folder.
  std::vector<uint8_t> b = ReadFile(Make(Kind::AviRgb, folder, o));
  for (size_t i = 0; i + 28 < b.size(); ++i) {
    // Replaces the video stream's handler code. The loop stops at the first strf chunk after
    // writing its compression code.
    if (std::memcmp(&b[i], "strh", 4) == 0 && std::memcmp(&b[i + 8], "vids", 4) == 0) std::memcpy(&b[i + 12], "QZQZ", 4);
    if (std::memcmp(&b[i], "strf", 4) == 0) {
      std::memcpy(&b[i + 8 + 16], "QZQZ", 4);  // the BITMAPINFOHEADER's compression
      break;
    }
  }
  std::string path = folder + "/undecodable.avi";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

bool SetImmutable(const std::string& path, bool on) {
  // O_NONBLOCK keeps the open from waiting on a FIFO or device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  // False when the file cannot be opened or either flag call fails, such as on a file system
  // without the flag or without the privilege to set it.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  struct rlimit limit {};
  // Only the soft limit changes; the hard limit and the other fields are kept.
  getrlimit(RLIMIT_FSIZE, &limit);
  oldSoft_ = limit.rlim_cur;
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the process.
  // The limit holds for the whole process and for children started meanwhile.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  // Restores the soft limit and handler saved at construction.
  limit.rlim_cur = oldSoft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler_);
}

std::vector<std::string> MoviesUnderTerminalNames(const std::string& folder) {
  fs::create_directories(folder);
  // One movie with the default options is made and then copied under each awkward name.
  const std::string made = Make(Kind::AviMjpegPcm, ScratchFolder("terminal names made"), {});
  std::vector<std::string> movies;
  for (const char* name : {"one space.avi", "two  blanks.avi", "a \"quoted\" name.avi",
                           "F\xc3\xbcnf K\xc3\xa4" "fer \xe6\x98\xa0\xe7\x94\xbb.avi"}) {
    movies.push_back(folder + "/" + name);
    // Overwriting lets repeated calls reuse the folder.
    fs::copy_file(made, movies.back(), fs::copy_options::overwrite_existing);
  }
  return movies;
}

// Returns the child's id, or -1 when fork fails; the caller must reap it. A failed exec exits with
// 127.
int StartWithArguments(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into all, which lives until the function returns and is duplicated into the
  // child by fork.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Ended with the test program, should a hang guard end that first.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::unsetenv("SUITE_COMMAND_TAIL");
    ::unsetenv("SUITE_COMMAND_PID");
    // Set after the two removals, so the caller can still give those names values of their own.
    for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Each fault becomes one line of the returned text; an empty string means none.
std::string SaveModeFaults(const SaveRoad& road, const std::string& folder) {
  std::ostringstream faults;
  // A file's permission bits as "0644", "(no file)" when there is none.
  const auto modeOf = [](const std::string& path) -> std::string {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "(no file)";
    std::ostringstream octal;
    octal << '0' << std::oct << (st.st_mode & 07777);
    return octal.str();
  };
  const auto saveUnder = [&](mode_t mask, const std::string& target) {
    // The umask is restored even when save throws, because both handlers catch the exception
    // inside the lambda.
    const mode_t old = ::umask(mask);
    try {
      road.save(target);
    } catch (const std::exception& e) {
      faults << road.name << ": the save to " << target << " threw " << e.what() << "\n";
    } catch (...) {
      faults << road.name << ": the save to " << target << " threw\n";
    }
    ::umask(old);
  };
  std::filesystem::create_directories(folder);
  if (road.makesNew) {
    for (const auto& [mask, wanted] : {std::pair<mode_t, const char*>{022, "0644"}, {027, "0640"}}) {
      const std::string target = folder + "/new" + std::to_string(mask) + " " + road.fileName;
      std::filesystem::remove(target);
      saveUnder(mask, target);
      // A new file must come out as 0644 under 022 and 0640 under 027.
      if (modeOf(target) != wanted) {
        faults << road.name << ": a new file under the umask " << (mask == 022 ? "022" : "027") << " got the mode "
               << modeOf(target) << ", not " << wanted << "\n";
      }
    }
  }
  const std::string kept = folder + "/kept " + road.fileName;
  std::filesystem::remove(kept);
  if (road.makeOld) {
    road.makeOld(kept);
  } else {
    // The default old content when the road has no maker of its own.
    std::ofstream(kept) << "an older file";
  }
  ::chmod(kept.c_str(), 0604);
  const std::vector<uint8_t> before = ReadFile(kept);
  saveUnder(027, kept);
  // Replacing a file must keep its 0604 mode even under the 027 mask.
  if (modeOf(kept) != "0604") {
    faults << road.name << ": a replaced file of the mode 0604 got the mode " << modeOf(kept) << "\n";
  }
  // Unchanged content means the save did not replace the file.
  if (ReadFile(kept) == before) faults << road.name << ": the older file was not replaced\n";
  return faults.str();
}

TempNamesTaken::TempNamesTaken(bool noFolder) {
  base_ = ScratchFolder("temp-names-taken");
  // Leftovers of an earlier run are removed first; create_symlink fails on a name that exists.
  std::filesystem::remove_all(base_);
  tmpdir_ = base_ + "/tmpdir";
  const std::string shared = base_ + "/shared";
  if (!noFolder) {
    const std::string name = "reelwright-" + std::to_string(::getuid());
    for (const std::string& folder : {tmpdir_, shared}) {
      std::filesystem::create_directories(folder);
      ::chmod(folder.c_str(), 01777);
      // Takes the plain name and the names "-1" to "-99".
      for (int n = 0; n < 100; ++n) {
        const std::string at = folder + "/" + name + (n == 0 ? "" : "-" + std::to_string(n));
        // As root, each name becomes a directory handed to uid 65534; otherwise it becomes a
        // dangling symbolic link.
        if (::geteuid() == 0) {
          ::mkdir(at.c_str(), 0700);
          if (::lchown(at.c_str(), 65534, 65534) != 0) throw std::runtime_error("cannot give away " + at);
        } else {
          std::filesystem::create_symlink("/nowhere", at);
        }
      }
    }
  }
  // With noFolder, the folders are never made, but the variables still point at them.
  const std::pair<const char*, const char*> values[] = {
      {"TMPDIR", tmpdir_.c_str()}, {"SUITE_SHARED_TEMP", shared.c_str()}, {"XDG_RUNTIME_DIR", nullptr}};
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name);
    // An unset variable is saved as nullopt, so the destructor unsets it again instead of setting
    // it to "".
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
}

TempNamesTaken::~TempNamesTaken() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(base_, ec);
}

int EndedProcessId() {
  const pid_t child = ::fork();
  // The child exits at once and is reaped, so the returned id names no running process unless it
  // is reused.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::string MakeBandMovie(const std::string& path, const std::vector<int>& levels, const std::string& pixelFormat,
                          const std::vector<std::string>& codecArgs) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av_get_pix_fmt(pixelFormat.c_str()));
  // Returns the reason on failure and "" on success.
  if (!d || levels.empty()) return "no such pixel format: " + pixelFormat;
  const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // YUV levels are given on an 8-bit scale and scaled to the luma depth: 10 bits multiplies by 4,
  // so 235 becomes 940.
  const int scale = rgb ? 1 : 1 << (d->comp[0].depth - 8);
  // The level of the band under X, as nested choices.
  std::string level = std::to_string(levels.back() * scale);
  // Built from the last band backwards: levels {16, 128, 235} with band width W give
  // if(lt(X,W),16,if(lt(X,2W),128,235)).
  for (size_t i = levels.size() - 1; i-- > 0;)
    level = "if(lt(X," + std::to_string((i + 1) * kBandWidth) + ")," + std::to_string(levels[i] * scale) + "," +
            level + ")";
  // For YUV, chroma is fixed at the midpoint (128 × scale), so every band is grey.
  std::string geq = rgb ? "geq=r='" + level + "':g='" + level + "':b='" + level + "'"
                        : "geq=lum='" + level + "':cb=" + std::to_string(128 * scale) +
                              ":cr=" + std::to_string(128 * scale);
  // A full-range format (yuvj*) is drawn in the plain one, which ffmpeg's own conversion would
  // otherwise take as limited range: its levels are kept as they are.
  std::string drawn = pixelFormat;
  if (pixelFormat.rfind("yuvj", 0) == 0) {
    drawn = "yuv" + pixelFormat.substr(4);
    // Draws in the plain format, then converts full range to full range into the yuvj format.
    geq += ",scale=in_range=full:out_range=full,format=" + pixelFormat;
  }
  // nullsrc for 0.5 s at 10 frames per second gives 5 frames, one band width per level across and
  // kBandHeight high.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "nullsrc=s=" + std::to_string(kBandWidth * static_cast<int>(levels.size())) + "x" +
                                       std::to_string(kBandHeight) + ":r=10:d=0.5,format=" + drawn + "," + geq};
  argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
  argv.push_back(path);
  std::string output;
  // ffmpeg's output becomes the reason, or a fixed text when it printed nothing.
  if (RunProgram(argv, output) != 0) return output.empty() ? "ffmpeg failed" : output;
  return "";
}

const std::vector<BandSource>& RangeBandSources() {
  static const std::vector<BandSource> sources = {
      {"Motion JPEG (yuvj420p)", "bands-mjpeg.avi", "yuvj420p", {"-c:v", "mjpeg", "-q:v", "2"}},
      {"VP9 yuv420p full range", "bands-vp9-full.webm", "yuv420p",
       {"-c:v", "libvpx-vp9", "-lossless", "1", "-color_range", "pc"}},
      {"VP9 yuv420p limited range", "bands-vp9-limited.webm", "yuv420p",
       {"-c:v", "libvpx-vp9", "-lossless", "1", "-color_range", "tv"}},
      {"VP9 10-bit full range", "bands-vp9-10bit-full.webm", "yuv420p10le",
       {"-c:v", "libvpx-vp9", "-lossless", "1", "-color_range", "pc"}},
  };
  return sources;
}

std::string RangeBandMovie(const BandSource& source, std::string* why) {
  static std::mutex lock;
  static std::map<std::string, std::string> made;  // path: ffmpeg's reason, "" when made
  // Each path is made once per process under the lock. A failure is remembered, and later calls
  // return the same reason without trying again.
  std::lock_guard hold(lock);
  const std::string path = ScratchFolder("range-bands") + "/" + source.file;
  if (!made.count(path)) made[path] = MakeBandMovie(path, kRangeBandLevels, source.pixelFormat, source.codecArgs);
  *why = made[path];
  // why must not be null; the path is returned only when the movie was made, "" otherwise.
  return why->empty() ? path : "";
}

std::vector<int> BandLevels(const uint8_t* rgb, int width, int height, int bytes, int bands) {
  std::vector<int> levels;
  const uint8_t* row = rgb + static_cast<size_t>(height / 2) * width * bytes;
  const int bandWidth = bands > 0 ? width / bands : 0;
  // No bands, or a width smaller than the band count, gives an empty list.
  for (int band = 0; band < bands && bandWidth > 0; ++band) {
    const uint8_t* p = row + static_cast<size_t>(band * bandWidth + bandWidth / 2) * bytes;
    // The middle row, at the centre of each band; the first three bytes of a pixel are averaged,
    // rounding to nearest. bytes is the count per pixel.
    levels.push_back((p[0] + p[1] + p[2] + 1) / 3);
  }
  return levels;
}

std::vector<int> FfmpegBandLevels(const std::string& movie, int bands) {
  const std::string raw = ScratchFolder("band-levels") + "/" + fs::path(movie).filename().string() + ".rgb";
  std::string output;
  // Only the first frame is decoded, to raw RGB24 in the scratch folder.
  if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie, "-frames:v", "1", "-f", "rawvideo",
                  "-pix_fmt", "rgb24", raw},
                 output) != 0)
    return {};
  const Probe probe = RunFfprobe(movie);
  const ProbedStream* video = probe.First("video");
  const std::vector<uint8_t> rgb = ReadFile(raw);
  // The raw size must match the probed width × height × 3; any failure gives an empty list.
  if (!video || rgb.size() != static_cast<size_t>(video->width) * video->height * 3) return {};
  return BandLevels(rgb.data(), video->width, video->height, 3, bands);
}

}  // namespace fixtures
