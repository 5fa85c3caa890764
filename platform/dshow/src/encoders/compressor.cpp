// Compressors on the encoders of libavcodec: uncompressed video (RGB or YUV frames) or PCM sound
// in, the coded stream out with the FOURCC or wave format tag an AVI file carries. Input frames
// are converted with swscale / swresample into what each encoder takes. An encoder that cannot
// take the connected frame size refuses every sample it is given; the source then stops the
// graph with an error event.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <QDialog>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "com/com.h"
#include "encoders/encoders_internal.h"
#include "internal.h"

namespace dshow {

namespace {

// One row of the compressor table. The video flag picks VideoCompressor or AudioCompressor in
// CreateCompressor and the compressor category in InfoOf. options is a set of kOption bits: zero
// means no configuration dialog and no property pages. intraOnly marks every delivered sample as a
// sync point and, for video, clears bTemporalCompression. The audio rows carry AV_PIX_FMT_NONE.
struct Kind {
  const char16_t* name;
  CLSID clsid;
  bool video;
  const char* encoder;      // libavcodec encoder name
  uint32_t tag;             // FOURCC (video) or wave format tag (audio)
  AVPixelFormat pixFormat;  // video: the picture format fed to the encoder
  uint32_t options;
  bool intraOnly;           // every frame a key frame
  const char16_t* streamName = nullptr;  // the AVI stream name; null: none
  const char16_t* note = nullptr;        // a further paragraph of the About box
};

// The full option set of the MPEG-style video rows. The Motion JPEG row takes quality only, and
// rows with 0 offer no settings at all.
constexpr uint32_t kVideoOptions = kOptionQuality | kOptionKeyFrames | kOptionDataRate;

// AvailableKinds filters these rows by whether libavcodec has the named encoder and keeps their
// order, so this order is the order of Compressors().
const Kind kKinds[] = {
    {u"Motion JPEG Compressor", MakeGuid("{2C2548C0-0747-49B3-9E8E-72565C50A6C8}"), true, "mjpeg",
     MakeFourCC('M', 'J', 'P', 'G'), AV_PIX_FMT_YUVJ420P, kOptionQuality, true},
    {u"MPEG-4 Video Compressor", MakeGuid("{4654811D-2014-460F-9E78-1BAB502F9BF5}"), true, "mpeg4",
     MakeFourCC('F', 'M', 'P', '4'), AV_PIX_FMT_YUV420P, kVideoOptions, false},
    {u"Microsoft MPEG-4 Video Codec V2", MakeGuid("{C32051E4-93F5-4EA0-AEEE-0DC4FCCF576E}"), true,
     "msmpeg4v2", MakeFourCC('M', 'P', '4', '2'), AV_PIX_FMT_YUV420P, kVideoOptions, false},
    {u"Microsoft MPEG-4 Video Codec V3", MakeGuid("{7F59BC50-9442-4EBB-8E99-3AF5C1943D49}"), true,
     "msmpeg4", MakeFourCC('M', 'P', '4', '3'), AV_PIX_FMT_YUV420P, kVideoOptions, false},
    {u"Windows Media Video 7", MakeGuid("{58E56338-6975-4732-BD1F-09059B627AC4}"), true, "wmv1",
     MakeFourCC('W', 'M', 'V', '1'), AV_PIX_FMT_YUV420P, kVideoOptions, false},
    {u"Windows Media Video 8", MakeGuid("{56D2D543-6BBA-4719-A0A5-EBB755723E8F}"), true, "wmv2",
     MakeFourCC('W', 'M', 'V', '2'), AV_PIX_FMT_YUV420P, kVideoOptions, false},
    {u"CVID Compressor", MakeGuid("{E153CF00-19D8-45A5-B406-87352D572EB9}"), true, "cinepak",
     MakeFourCC('c', 'v', 'i', 'd'), AV_PIX_FMT_RGB24, 0, false},
    {u"MSVC Compressor", MakeGuid("{A0160076-1FDA-46C4-884B-68CE4CB0DFC7}"), true, "msvideo1",
     MakeFourCC('M', 'S', 'V', 'C'), AV_PIX_FMT_RGB555LE, 0, false},
    {u"HFYU Lossless Compressor", MakeGuid("{2F9F25D4-7F99-4C06-80F7-E139535E4EC1}"), true,
     "huffyuv", MakeFourCC('H', 'F', 'Y', 'U'), AV_PIX_FMT_YUV422P, 0, true},
    {u"FFV1 Lossless Compressor", MakeGuid("{CF92C40C-F365-47DC-9C27-5AF4CEFC5DD9}"), true, "ffv1",
     MakeFourCC('F', 'F', 'V', '1'), AV_PIX_FMT_YUV420P, 0, false},
    {u"PCM", MakeGuid("{705963D7-9F6E-4593-889B-FD102963D712}"), false, "pcm_s16le", 0x0001,
     AV_PIX_FMT_NONE, 0, true},
    {u"Microsoft ADPCM", MakeGuid("{C32B9722-C1E4-4F21-9AF2-AFF69524B96E}"), false, "adpcm_ms",
     0x0002, AV_PIX_FMT_NONE, 0, true},
    {u"IMA ADPCM", MakeGuid("{B377F30A-2BAD-4AF5-A142-9916A119C609}"), false, "adpcm_ima_wav",
     0x0011, AV_PIX_FMT_NONE, 0, true},
    {u"MPEG Layer-3", MakeGuid("{3630A191-68A2-456F-8BCB-8B205DA1D271}"), false, "libmp3lame",
     0x0055, AV_PIX_FMT_NONE, kOptionDataRate, true},
    {u"MPEG Layer-2", MakeGuid("{FFC01438-6610-47BD-958B-83F216322382}"), false, "mp2", 0x0050,
     AV_PIX_FMT_NONE, kOptionDataRate, true},
    {u"Windows Media Audio V2", MakeGuid("{12464E86-1D48-4C78-9FDD-F6B1659A54D2}"), false, "wmav2",
     0x0161, AV_PIX_FMT_NONE, kOptionDataRate, true},
};

// Guards SettingsTable. The table is a function-local static, built on first use, keyed by CLSID.
// It holds the settings last taken for each class, and new instances of that class start from them
// through DefaultCompressorSettings.
std::mutex gSettingsLock;
std::map<GUID, CompressorSettings>& SettingsTable() {
  static std::map<GUID, CompressorSettings> table;
  return table;
}

// A null note becomes an empty string, so callers of Info never see a null note.
CompressorInfo InfoOf(const Kind& k) {
  return CompressorInfo{k.name, k.clsid,
                        k.video ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory,
                        k.tag, k.options, k.note ? k.note : u""};
}

// Quality 1..100 as the quantiser scale of the MPEG-style encoders (31 coarsest, 1 finest).
int QScaleOf(int quality) {
  // Out-of-range qualities are clamped first, so 0 acts as 1 and 150 acts as 100.
  quality = std::clamp(quality, 1, 100);
  // Integer arithmetic, traced: quality 100 gives 1 + 0 = 1; quality 1 gives 1 + 99*30/99 = 31;
  // quality 50 gives 1 + 1500/99 = 1 + 15 = 16.
  return 1 + (100 - quality) * 30 / 99;
}

// The first two words of the state blob. SetState refuses a blob whose magic or version differ.
constexpr uint32_t kStateMagic = MakeFourCC('C', 'M', 'P', 'S');
constexpr uint32_t kStateVersion = 1;

// The refusal of a frame the encoder cannot take (its size, typically).
constexpr HRESULT kRefused = VFW_E_UNSUPPORTED_VIDEO;

// --- The common part: pins, settings and dialogs ------------------------------------------

class Compressor : public TransformFilter,
                   public IAMVfwCompressDialogs,
                   public ISpecifyPropertyPages,
                   public ICompressorControl {
 public:
  // settings_ starts from the process-wide default for this CLSID, so a new instance picks up what
  // a dialog or TakeSettings last chose for the class.
  explicit Compressor(const Kind& kind)
      : TransformFilter(kind.name, kind.clsid),
        kind_(kind),
        settings_(DefaultCompressorSettings(kind.clsid)) {}

  DSHOW_FORWARD_IUNKNOWN(TransformFilter)

  // IAMVfwCompressDialogs
  HRESULT ShowDialog(int32_t dialog, OAHWND parent) override {
    // The two Query cases only report whether a dialog exists and show nothing. A row with no
    // options has no configuration dialog: S_FALSE to the query, E_NOTIMPL to the request.
    switch (dialog) {
      case VfwCompressDialog_QueryConfig:
        return kind_.options ? S_OK : S_FALSE;
      case VfwCompressDialog_QueryAbout:
        return S_OK;
      case VfwCompressDialog_Config: {
        if (!kind_.options) return E_NOTIMPL;
        if (!CanShowDialogs()) return E_UNEXPECTED;
        // The dialog works on a snapshot taken under the lock. A dismissed dialog leaves the
        // settings untouched and yields S_FALSE. Accepted settings go through TakeSettings, which
        // also makes them the class default.
        CompressorSettings current = Settings();
        std::unique_ptr<QDialog> box = MakeOptionsDialog(InfoOf(kind_), current);
        if (!PresentCompressorDialog(*box, parent)) return S_FALSE;
        TakeSettings(ReadOptions(*box, current));
        return S_OK;
      }
      case VfwCompressDialog_About: {
        if (!CanShowDialogs()) return E_UNEXPECTED;
        std::unique_ptr<QDialog> box = MakeAboutDialog(InfoOf(kind_), kind_.encoder);
        // The About box has nothing to apply, so the result of presenting it is ignored and S_OK
        // is returned.
        PresentCompressorDialog(*box, parent);
        return S_OK;
      }
      default:
        return E_INVALIDARG;
    }
  }

  // Two-call protocol: a null state only reports the size needed. Otherwise the buffer must be at
  // least kCompressorStateSize, and five 32-bit words are written: magic, version, quality,
  // key-frame interval and data rate.
  HRESULT GetState(void* state, int32_t* size) override {
    if (!size) return E_POINTER;
    if (!state) {
      *size = kCompressorStateSize;
      return S_OK;
    }
    if (*size < kCompressorStateSize) return E_INVALIDARG;
    CompressorSettings s = Settings();
    const uint32_t words[5] = {kStateMagic, kStateVersion, static_cast<uint32_t>(s.quality),
                               static_cast<uint32_t>(s.keyFrameInterval),
                               static_cast<uint32_t>(s.dataRate)};
    std::memcpy(state, words, sizeof words);
    *size = kCompressorStateSize;
    return S_OK;
  }

  // Unlike TakeSettings, this changes only this instance, not the class default. Settings are read
  // when an encoder is opened, so an encoder already open keeps the old ones until Close.
  HRESULT SetState(const void* state, int32_t size) override {
    if (!state) return E_POINTER;
    if (size != kCompressorStateSize) return E_INVALIDARG;
    uint32_t words[5];
    // Copied into an aligned local array, so the caller's buffer needs no particular alignment.
    std::memcpy(words, state, sizeof words);
    if (words[0] != kStateMagic || words[1] != kStateVersion) return E_INVALIDARG;
    CompressorSettings s;
    s.quality = static_cast<int32_t>(words[2]);
    s.keyFrameInterval = static_cast<int32_t>(words[3]);
    s.dataRate = static_cast<int32_t>(words[4]);
    // Range rules: quality 1..100, interval and data rate not negative. A blob breaking them
    // leaves settings_ unchanged.
    if (s.quality < 1 || s.quality > 100 || s.keyFrameInterval < 0 || s.dataRate < 0)
      return E_INVALIDARG;
    std::lock_guard lock(settingsLock_);
    settings_ = s;
    return S_OK;
  }

  // The compressors are not driver-based: there is no driver to send messages to.
  HRESULT SendDriverMessage(int32_t, intptr_t, intptr_t) override { return E_NOTIMPL; }

  // ISpecifyPropertyPages (compressors with options only)
  HRESULT GetPages(CAUUID* pages) override {
    // QueryOther exposes this interface only for rows with options. The array comes from
    // CoTaskMemAlloc, so by the COM rule the caller frees it with CoTaskMemFree.
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (!pages->pElems) {
      pages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_CompressorAboutPage;
    pages->pElems[1] = CLSID_CompressorSettingsPage;
    pages->cElems = 2;
    return S_OK;
  }

  // ICompressorControl
  CompressorInfo Info() override { return InfoOf(kind_); }
  // The libavcodec encoder name from the table row.
  std::string EncoderName() override { return kind_.encoder; }
  CompressorSettings CurrentSettings() override { return Settings(); }
  // The instance lock is released before SetDefaultCompressorSettings takes gSettingsLock, so the
  // two locks are never held together.
  void TakeSettings(const CompressorSettings& settings) override {
    {
      std::lock_guard lock(settingsLock_);
      settings_ = settings;
    }
    SetDefaultCompressorSettings(kind_.clsid, settings);
  }

  // Returns a copy made under the lock, so callers on other threads never see a half-written
  // struct.
  CompressorSettings Settings() {
    std::lock_guard lock(settingsLock_);
    return settings_;
  }

 protected:
  // Every recognised IID AddRefs before S_OK. Anything else falls through to TransformFilter.
  HRESULT QueryOther(REFIID riid, void** ppv) override {
    if (riid == IAMVfwCompressDialogs::iid) {
      *ppv = static_cast<IAMVfwCompressDialogs*>(this);
    } else if (riid == ISpecifyPropertyPages::iid && kind_.options) {
      *ppv = static_cast<ISpecifyPropertyPages*>(this);
    } else if (riid == ICompressorControl::iid) {
      *ppv = static_cast<ICompressorControl*>(this);
    } else {
      return TransformFilter::QueryOther(riid, ppv);
    }
    AddRef();
    return S_OK;
  }

  // Applies the settings that concern the encoder of this kind.
  void ApplySettings(AVCodecContext* ctx) {
    // A data rate takes precedence over quality: with kOptionDataRate and a positive rate,
    // quantiser-scale mode is never set. The data rate is in kilobits per second. For example, 800
    // gives bit_rate 800000 and, for video, rc_max_rate and rc_buffer_size 1600000.
    CompressorSettings s = Settings();
    if ((kind_.options & kOptionDataRate) && s.dataRate > 0) {
      ctx->bit_rate = static_cast<int64_t>(s.dataRate) * 1000;
      if (kind_.video) {
        ctx->rc_max_rate = ctx->bit_rate * 2;
        ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(ctx->bit_rate * 2, INT32_MAX));
      }
    } else if (kind_.options & kOptionQuality) {
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      // Fixed-quantiser mode. Quality 50 gives QScaleOf 16, so global_quality is 16 *
      // FF_QP2LAMBDA. VideoCompressor::Receive copies this into each frame.
      ctx->global_quality = FF_QP2LAMBDA * QScaleOf(s.quality);
    }
    // An interval of 0 leaves the encoder's own GOP size.
    if ((kind_.options & kOptionKeyFrames) && s.keyFrameInterval > 0)
      ctx->gop_size = s.keyFrameInterval;
  }

  // One output type: the coded stream of the connected input.
  HRESULT GetOutputType(int position, MediaType* mt) override {
    // Exactly one type, at position 0.
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return OutputTypeFor(input_->CurrentType(), mt);
  }
  // Builds the single output type from the connected input type.
  virtual HRESULT OutputTypeFor(const AM_MEDIA_TYPE& in, MediaType* mt) = 0;

  // Delivers the packets the encoder has ready, each with the times TimesOf gives it.
  HRESULT DeliverPackets() {
    while (true) {
      int err = avcodec_receive_packet(ctx_, pkt_);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
      if (err < 0) return HResultFromAv(err);
      REFERENCE_TIME start = 0, stop = 0;
      TimesOf(pkt_, &start, &stop);
      HRESULT hr = output_->IsConnected() ? DeliverPacket(pkt_, start, stop) : S_OK;
      av_packet_unref(pkt_);
      if (FAILED(hr)) return hr;
    }
  }

  // Called for each packet just before delivery, while the packet is still referenced.
  virtual void TimesOf(const AVPacket* pkt, REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;

  // Frees the encoder and what goes with it (at the end of the stream, a stop or a flush, a
  // disconnection); the next sample opens a new one.
  virtual void Close() {
    if (ctx_) avcodec_free_context(&ctx_);
    if (frame_) av_frame_free(&frame_);
    if (pkt_) av_packet_free(&pkt_);
  }
  // Takes codecLock_, the lock Receive and Drain hold, so the encoder is never freed in the middle
  // of a sample.
  void Reset() override {
    std::lock_guard lock(codecLock_);
    Close();
  }
  void PinDisconnected(Pin*) override {
    std::lock_guard lock(codecLock_);
    Close();
  }

  // Null means no encoder is open. ctx_, frame_ and pkt_ are created together by each subclass's
  // open path and freed together by Close.
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;

 private:
  // The buffer is requested at the packet's size, filled by copy, and released after Deliver. The
  // downstream pin keeps whatever reference it needs.
  HRESULT DeliverPacket(const AVPacket* pkt, REFERENCE_TIME start, REFERENCE_TIME stop) {
    IMediaSample* sample = nullptr;
    HRESULT hr = output_->GetDeliveryBuffer(pkt->size, &sample);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, pkt->data, static_cast<size_t>(pkt->size));
    sample->SetActualDataLength(pkt->size);
    sample->SetTime(&start, &stop);
    // Rows marked intraOnly (every audio row, Motion JPEG, HFYU) mark every sample as a sync
    // point. Other rows follow the encoder's key-frame flag.
    sample->SetSyncPoint(kind_.intraOnly || (pkt->flags & AV_PKT_FLAG_KEY) != 0);
    hr = output_->Deliver(sample);
    sample->Release();
    return hr;
  }

 protected:
  // A copy of the row. Its string pointers must outlive the filter: literals for table rows,
  // static deques for rows from RegisterVideoCompressor.
  Kind kind_;
  // Guards settings_ and, in VideoCompressor, tune_.
  std::mutex settingsLock_;
  CompressorSettings settings_;
  // Serialises Receive, Drain, Reset and PinDisconnected around ctx_, frame_, pkt_ and the
  // subclass codec state.
  std::mutex codecLock_;
};

// --- Video ------------------------------------------------------------------------------

class VideoCompressor : public Compressor, public IEncoderTuning, public IStreamName {
 public:
  explicit VideoCompressor(const Kind& kind) : Compressor(kind) {}
  // Frees any encoder still open. Inside this destructor, Close resolves to
  // VideoCompressor::Close.
  ~VideoCompressor() override { Close(); }
  DSHOW_FORWARD_IUNKNOWN(TransformFilter)

  // IEncoderTuning
  HRESULT SetTuning(std::function<void(AVCodecContext*)> tune) override {
    std::lock_guard lock(settingsLock_);
    tune_ = std::move(tune);
    return S_OK;
  }
  // IStreamName
  std::u16string StreamName() override { return kind_.streamName ? kind_.streamName : u""; }

 protected:
  HRESULT QueryOther(REFIID riid, void** ppv) override {
    if (riid == IEncoderTuning::iid) {
      *ppv = static_cast<IEncoderTuning*>(this);
    } else if (riid == IStreamName::iid && kind_.streamName) {
      *ppv = static_cast<IStreamName*>(this);
    } else {
      return Compressor::QueryOther(riid, ppv);
    }
    AddRef();
    return S_OK;
  }

 public:

  // Width must be positive and height non-zero; the sign of the height only gives the row order.
  // The bit count must agree with the subtype: RGB24 declared with 32 bits is refused.
  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
    if (!IsUncompressedVideo(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    const VIDEOINFOHEADER* vih = VideoInfo(mt);
    if (vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biHeight == 0 ||
        vih->bmiHeader.biBitCount != BitsOfSubtype(mt.subtype))
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  // A throwaway encoder is opened only to read its global header and coded bit depth, then freed.
  // When it cannot open, the type is still offered with 24 bits and no extra data, and Receive
  // refuses the samples later.
  HRESULT OutputTypeFor(const AM_MEDIA_TYPE& in, MediaType* mt) override {
    const VIDEOINFOHEADER* src = VideoInfo(in);
    if (!src) return VFW_S_NO_MORE_ITEMS;
    int width = src->bmiHeader.biWidth, height = std::abs(src->bmiHeader.biHeight);
    // The encoder's global header (the HFYU coder's tables, for one) belongs into the format
    // block; an encoder that refuses the size is connected all the same and refuses the samples.
    std::vector<uint8_t> extra;
    int bits = 24;
    if (AVCodecContext* ctx = OpenEncoder(width, height, src->AvgTimePerFrame)) {
      if (ctx->extradata_size > 0) extra.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
      if (ctx->bits_per_coded_sample > 0) bits = ctx->bits_per_coded_sample;
      avcodec_free_context(&ctx);
    }
    MediaType out;
    out.majortype = MEDIATYPE_Video;
    out.subtype = FourCCSubtype(kind_.tag);
    out.formattype = FORMAT_VideoInfo;
    out.bTemporalCompression = !kind_.intraOnly;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(
        SetFormatBuffer(out, static_cast<uint32_t>(sizeof(VIDEOINFOHEADER) + extra.size())));
    vih->AvgTimePerFrame = src->AvgTimePerFrame;
    vih->rcSource = RECT{0, 0, width, height};
    vih->rcTarget = vih->rcSource;
    CompressorSettings s = Settings();
    // Only when a data rate applies to this row; otherwise dwBitRate stays as SetFormatBuffer left
    // it.
    if ((kind_.options & kOptionDataRate) && s.dataRate > 0)
      vih->dwBitRate = static_cast<uint32_t>(s.dataRate) * 1000;
    vih->bmiHeader.biSize = static_cast<uint32_t>(sizeof(BITMAPINFOHEADER) + extra.size());
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = static_cast<uint16_t>(bits);
    vih->bmiHeader.biCompression = kind_.tag;
    // The same bound OutputBufferSize uses, so a coded frame fits a delivery buffer of the
    // negotiated size.
    vih->bmiHeader.biSizeImage = static_cast<uint32_t>(MaxFrameBytes(width, height));
    if (!extra.empty()) std::memcpy(out.pbFormat + sizeof(VIDEOINFOHEADER), extra.data(), extra.size());
    *mt = out;
    return S_OK;
  }

  // Heights are compared by magnitude: the input may be bottom-up (positive) or top-down
  // (negative), while the output height is always written positive.
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
    const VIDEOINFOHEADER* a = VideoInfo(in);
    const VIDEOINFOHEADER* b = VideoInfo(out);
    if (!a || !b || out.majortype != MEDIATYPE_Video || out.subtype != FourCCSubtype(kind_.tag) ||
        b->bmiHeader.biCompression != kind_.tag || b->bmiHeader.biWidth != a->bmiHeader.biWidth ||
        std::abs(b->bmiHeader.biHeight) != std::abs(a->bmiHeader.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  // 65536 when there is no video input format to size from.
  LONG OutputBufferSize() override {
    MediaType in = input_->CurrentType();
    const VIDEOINFOHEADER* v = VideoInfo(in);
    return v ? MaxFrameBytes(v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight)) : 65536;
  }

  // refusal_ is sticky. After one failed open, every sample gets kRefused without another attempt,
  // until Close resets it on a stop, flush, end of stream or disconnection.
  HRESULT Receive(Pin*, IMediaSample* sample) override {
    std::lock_guard lock(codecLock_);
    if (FAILED(refusal_)) return refusal_;
    MediaType in = input_->CurrentType();
    const VIDEOINFOHEADER* vih = VideoInfo(in);
    if (!vih) return VFW_E_NOT_CONNECTED;
    int width = vih->bmiHeader.biWidth, height = std::abs(vih->bmiHeader.biHeight);
    // The first sample after Close opens the encoder. frame_ gets the encoder's pixel format
    // (which for HFYU may be the fallback), and the pts counter and time queue start over.
    if (!ctx_) {
      ctx_ = OpenEncoder(width, height, vih->AvgTimePerFrame);
      if (!ctx_) {
        refusal_ = kRefused;
        return refusal_;
      }
      frame_ = av_frame_alloc();
      pkt_ = av_packet_alloc();
      if (!frame_ || !pkt_) return E_OUTOFMEMORY;
      frame_->format = ctx_->pix_fmt;
      frame_->width = width;
      frame_->height = height;
      if (av_frame_get_buffer(frame_, 0) < 0) return E_OUTOFMEMORY;
      nextPts_ = 0;
      times_.clear();
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    int bitCount = vih->bmiHeader.biBitCount;
    auto srcFormat = static_cast<AVPixelFormat>(PixelFormatOfSubtype(in.subtype, bitCount));
    // A sample shorter than one picture is refused.
    LONG needed = PictureBytes(srcFormat, width, height, bitCount);
    // The size is checked before the sample's memory is wrapped. For example, 320x240 IYUV needs
    // av_image_get_buffer_size = 320*240*3/2 = 115200 bytes, and a shorter sample is rejected.
    if (needed <= 0 || sample->GetActualDataLength() < needed) return VFW_E_SAMPLE_REJECTED;
    // The sample's picture as a frame that borrows the sample's buffer.
    AVFrame* picture = av_frame_alloc();
    if (!picture) return E_OUTOFMEMORY;
    picture->format = srcFormat;
    picture->width = width;
    picture->height = height;
    // The no-op free callback makes the frame borrow the sample's memory without owning it. The
    // wrapper is freed right after Convert, while the sample is still held.
    picture->buf[0] = av_buffer_create(data, static_cast<size_t>(needed), [](void*, uint8_t*) {}, nullptr,
                                       AV_BUFFER_FLAG_READONLY);
    if (srcFormat == AV_PIX_FMT_YUV420P || srcFormat == AV_PIX_FMT_YUYV422) {
      // Alignment 1, because the planes follow each other without padding. YV12 stores V before U,
      // so swapping planes 1 and 2 gives YUV420P's U-then-V order.
      av_image_fill_arrays(picture->data, picture->linesize, data, srcFormat, width, height, 1);
      if (in.subtype == MEDIASUBTYPE_YV12) std::swap(picture->data[1], picture->data[2]);
    } else {
      int stride = DibStride(width, bitCount);
      picture->data[0] = data;
      picture->linesize[0] = stride;
      // Bottom-up DIB: start at the last row and step backwards. For example, height 240 with
      // stride 960 starts at data + 960*239, with linesize -960.
      if (vih->bmiHeader.biHeight > 0) {  // bottom-up rows
        picture->data[0] = data + static_cast<ptrdiff_t>(stride) * (height - 1);
        picture->linesize[0] = -stride;
      }
    }
    // buf[0] is null when av_buffer_create failed.
    HRESULT converted = picture->buf[0] ? Convert(picture) : E_OUTOFMEMORY;
    av_frame_free(&picture);
    if (FAILED(converted)) return converted;

    REFERENCE_TIME start = 0, stop = 0;
    // UNITS is the 100-ns clock of one second, so the fallback is 400000, one frame at 25 per
    // second. An untimed sample continues from the last stop: after stop 400000 it gets
    // 400000..800000.
    REFERENCE_TIME frameTime = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : UNITS / 25;
    if (FAILED(sample->GetTime(&start, &stop))) {
      start = lastStop_;
      stop = start + frameTime;
    }
    lastStop_ = stop;
    // pts counts frames in the one-frame time base OpenEncoder set. times_ keeps each pts with its
    // sample times, so packets that come out late (frame threads, reordering) still get the right
    // times in TimesOf.
    frame_->pts = nextPts_++;
    frame_->quality = ctx_->global_quality;
    // Lets the encoder choose each frame's type, so the GOP size decides the key frames.
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    times_.push_back({frame_->pts, start, stop});
    int err = avcodec_send_frame(ctx_, frame_);
    if (err < 0) return HResultFromAv(err);
    return DeliverPackets();
  }

 protected:
  // A refused or never-opened encoder is not flushed. Close always follows, so the next sample
  // opens a fresh encoder.
  void Drain() override {
    std::lock_guard lock(codecLock_);
    if (ctx_ && SUCCEEDED(refusal_) && avcodec_send_frame(ctx_, nullptr) >= 0) DeliverPackets();
    Close();
  }

 private:
  struct Times {
    int64_t pts;
    REFERENCE_TIME start, stop;
  };

  // Converts the picture into the encoder's frame, on several threads for large pictures.
  HRESULT Convert(const AVFrame* picture) {
    if (picture->format == ctx_->pix_fmt) {
      // Already the encoder's format: a plain copy on this thread (a scaler's worker threads
      // would only add a hand-over per picture).
      if (HRESULT hr = WritableFrame(picture); FAILED(hr)) return hr;
      av_image_copy(frame_->data, frame_->linesize, const_cast<const uint8_t**>(picture->data), picture->linesize,
                    static_cast<AVPixelFormat>(picture->format), picture->width, picture->height);
      return S_OK;
    }
    const int threads = picture->width * picture->height >= 320 * 240 ? 0 : 1;
    if (!scaler_.For(picture->width, picture->height, picture->format, picture->width, picture->height, ctx_->pix_fmt,
                     SWS_BICUBIC, threads))
      return E_FAIL;
    // frame_ must be writable before the scaler writes into it.
    if (HRESULT hr = WritableFrame(picture); FAILED(hr)) return hr;
    return scaler_.Scale(picture, frame_) < 0 ? E_FAIL : S_OK;
  }

  // The encoder may still hold the last picture: the next one goes into a new buffer (whose old
  // content would be overwritten anyway, so it is not copied as av_frame_make_writable would).
  HRESULT WritableFrame(const AVFrame* picture) {
    // Not writable while the encoder still holds a reference to frame_'s buffers. Those buffers
    // are then dropped, not written over.
    if (av_frame_is_writable(frame_)) return S_OK;
    av_frame_unref(frame_);
    frame_->format = ctx_->pix_fmt;
    frame_->width = picture->width;
    frame_->height = picture->height;
    return av_frame_get_buffer(frame_, 0) < 0 ? E_OUTOFMEMORY : S_OK;
  }

  // The bits per pixel a picture of the subtype has (0 for one not taken).
  static int BitsOfSubtype(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return 32;
    if (subtype == MEDIASUBTYPE_RGB24) return 24;
    if (subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_YUY2) return 16;
    if (subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_YV12) return 12;
    return 0;
  }

  // Bytes of one input picture.
  static LONG PictureBytes(AVPixelFormat format, int width, int height, int bitCount) {
    // YUV subtypes use libavcodec's packed size. RGB uses DIB stride times height, multiplied in
    // 64 bits before the cast.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUYV422)
      return static_cast<LONG>(av_image_get_buffer_size(format, width, height, 1));
    return static_cast<LONG>(static_cast<int64_t>(DibStride(width, bitCount)) * height);
  }

  // A bound of 4 bytes per pixel plus 64 KiB, capped at INT32_MAX. For example, 640x480 gives
  // 1228800 + 65536 = 1294336.
  static LONG MaxFrameBytes(int width, int height) {
    int64_t bytes = static_cast<int64_t>(width) * height * 4 + 65536;
    return static_cast<LONG>(std::min<int64_t>(bytes, INT32_MAX));
  }

  // An encoder opened for the size and frame time; null when it cannot take them. The HFYU coder
  // codes a width its YUV layout cannot take in RGB instead.
  AVCodecContext* OpenEncoder(int width, int height, REFERENCE_TIME frameTime) {
    // The caller owns the returned context and frees it with avcodec_free_context.
    const AVCodec* codec = avcodec_find_encoder_by_name(kind_.encoder);
    if (!codec) return nullptr;
    AVPixelFormat other = codec->id == AV_CODEC_ID_HUFFYUV ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NONE;
    // Tries the row's format first. Only HuffYUV has a second format, BGRA; for every other
    // encoder the second entry is NONE and the loop stops there.
    for (AVPixelFormat format : {kind_.pixFormat, other}) {
      if (format == AV_PIX_FMT_NONE) break;
      AVCodecContext* ctx = avcodec_alloc_context3(codec);
      if (!ctx) return nullptr;
      ctx->width = width;
      ctx->height = height;
      ctx->pix_fmt = format;
      // The coder's clock ticks at the rate the frame time stands for (24000/1001 for 417083, as
      // the AVI header says), within the 16 bits MPEG-4 gives it.
      const AVRational rate = RateOfFrameTime(frameTime > 0 ? frameTime : UNITS / 25);
      AVRational tb;
      // The time base is the frame rate inverted, reduced so neither part exceeds 65535.
      av_reduce(&tb.num, &tb.den, rate.den, rate.num, 65535);
      ctx->time_base = tb;
      // The frame rate is the time base turned back over, so the two always agree.
      ctx->framerate = AVRational{tb.den, tb.num};
      ctx->sample_aspect_ratio = AVRational{1, 1};
      // Motion JPEG and MPEG-4 code on every core (frames held back by frame threads come out
      // at the end of the stream); the others stay on one thread, whose global header then
      // does not depend on the machine.
      bool threaded = codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MPEG4;
      // A thread count of 0 lets libavcodec choose the number of threads.
      ctx->thread_count = threaded ? 0 : 1;
      ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
      ApplySettings(ctx);
      std::function<void(AVCodecContext*)> tune;
      {
        std::lock_guard lock(settingsLock_);
        // The callback is copied under the lock and run outside it.
        tune = tune_;
      }
      if (tune) tune(ctx);
      // On failure the context is freed and the next format is tried. Null is returned when every
      // format fails.
      if (avcodec_open2(ctx, codec, nullptr) >= 0) return ctx;
      avcodec_free_context(&ctx);
    }
    return nullptr;
  }

  // Guarded by settingsLock_. Empty means no tuning.
  std::function<void(AVCodecContext*)> tune_;

  // A packet takes the times of the input frame it codes.
  void TimesOf(const AVPacket* pkt, REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    *start = *stop = lastStop_;
    while (!times_.empty() && times_.front().pts <= pkt->pts) {
      *start = times_.front().start;
      *stop = times_.front().stop;
      times_.pop_front();
    }
  }

  // Also clears refusal_, so a new connection or stream tries to open the encoder again.
  void Close() override {
    Compressor::Close();
    scaler_.Reset();
    times_.clear();
    refusal_ = S_OK;
    lastStop_ = 0;
  }

  PictureScaler scaler_;
  std::deque<Times> times_;
  // The frame counter used as pts. It restarts at 0 with each open.
  int64_t nextPts_ = 0;
  // The stop time of the last input sample. Untimed samples continue from it, and TimesOf falls
  // back to it.
  REFERENCE_TIME lastStop_ = 0;
  HRESULT refusal_ = S_OK;
};

// --- Audio ------------------------------------------------------------------------------

class AudioCompressor : public Compressor {
 public:
  explicit AudioCompressor(const Kind& kind) : Compressor(kind) {}
  // Frees any encoder still open, through AudioCompressor::Close.
  ~AudioCompressor() override { Close(); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
    if (!IsPcmAudio(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wf = WaveFormat(mt);
    // One or two channels, a non-zero rate, and a block size matching the sample size: stereo
    // 16-bit needs 2*16/8 = 4.
    if (wf->nChannels < 1 || wf->nChannels > 2 || wf->nSamplesPerSec == 0 ||
        wf->nBlockAlign != wf->nChannels * wf->wBitsPerSample / 8)
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  // Unlike video, an encoder that cannot open for the input yields no output type at all.
  HRESULT OutputTypeFor(const AM_MEDIA_TYPE& in, MediaType* mt) override {
    const WAVEFORMATEX* wf = WaveFormat(in);
    if (!wf) return VFW_S_NO_MORE_ITEMS;
    AVCodecContext* ctx = OpenEncoder(*wf);
    if (!ctx) return VFW_S_NO_MORE_ITEMS;
    bool ok = TypeOfEncoder(ctx, mt);
    avcodec_free_context(&ctx);
    return ok ? S_OK : VFW_S_NO_MORE_ITEMS;
  }

  // The sample rate is not compared, since ChooseRate may give the output a rate different from
  // the input's. PCM output must be 16-bit.
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
    const WAVEFORMATEX* a = WaveFormat(in);
    const WAVEFORMATEX* b = WaveFormat(out);
    if (!a || !b || out.majortype != MEDIATYPE_Audio || b->wFormatTag != kind_.tag ||
        b->nChannels != a->nChannels)
      return VFW_E_TYPE_NOT_ACCEPTED;
    if (kind_.tag == WAVE_FORMAT_PCM && b->wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  // Fixed 64 KiB output buffers.
  LONG OutputBufferSize() override { return 1 << 16; }

  // No sticky refusal here: a failed open is tried again on the next sample.
  HRESULT Receive(Pin*, IMediaSample* sample) override {
    std::lock_guard lock(codecLock_);
    MediaType in = input_->CurrentType();
    const WAVEFORMATEX* wf = WaveFormat(in);
    if (!wf) return VFW_E_NOT_CONNECTED;
    if (!ctx_) {
      HRESULT hr = Open(*wf);
      if (FAILED(hr)) return hr;
      REFERENCE_TIME start = 0, stop = 0;
      // The first sample's start becomes base_. Every packet time is base_ plus the samples coded
      // before it.
      base_ = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : 0;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Whole sample frames only; a trailing partial block is dropped. For example, 4410 bytes of
    // stereo 16-bit give 4410/4 = 1102.
    int count = sample->GetActualDataLength() / std::max<int>(1, wf->nBlockAlign);
    if (count <= 0) return S_OK;
    const uint8_t* inPlanes[1] = {data};
    // An upper bound on what swr_convert can return for this input plus what it still buffers.
    int maxOut = swr_get_out_samples(swr_, count);
    if (maxOut <= 0) return S_OK;
    // All planes come in one allocation owned by convert_[0], freed once the samples are in the
    // FIFO.
    if (av_samples_alloc(convert_, nullptr, ctx_->ch_layout.nb_channels, maxOut, ctx_->sample_fmt, 0) < 0)
      return E_OUTOFMEMORY;
    int got = swr_convert(swr_, convert_, maxOut, inPlanes, count);
    HRESULT hr = S_OK;
    if (got > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convert_), got) < got)
      hr = E_OUTOFMEMORY;
    av_freep(&convert_[0]);
    if (FAILED(hr)) return hr;
    // Only whole frames while the stream runs; the rest waits in the FIFO for later samples or
    // Drain.
    return EncodeFifo(false);
  }

 protected:
  // Order matters: resampler leftovers go into the FIFO first, then any padding silence, then the
  // final partial frame is encoded, and only then is the encoder flushed with a null frame. Close
  // always follows.
  void Drain() override {
    std::lock_guard lock(codecLock_);
    if (ctx_) {
      // What the resampler still holds, then the partial last frame.
      constexpr int kChunk = 4096;
      if (av_samples_alloc(convert_, nullptr, ctx_->ch_layout.nb_channels, kChunk, ctx_->sample_fmt, 0) >= 0) {
        int got = 0;
        // A null input makes swr_convert return what it still buffers, up to 4096 samples per
        // call, until it returns 0.
        while ((got = swr_convert(swr_, convert_, kChunk, nullptr, 0)) > 0)
          av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convert_), got);
        av_freep(&convert_[0]);
      }
      // An encoder that holds samples back without being flushed (its initial padding) gets
      // that much silence after the end, so that the last real samples come out.
      if (!(ctx_->codec->capabilities & AV_CODEC_CAP_DELAY) && ctx_->initial_padding > 0 &&
          av_samples_alloc(convert_, nullptr, ctx_->ch_layout.nb_channels, ctx_->initial_padding,
                           ctx_->sample_fmt, 0) >= 0) {
        av_samples_set_silence(convert_, 0, ctx_->initial_padding, ctx_->ch_layout.nb_channels,
                               ctx_->sample_fmt);
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convert_), ctx_->initial_padding);
        av_freep(&convert_[0]);
      }
      if (SUCCEEDED(EncodeFifo(true)) && avcodec_send_frame(ctx_, nullptr) >= 0) DeliverPackets();
    }
    Close();
  }

 private:
  // The rate the encoder takes nearest to the input's (the input's own when it takes it).
  static int ChooseRate(const AVCodec* codec, int rate) {
    if (!codec->supported_samplerates) return rate;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
      if (*r == rate) return rate;
      if (!best || std::abs(*r - rate) < std::abs(best - rate)) best = *r;
    }
    return best ? best : rate;
  }

  // An encoder for the input's rate and channels. A data rate the encoder does not take (layer 2
  // knows only a few) falls back to the encoder's usual rate.
  AVCodecContext* OpenEncoder(const WAVEFORMATEX& wf) {
    const AVCodec* codec = avcodec_find_encoder_by_name(kind_.encoder);
    if (!codec) return nullptr;
    // The first pass applies the user's settings. If that fails with a user bit rate set, the
    // second pass uses the default of 128000 for stereo or 64000 for mono. The PCM and ADPCM
    // encoders get no bit rate at all. When no user bit rate was set, a second pass would repeat
    // the first, so the loop stops.
    for (bool chosenRate : {true, false}) {
      AVCodecContext* ctx = avcodec_alloc_context3(codec);
      if (!ctx) return nullptr;
      ctx->sample_rate = ChooseRate(codec, static_cast<int>(wf.nSamplesPerSec));
      av_channel_layout_default(&ctx->ch_layout, wf.nChannels);
      // The encoder's first listed sample format; the resampler converts the input into it.
      ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
      // A time base of 1/rate, so frame pts count samples.
      ctx->time_base = AVRational{1, ctx->sample_rate};
      if (chosenRate) ApplySettings(ctx);
      bool usedSetting = ctx->bit_rate > 0;
      if (ctx->bit_rate <= 0 && codec->id != AV_CODEC_ID_PCM_S16LE &&
          codec->id != AV_CODEC_ID_ADPCM_MS && codec->id != AV_CODEC_ID_ADPCM_IMA_WAV)
        ctx->bit_rate = wf.nChannels > 1 ? 128000 : 64000;
      if (avcodec_open2(ctx, codec, nullptr) >= 0) return ctx;
      avcodec_free_context(&ctx);
      if (!usedSetting) break;
    }
    return nullptr;
  }

  // The wave format of the encoder's output, as an AVI stream header describes it.
  bool TypeOfEncoder(AVCodecContext* ctx, MediaType* mt) {
    // PCM output is always plain 16-bit at the encoder's rate and channel count.
    if (kind_.tag == WAVE_FORMAT_PCM) {
      *mt = MakePcmAudioType(ctx->sample_rate, ctx->ch_layout.nb_channels, 16);
      return true;
    }
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) return false;
    bool ok = avcodec_parameters_from_context(par, ctx) >= 0;
    // The tag is set on the parameters before MediaTypeFromCodec, then written again into the wave
    // header and subtype, so the row's tag is what the AVI stream carries.
    par->codec_tag = kind_.tag;
    ok = ok && MediaTypeFromCodec(par, 0, mt);
    avcodec_parameters_free(&par);
    if (!ok) return false;
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat);
    wf->wFormatTag = static_cast<uint16_t>(kind_.tag);
    mt->subtype = FourCCSubtype(kind_.tag);
    // The bit rate in bytes per second; the ADPCM rows override it below.
    if (ctx->bit_rate > 0) wf->nAvgBytesPerSec = static_cast<uint32_t>(ctx->bit_rate / 8);
    // Frames of varying size (layer 2 and 3) have no fixed block: the stream header then counts
    // frames, not bytes.
    if (ctx->block_align <= 0) wf->nBlockAlign = 0;
    if (ctx->block_align > 0) {
      // Fixed blocks become the media type's sample size.
      mt->lSampleSize = static_cast<uint32_t>(ctx->block_align);
      // The two ADPCM rows. Bytes per second come from whole blocks: 256-byte blocks of 505
      // samples at 22050 Hz give 256*22050/505 = 11177.
      if (kind_.tag == 0x0002 || kind_.tag == 0x0011) {
        // ADPCM: whole blocks of a known number of samples.
        wf->nAvgBytesPerSec = static_cast<uint32_t>(
            static_cast<int64_t>(ctx->block_align) * ctx->sample_rate / std::max(1, ctx->frame_size));
        wf->wBitsPerSample = 4;
      }
    }
    return true;
  }

  // Starts from Close, so a partly built state from an earlier attempt is freed. Each failure
  // below Closes again, so ctx_ is either fully set up or null.
  HRESULT Open(const WAVEFORMATEX& wf) {
    Close();
    ctx_ = OpenEncoder(wf);
    if (!ctx_) return VFW_E_UNSUPPORTED_AUDIO;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, wf.nChannels);
    // 8-bit input is read as unsigned bytes; anything else as signed 16-bit.
    AVSampleFormat inFormat = wf.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    swr_ = NewSoundConverter(ctx_->ch_layout, ctx_->sample_fmt, ctx_->sample_rate, inLayout, inFormat,
                             static_cast<int>(wf.nSamplesPerSec));
    if (!swr_) {
      Close();
      return VFW_E_UNSUPPORTED_AUDIO;
    }
    // 4096 samples is only the starting capacity; av_audio_fifo_write grows the FIFO as needed.
    fifo_ = av_audio_fifo_alloc(ctx_->sample_fmt, ctx_->ch_layout.nb_channels, 4096);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!fifo_ || !frame_ || !pkt_) {
      Close();
      return E_OUTOFMEMORY;
    }
    nextPts_ = 0;
    return S_OK;
  }

  // Encodes whole frames from the FIFO; at the end also the partial rest (padded with silence
  // for encoders that take only whole frames).
  HRESULT EncodeFifo(bool last) {
    // Encoders with variable frames, or with no frame size (such as PCM), get chunks of up to 4096
    // samples. The others get exactly frame_size.
    bool variable = (ctx_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || ctx_->frame_size == 0;
    bool smallLast = (ctx_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    int frameSize = variable ? 4096 : ctx_->frame_size;
    while (true) {
      int available = av_audio_fifo_size(fifo_);
      if (available <= 0) return S_OK;
      // While the stream runs, less than one fixed frame waits for more input.
      if (available < frameSize && !last && !variable) return S_OK;
      int take = std::min(available, frameSize);
      // The last, short frame is padded up to a full frame unless the encoder accepts a small last
      // frame. For example, with frame_size 1152 and 500 samples left, 500 are read and 652
      // samples of silence are added.
      int size = (variable || smallLast || take == frameSize) ? take : frameSize;
      av_frame_unref(frame_);
      frame_->nb_samples = size;
      frame_->format = ctx_->sample_fmt;
      frame_->sample_rate = ctx_->sample_rate;
      if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0 ||
          av_frame_get_buffer(frame_, 0) < 0)
        return E_OUTOFMEMORY;
      if (size > take)
        av_samples_set_silence(frame_->extended_data, take, size - take,
                               ctx_->ch_layout.nb_channels, ctx_->sample_fmt);
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->extended_data), take);
      frame_->pts = nextPts_;
      // pts advances by the frame's full size, padding included, so times after a padded frame
      // count the silence too.
      nextPts_ += size;
      int err = avcodec_send_frame(ctx_, frame_);
      if (err < 0) return HResultFromAv(err);
      HRESULT hr = DeliverPackets();
      if (FAILED(hr)) return hr;
    }
  }

  // A packet's times follow from the samples before it (counted from the first input sample).
  void TimesOf(const AVPacket* pkt, REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    // A negative pts (encoder priming) is clamped to 0, and a missing duration counts as one
    // frame. For example, base_ 0 at 44100 Hz, pts 44100 and duration 1152 give start 10000000 and
    // stop 10000000 + 261224 = 10261224.
    int64_t pts = pkt->pts != AV_NOPTS_VALUE ? std::max<int64_t>(0, pkt->pts) : 0;
    int64_t duration = pkt->duration > 0 ? pkt->duration : std::max(1, ctx_->frame_size);
    *start = base_ + av_rescale(pts, UNITS, ctx_->sample_rate);
    *stop = base_ + av_rescale(pts + duration, UNITS, ctx_->sample_rate);
  }

  // av_audio_fifo_free does not null the pointer, so it is nulled here; otherwise a second Close
  // would free it twice.
  void Close() override {
    Compressor::Close();
    if (swr_) swr_free(&swr_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
  }

  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  // Plane pointers for av_samples_alloc, up to 8 planes. Only [0] owns memory.
  uint8_t* convert_[8] = {};
  int64_t nextPts_ = 0;
  // The start time of the first sample since the encoder opened.
  REFERENCE_TIME base_ = 0;
};

// Detach hands the creation reference to the caller.
HRESULT CreateCompressor(const Kind& kind, IBaseFilter** out) {
  if (!out) return E_POINTER;
  if (kind.video)
    *out = MakeComObject<VideoCompressor>(kind).Detach();
  else
    *out = MakeComObject<AudioCompressor>(kind).Detach();
  return S_OK;
}

// Only rows whose encoder exists in the linked libavcodec.
std::vector<const Kind*> AvailableKinds() {
  std::vector<const Kind*> kinds;
  for (const Kind& k : kKinds)
    if (avcodec_find_encoder_by_name(k.encoder)) kinds.push_back(&k);
  return kinds;
}

}  // namespace

// Built once, on first call. Compressors added later through RegisterVideoCompressor are kept
// apart in AddedCompressors, not in this list.
const std::vector<CompressorInfo>& Compressors() {
  static const std::vector<CompressorInfo> list = [] {
    std::vector<CompressorInfo> v;
    for (const Kind* k : AvailableKinds()) v.push_back(InfoOf(*k));
    return v;
  }();
  return list;
}

CompressorSettings DefaultCompressorSettings(REFCLSID clsid) {
  std::lock_guard lock(gSettingsLock);
  auto it = SettingsTable().find(clsid);
  // A default-constructed CompressorSettings when nothing has been stored for the class.
  return it == SettingsTable().end() ? CompressorSettings{} : it->second;
}

void SetDefaultCompressorSettings(REFCLSID clsid, const CompressorSettings& settings) {
  std::lock_guard lock(gSettingsLock);
  SettingsTable()[clsid] = settings;
}

// Works for any filter that exposes ICompressorControl.
HRESULT GetCompressorSettings(IBaseFilter* compressor, CompressorSettings* settings) {
  if (!compressor || !settings) return E_POINTER;
  ComPtr<ICompressorControl> control;
  if (FAILED(compressor->QueryInterface(ICompressorControl::iid, control.put_void())) || !control)
    return E_NOINTERFACE;
  *settings = control->CurrentSettings();
  return S_OK;
}

// Goes through SetState, so the same range checks apply and the class default stays unchanged. The
// filter must expose both interfaces.
HRESULT SetCompressorSettings(IBaseFilter* compressor, const CompressorSettings& settings) {
  if (!compressor) return E_POINTER;
  ComPtr<IAMVfwCompressDialogs> dialogs;
  ComPtr<ICompressorControl> control;
  if (FAILED(compressor->QueryInterface(ICompressorControl::iid, control.put_void())) || !control ||
      FAILED(compressor->QueryInterface(IAMVfwCompressDialogs::iid, dialogs.put_void())) || !dialogs)
    return E_NOINTERFACE;
  // The same five-word layout GetState writes.
  const uint32_t words[5] = {kStateMagic, kStateVersion, static_cast<uint32_t>(settings.quality),
                             static_cast<uint32_t>(settings.keyFrameInterval),
                             static_cast<uint32_t>(settings.dataRate)};
  return dialogs->SetState(words, kCompressorStateSize);
}

namespace {
// Registers one kind with the filter registry and as a creatable class.
void RegisterKind(const Kind& kind) {
  FilterTemplate t;
  t.name = kind.name;
  t.clsid = kind.clsid;
  t.category = kind.video ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory;
  // Do-not-use merit plus no auto-connection keep these filters out of graph building; they are
  // added to a graph explicitly.
  t.merit = MERIT_DO_NOT_USE;
  t.inputs = {{kind.video ? MEDIATYPE_Video : MEDIATYPE_Audio, GUID_NULL}};
  t.autoConnect = false;  // inserted on purpose, never by intelligent connection
  // The kind is captured by value, so the lambdas do not depend on the caller's copy.
  t.create = [kind](IBaseFilter** out) { return CreateCompressor(kind, out); };
  RegisterFilter(t);
  // Class factory: aggregation is refused, and the result is a QueryInterface on a new filter. The
  // ComPtr releases the creation reference on return, so on success the caller holds the only one.
  RegisterPlatformClass(kind.clsid, "", [kind](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IBaseFilter> f;
    HRESULT hr = CreateCompressor(kind, f.put());
    if (FAILED(hr)) return hr;
    return f->QueryInterface(riid, ppv);
  });
}
}  // namespace

namespace {
// Guards AddedCompressors and the text deques of RegisterVideoCompressor.
std::mutex gAddedLock;
// The video compressors other areas registered.
std::vector<CompressorInfo>& AddedCompressors() {
  static std::vector<CompressorInfo> added;
  return added;
}
}  // namespace

// Table compressors of the video category are searched first, then added ones. *fourcc is left
// untouched when false is returned.
bool VideoCompressorFourCC(REFCLSID clsid, uint32_t* fourcc) {
  for (const CompressorInfo& c : Compressors())
    if (c.clsid == clsid && c.category == CLSID_VideoCompressorCategory) {
      *fourcc = c.fourcc;
      return true;
    }
  std::lock_guard guard(gAddedLock);
  for (const CompressorInfo& c : AddedCompressors())
    if (c.clsid == clsid) {
      *fourcc = c.fourcc;
      return true;
    }
  return false;
}

// Added kinds always feed YUV420P pictures, are never intra-only, and have no tuning table row of
// their own. Registering the same CLSID twice appends a second entry, and VideoCompressorFourCC
// finds the first.
HRESULT RegisterVideoCompressor(const VideoCompressorKind& k) {
  if (k.name.empty() || !avcodec_find_encoder_by_name(k.encoder.c_str())) return VFW_E_NOT_FOUND;
  // The kind's texts live as long as the program.
  static std::deque<std::u16string> texts;
  // std::deque::push_back leaves existing elements in place, so c_str pointers handed out earlier
  // stay valid.
  static std::deque<std::string> encoders;
  std::lock_guard guard(gAddedLock);
  // Empty text becomes null, so an empty stream name or note counts as absent.
  auto keep = [](const std::u16string& s) -> const char16_t* {
    if (s.empty()) return nullptr;
    texts.push_back(s);
    return texts.back().c_str();
  };
  encoders.push_back(k.encoder);
  Kind kind{keep(k.name), k.clsid, true, encoders.back().c_str(), k.fourcc, AV_PIX_FMT_YUV420P,
            k.options, false, keep(k.streamName), keep(k.note)};
  AddedCompressors().push_back(InfoOf(kind));
  RegisterKind(kind);
  return S_OK;
}

// call_once: repeated calls register the pages and the table filters only once.
void RegisterCompressorFilters() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCompressorPages();
    for (const Kind* k : AvailableKinds()) RegisterKind(*k);
  });
}

}  // namespace dshow
