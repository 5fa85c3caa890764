// Compressors and the system device enumerator: listing, monikers and display names, each
// compressor inserted in front of the AVI mux writing a file ffprobe reads, refusal of a frame
// size, and the option pages reaching the encoder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "caption_fit.h"
#include "dshow/baseclasses.h"
#include "dshow/encoders.h"
#include "dshow/filters.h"
#include "dshow/propertypages.h"
#include "dshow_test_util.h"
#include "internal.h"

using namespace dshow_test;
using dshow::DeviceDisplayName;
using dshow::SetCompressorDialogPresenter;
using dshow::kCompressorStateSize;

namespace {

// Exercises the platform's compressor filters and its system device enumerator end to end under
// GoogleTest. Small helpers enumerate the monikers of a category and read their property bags.
// Bind turns a friendly name into a filter through DeviceDisplayName and MkParseDisplayName, and
// every later test gets its compressors that way. Whole-file tests build a graph with
// CompressionGraph, run it with RunToEnd and check the AVI with ffprobe or the FFmpeg libraries.
// DirectChain instead drives one compressor by hand between a one-type source and a PacketSink, so
// its packets and output type can be decoded directly. The OptionPages fixture swaps in a scripted
// dialog presenter, and because accepted settings become defaults for new instances, its TearDown
// clears both the presenter and every compressor's defaults.
constexpr CLSID kVideo = CLSID_VideoCompressorCategory;
constexpr CLSID kAudio = CLSID_AudioCompressorCategory;

// Qt dialogs need an application object, so one is created only when none exists yet. argc and
// argv are static because QApplication keeps references to them for its whole lifetime, so they
// must outlive this call.
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "dshow_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the test program
}

// Makes a fresh in-process system device enumerator on each call. A failed creation is recorded as
// a non-fatal test failure.
ComPtr<ICreateDevEnum> DevEnum() {
  ComPtr<ICreateDevEnum> e;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                             ICreateDevEnum::iid, e.put_void()),
            S_OK);
  return e;
}

// Collects the monikers of a category in enumeration order. Any answer but S_OK gives an empty
// list, and that includes the S_FALSE of a category without members. Each moniker from Next is
// adopted with Attach, so the vector owns the reference Next handed out instead of adding one.
std::vector<ComPtr<IMoniker>> Monikers(REFCLSID category) {
  std::vector<ComPtr<IMoniker>> out;
  ComPtr<IEnumMoniker> e;
  if (DevEnum()->CreateClassEnumerator(category, e.put(), 0) != S_OK) return out;
  IMoniker* m = nullptr;
  ULONG got = 0;
  while (e->Next(1, &m, &got) == S_OK && got == 1) out.push_back(ComPtr<IMoniker>::Attach(m));
  return out;
}

std::string ReadBag(IMoniker* m, const char16_t* key) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.put_void()))) return "<no bag>";
  Variant v;
  if (FAILED(bag->Read(key, &v, nullptr)) || v.vt() != VT_BSTR) return "<none>";
  return v.bstr().Utf8();
}

// Returns the moniker's display name as an owned string. The task-allocated buffer from
// GetDisplayName is freed here, and a null buffer becomes an empty string.
std::u16string DisplayName(IMoniker* m) {
  char16_t* text = nullptr;
  EXPECT_EQ(m->GetDisplayName(nullptr, nullptr, &text), S_OK);
  std::u16string s = text ? text : u"";
  CoTaskMemFree(text);
  return s;
}

// Parses a display name back into a moniker with a fresh bind context. The count of characters
// consumed is not looked at, so the result is only what MkParseDisplayName returned.
HRESULT Parse(const std::u16string& name, IMoniker** out) {
  ComPtr<IBindCtx> ctx;
  CreateBindCtx(0, ctx.put());
  ULONG eaten = 0;
  return MkParseDisplayName(ctx.Get(), name.c_str(), &eaten, out);
}

// A compressor by its friendly name, bound through the enumerator's display name.
ComPtr<IBaseFilter> Bind(REFCLSID category, const std::u16string& name) {
  ComPtr<IMoniker> m;
  // A name that does not parse gives a null filter at once.
  if (FAILED(Parse(DeviceDisplayName(category, name, GUID_NULL, true), m.put()))) return nullptr;
  ComPtr<IBaseFilter> f;
  // The HRESULT of the bind is not checked, so callers test the returned pointer instead.
  m->BindToObject(nullptr, nullptr, IBaseFilter::iid, f.put_void());
  return f;
}

// Builds source -> (splitter, decoder) -> AVI Mux -> File writer, then puts the compressors in
// between the decoders and the mux as the codec dialog does.
ComPtr<IGraphBuilder> CompressionGraph(const std::string& source, const std::string& target,
                                       IBaseFilter* video, IBaseFilter* audio) {
  // Removes any earlier output first, so a probe can never read a file left over from an earlier
  // run with the same target.
  std::filesystem::remove(target);
  ComPtr<IGraphBuilder> g = NewGraph();
  // A null mux means the graph could not be set up, and that is reported as a null graph like
  // every other setup failure here.
  ComPtr<IBaseFilter> mux = AddMuxAndWriter(g.Get(), target);
  if (!mux) return nullptr;
  ComPtr<IBaseFilter> writer = FilterNamed(g.Get(), "File writer");
  EXPECT_EQ(g->ConnectDirect(PinNamed(mux.Get(), "AVI Out").Get(), PinNamed(writer.Get(), "in").Get(), nullptr), S_OK);
  ComPtr<IBaseFilter> src;
  EXPECT_EQ(g->AddSourceFilter(U(source).c_str(), nullptr, src.put()), S_OK);
  if (!src) return nullptr;
  // Rendering the source's Output pin completes the chain downstream. SUCCEEDED rather than S_OK
  // is checked, so a render that returns another success code still passes.
  EXPECT_TRUE(SUCCEEDED(g->Render(PinNamed(src.Get(), "Output").Get())));
  // Each tuple holds a compressor, the major type of the stream it serves and the name it gets in
  // the graph. A null compressor leaves its stream connected straight to the mux.
  for (auto [compressor, major, name] : {std::tuple{video, MEDIATYPE_Video, u"Video Compressor Filter"},
                                         std::tuple{audio, MEDIATYPE_Audio, u"Audio Compressor Filter"}}) {
    if (!compressor) continue;
    ComPtr<IPin> muxPin;
    // Looks for the mux input whose connection carries this major type, and the last match wins if
    // several do. Unconnected pins fail ConnectionMediaType and are passed over.
    for (auto& p : PinsOf(mux.Get())) {
      AM_MEDIA_TYPE mt;
      if (SUCCEEDED(p->ConnectionMediaType(&mt)) && mt.majortype == major) muxPin = p;
      FreeMediaType(mt);
    }
    EXPECT_TRUE(muxPin) << "no mux input of the stream";
    if (!muxPin) return nullptr;
    // The pin that feeds the mux input is kept before both ends are disconnected, so the
    // compressor can go between them. A graph Disconnect acts on one pin only, which is why it is
    // called once for each end.
    ComPtr<IPin> upstream = Peer(muxPin.Get());
    EXPECT_EQ(g->Disconnect(upstream.Get()), S_OK);
    EXPECT_EQ(g->Disconnect(muxPin.Get()), S_OK);
    EXPECT_EQ(g->AddFilter(compressor, name), S_OK);
    // Connect, unlike ConnectDirect, may let the graph insert converters when the upstream type
    // does not suit the compressor's input directly.
    EXPECT_EQ(g->Connect(upstream.Get(), PinNamed(compressor, "XForm In").Get()), S_OK);
    EXPECT_EQ(g->Connect(PinNamed(compressor, "XForm Out").Get(), muxPin.Get()), S_OK);
  }
  return g;
}

// Makes an MJPEG video and PCM sound AVI test clip of the given size in a shared scratch folder.
// Every other option keeps the default of fixtures::Options.
std::string FixtureOf(int width, int height, bool audio) {
  fixtures::Options o;
  o.width = width;
  o.height = height;
  o.audio = audio;
  return fixtures::Make(fixtures::Kind::AviMjpegPcm, fixtures::ScratchFolder("enc-fixtures"), o);
}

// Compresses the 160x120 test clip (with sound when an audio compressor is given) and probes
// the file; a probe that is not ok when the graph could not be built.
fixtures::Probe CompressAndProbe(IBaseFilter* video, IBaseFilter* audio, const std::string& target) {
  // At least one compressor must be given, or the run would only copy the clip.
  EXPECT_TRUE(video || audio);
  // The clip has sound only when an audio compressor is present, so a video-only run produces a
  // video-only file.
  auto g = CompressionGraph(FixtureOf(160, 120, audio != nullptr), target, video, audio);
  if (!g) return {};
  EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
  return fixtures::RunFfprobe(target);
}

// The key-frame flags of the video packets, as ffprobe lists them ("K" or "_" per packet).
std::string KeyFrames(const std::string& path) {
  // -select_streams v:0 keeps only the packets of the first video stream, and csv=p=0 prints just
  // the flags column, one line per packet. The path is wrapped in single quotes for the shell.
  std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    // Reads one line of up to 63 characters at a time. Only its first character counts: K becomes
    // 'K' and anything else becomes '_'.
    char line[64];
    while (fgets(line, sizeof line, p)) out += line[0] == 'K' ? 'K' : '_';
    pclose(p);
  }
  return out;
}

// Seconds of sound in the first audio stream of a file, decoded with the FFmpeg libraries.
double DecodedAudioSeconds(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
  // -1 marks every failure: a file that does not open, no audio stream, no decoder, or a decoder
  // that will not open.
  double seconds = -1;
  // Stream info is read first, so av_find_best_stream has the streams' parameters to choose among;
  // if it fails, index stays -1.
  int index = avformat_find_stream_info(fmt, nullptr) >= 0
                  ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                  : -1;
  const AVCodec* codec = index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) >= 0) {
    int64_t samples = 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out every frame the decoder has ready and adds up its samples per channel. It is
    // called after each packet, and once more after the flush so that delayed frames count too.
    auto drain = [&] {
      while (avcodec_receive_frame(ctx, frame) >= 0) samples += frame->nb_samples;
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0) drain();
      av_packet_unref(pkt);
    }
    // A null packet puts the decoder into draining mode, and the drain after it collects the
    // frames it still holds.
    avcodec_send_packet(ctx, nullptr);
    drain();
    // Samples per channel over the rate: for example, 44100 samples at 44100 Hz gives 1.0 seconds.
    seconds = static_cast<double>(samples) / ctx->sample_rate;
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  // avcodec_free_context accepts a null context, so the success and failure paths share this
  // cleanup.
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return seconds;
}

// --- Listing ----------------------------------------------------------------------------

TEST(DeviceEnumerator, ListsTheCompressorsOfEachCategoryWithNamesThatBind) {
  struct Case {
    CLSID category;
    std::vector<std::string> mustHave;
  };
  // The names each category must contain. The enumerator may list more than these.
  const Case cases[] = {
      {kVideo, {"Motion JPEG Compressor", "MPEG-4 Video Compressor", "Microsoft MPEG-4 Video Codec V2",
                "Microsoft MPEG-4 Video Codec V3", "Windows Media Video 7", "Windows Media Video 8",
                "CVID Compressor", "MSVC Compressor", "HFYU Lossless Compressor",
                "FFV1 Lossless Compressor"}},
      {kAudio, {"PCM", "Microsoft ADPCM", "IMA ADPCM", "MPEG Layer-3", "MPEG Layer-2",
                "Windows Media Audio V2"}},
  };
  for (const auto& c : cases) {
    // Puts the category's GUID into every failure message inside this iteration.
    SCOPED_TRACE(GuidToString(c.category));
    std::vector<std::string> names;
    for (auto& m : Monikers(c.category)) {
      std::string name = ReadBag(m.Get(), u"FriendlyName");
      names.push_back(name);
      // The display name parses back into a moniker of the same device, which binds to a
      // compressor of that name with the transform pins.
      ComPtr<IMoniker> again;
      // ASSERT inside the loop ends the whole test at the first moniker that does not round-trip,
      // because the steps after it would dereference a null moniker.
      ASSERT_EQ(Parse(DisplayName(m.Get()), again.put()), S_OK) << name;
      EXPECT_EQ(again->IsEqual(m.Get()), S_OK);
      EXPECT_EQ(DisplayName(again.Get()), DisplayName(m.Get()));
      ComPtr<IBaseFilter> f;
      ASSERT_EQ(again->BindToObject(nullptr, nullptr, IBaseFilter::iid, f.put_void()), S_OK) << name;
      EXPECT_TRUE(PinNamed(f.Get(), "XForm In")) << name;
      EXPECT_TRUE(PinNamed(f.Get(), "XForm Out")) << name;
      CLSID clsid;
      f->GetClassID(&clsid);
      // The bag's CLSID entry is compared as text with the GuidToString form of the bound filter's
      // class, so the bag must store exactly that form.
      EXPECT_EQ(ReadBag(m.Get(), u"CLSID"), GuidToString(clsid));
    }
    for (const auto& want : c.mustHave)
      EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    // Sorting a copy lets adjacent_find find any repeated friendly name in one pass, while names
    // keeps the enumeration order.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "names repeat";
  }
}

// The compressors are registered filters too: a graph's registered-filter collection adds
// them by name, and no other registered filter shares a compressor's name.
TEST(DeviceEnumerator, CompressorsAreRegisteredFiltersWithUniqueNames) {
  // Each compressor's name must occur exactly once among all registered filter templates, its own
  // entry included.
  auto registered = dshow::RegisteredFilters();
  for (const auto& c : dshow::Compressors()) {
    std::string name = Utf16ToUtf8(c.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(std::count_if(registered.begin(), registered.end(),
                            [&](const dshow::FilterTemplate& t) { return t.name == c.name; }),
              1);
    // A fresh graph for each compressor, so NameOf checks the one filter AddRegistered put in.
    ComPtr<IGraphBuilder> g = NewGraph();
    ComPtr<IBaseFilter> f = AddRegistered(g.Get(), name);
    ASSERT_TRUE(f);
    EXPECT_EQ(NameOf(f.Get()), name);
    EXPECT_TRUE(PinNamed(f.Get(), "XForm In") && PinNamed(f.Get(), "XForm Out"));
  }
}

TEST(DeviceEnumerator, VideoCompressorsTellTheirFourCC) {
  auto monikers = Monikers(kVideo);
  ASSERT_FALSE(monikers.empty());
  for (auto& m : monikers) {
    // Only the Motion JPEG entry's handler code is checked; other compressors may carry any
    // FccHandler.
    if (ReadBag(m.Get(), u"FriendlyName") == "Motion JPEG Compressor") {
      EXPECT_EQ(ReadBag(m.Get(), u"FccHandler"), "MJPG");
    }
  }
  EXPECT_EQ(ReadBag(monikers[0].Get(), u"NoSuchEntry"), "<none>");
}

TEST(DeviceEnumerator, CategoryWithoutMembersAnswersFalseAndNoEnumerator) {
  ComPtr<IEnumMoniker> e;
  // An empty category answers S_FALSE and leaves the out pointer null. A null out pointer is
  // refused with E_POINTER.
  EXPECT_EQ(DevEnum()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.put(), 0), S_FALSE);
  EXPECT_FALSE(e);
  EXPECT_EQ(DevEnum()->CreateClassEnumerator(kVideo, nullptr, 0), E_POINTER);
}

TEST(DeviceEnumerator, OtherFiltersOfTheLegacyCategoryRoundTrip) {
  auto monikers = Monikers(CLSID_LegacyAmFilterCategory);
  ASSERT_FALSE(monikers.empty());
  std::u16string name = DisplayName(monikers[0].Get());
  // rfind at position 0 tests for a prefix: display names in the legacy filter category must begin
  // with "@device:sw:".
  EXPECT_EQ(name.rfind(u"@device:sw:", 0), 0u);
  ComPtr<IMoniker> again;
  ASSERT_EQ(Parse(name, again.put()), S_OK);
  ComPtr<IBaseFilter> f;
  EXPECT_EQ(again->BindToObject(nullptr, nullptr, IBaseFilter::iid, f.put_void()), S_OK);
  // The moniker parsed from the display name reads the same friendly name from its bag as the
  // enumerated one.
  EXPECT_EQ(ReadBag(again.Get(), u"FriendlyName"), ReadBag(monikers[0].Get(), u"FriendlyName"));
}

TEST(DeviceEnumerator, EnumeratorSkipResetAndClone) {
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(DevEnum()->CreateClassEnumerator(kAudio, e.put(), 0), S_OK);
  // Monikers builds its own enumerator, so counting does not move e's position.
  size_t total = Monikers(kAudio).size();
  ASSERT_GE(total, 2u);
  // After the skip, the clone starts where e stands, one moniker in.
  EXPECT_EQ(e->Skip(1), S_OK);
  ComPtr<IEnumMoniker> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  IMoniker* batch[64] = {};
  ULONG got = 0;
  // Asking for 64 when fewer remain answers S_FALSE with got set to what was left: with 6 monikers
  // in total, 5 come back.
  EXPECT_EQ(clone->Next(64, batch, &got), S_FALSE);
  EXPECT_EQ(got, total - 1);
  // Monikers returned by Next belong to the caller, and batch holds raw pointers, so each one is
  // released by hand.
  for (ULONG i = 0; i < got; ++i) batch[i]->Release();
  // Skipping past the end answers S_FALSE. Reset then rewinds, so Next gives one moniker again.
  EXPECT_EQ(e->Skip(1000), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, batch, &got), S_OK);
  EXPECT_EQ(got, 1u);
  batch[0]->Release();
}

TEST(DeviceEnumerator, DisplayNamesThatDoNotParseOrBind) {
  const std::u16string cat = Utf8ToUtf16(GuidToString(kVideo));
  // Each entry is malformed in its own way: no device type, an unknown type, a category that is no
  // GUID, no member name, an empty member name, and a software entry whose member is not a CLSID.
  const std::u16string bad[] = {
      u"@device:",
      u"@device:xx:" + cat + u"\\Motion JPEG Compressor",
      u"@device:cm:{not-a-guid}\\Motion JPEG Compressor",
      u"@device:cm:" + cat,
      u"@device:cm:" + cat + u"\\",
      u"@device:sw:" + cat + u"\\not-a-clsid",
  };
  for (const auto& name : bad) {
    ComPtr<IMoniker> m;
    // A failed parse must also leave the out pointer null.
    EXPECT_TRUE(FAILED(Parse(name, m.put()))) << Utf16ToUtf8(name);
    EXPECT_FALSE(m);
  }
  // Well formed, but no such compressor: parses, then binds to nothing.
  ComPtr<IMoniker> m;
  ASSERT_EQ(Parse(u"@device:cm:" + cat + u"\\No Such Compressor", m.put()), S_OK);
  ComPtr<IBaseFilter> f;
  // Both binds, to the object and to the property bag, report MK_E_NOOBJECT, so the absent
  // compressor is only noticed at bind time.
  EXPECT_EQ(m->BindToObject(nullptr, nullptr, IBaseFilter::iid, f.put_void()), MK_E_NOOBJECT);
  ComPtr<IPropertyBag> bag;
  EXPECT_EQ(m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.put_void()), MK_E_NOOBJECT);
  // Names compare without regard to case.
  ComPtr<IMoniker> lower;
  ASSERT_EQ(Parse(u"@device:cm:" + cat + u"\\motion jpeg compressor", lower.put()), S_OK);
  EXPECT_EQ(lower->BindToObject(nullptr, nullptr, IBaseFilter::iid, f.put_void()), S_OK);
}

// --- Compression into AVI ------------------------------------------------------------------

struct VideoCase {
  // The friendly name the compressor is bound by. PrintTo also uses it, so failures name the
  // compressor.
  const char16_t* name;
  const char* codec;  // ffprobe's codec name
  const char* tag;    // ffprobe's codec tag
  bool intra;         // every frame a key frame (else only some, the first among them)
  // gtest calls PrintTo to show a parameter in failure messages.
  friend void PrintTo(const VideoCase& c, std::ostream* os) { *os << Utf16ToUtf8(c.name); }
};

class VideoCompression : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoCompression, WritesAnAviWithEveryFrame) {
  const VideoCase& c = GetParam();
  // Each codec writes its own file, so the instances do not overwrite one another's output.
  std::string target = Target(std::string("video-") + c.codec + ".avi");
  fixtures::Probe probe = CompressAndProbe(Bind(kVideo, c.name).Get(), nullptr, target);
  ASSERT_TRUE(probe.ok) << probe.error;
  const fixtures::ProbedStream* v = probe.First("video");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->codecName, c.codec);
  EXPECT_EQ(v->codecTag, c.tag);
  EXPECT_EQ(v->width, 160);
  EXPECT_EQ(v->height, 120);
  // Every one of the clip's 25 frames must reach the file.
  EXPECT_EQ(v->frames, 25);
  // Key frames marked as the coding made them.
  std::string keys = KeyFrames(target);
  ASSERT_EQ(keys.size(), 25u);
  // The first frame must be a key frame. For intra codecs no frame may be marked otherwise; for
  // the others at least one frame must be a delta frame.
  EXPECT_EQ(keys[0], 'K');
  EXPECT_EQ(keys.find('_') == std::string::npos, c.intra) << keys;
  // The pictures survive the coding: the frame numbers drawn into them read back in order.
  std::vector<int> numbers = fixtures::DecodedFrameNumbers(target);
  ASSERT_EQ(numbers.size(), 25u);
  // Frame i must decode to the number i, so a dropped, repeated or reordered frame shows at its
  // index.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i) << "frame " << i;
}

// The test name suffix is ffprobe's codec name, which differs for every entry; gtest requires
// these suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(
    Compressors, VideoCompression,
    testing::Values(VideoCase{u"Motion JPEG Compressor", "mjpeg", "MJPG", true},
                    VideoCase{u"MPEG-4 Video Compressor", "mpeg4", "FMP4", false},
                    VideoCase{u"Microsoft MPEG-4 Video Codec V2", "msmpeg4v2", "MP42", false},
                    VideoCase{u"Microsoft MPEG-4 Video Codec V3", "msmpeg4v3", "MP43", false},
                    VideoCase{u"Windows Media Video 7", "wmv1", "WMV1", false},
                    VideoCase{u"Windows Media Video 8", "wmv2", "WMV2", false},
                    VideoCase{u"CVID Compressor", "cinepak", "cvid", false},
                    VideoCase{u"MSVC Compressor", "msvideo1", "MSVC", false},
                    VideoCase{u"HFYU Lossless Compressor", "huffyuv", "HFYU", true},
                    VideoCase{u"FFV1 Lossless Compressor", "ffv1", "FFV1", false}),
    [](const testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.codec); });

// The MPEG-4 coder's clock (the bitstream's time resolution, which decoders read back as the
// numerator of the rate) ticks at the rate the frame time stands for, the one the AVI header
// gives: 24000 a second at 24000/1001, not an approximation of the rounded frame time.
TEST(Compression, TheMpeg4ClockTicksAtTheRateTheFrameTimeStandsFor) {
  // Whole rates and rates with a 1001 denominator. The latter have frame times that are not whole
  // in 100 ns units: 24000/1001 is about 417083.3 units, which is rounded in the frame time.
  const AVRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1},
                              {60000, 1001}, {60, 1}, {15, 1}, {25, 2}, {8, 1}};
  for (const AVRational& r : rates) {
    const std::string what = std::to_string(r.num) + "/" + std::to_string(r.den);
    SCOPED_TRACE(what);
    fixtures::Options o;
    o.audio = false;
    // Half a second keeps each of the eleven encodes short.
    o.seconds = 0.5;
    o.fps = r.num;
    o.fpsDen = r.den;
    const std::string source = fixtures::Make(fixtures::Kind::AviMjpegPcm, fixtures::ScratchFolder("enc-rates"), o);
    const std::string target = Target("mpeg4-" + std::to_string(r.num) + "-" + std::to_string(r.den) + ".avi");
    auto g = CompressionGraph(source, target, Bind(kVideo, u"MPEG-4 Video Compressor").Get(), nullptr);
    ASSERT_TRUE(g);
    ASSERT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
    g = nullptr;
    AVFormatContext* ic = nullptr;
    ASSERT_GE(avformat_open_input(&ic, target.c_str(), nullptr, nullptr), 0);
    const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(v, 0);
    const AVCodec* decoder = avcodec_find_decoder(ic->streams[v]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(ctx, ic->streams[v]->codecpar);
    ASSERT_GE(avcodec_open2(ctx, decoder, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    // Decoding stops at the first picture: by then the decoder has parsed the bitstream header
    // that sets framerate.
    while (!decoded && av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == v && avcodec_send_packet(ctx, pkt) >= 0) decoded = avcodec_receive_frame(ctx, frame) >= 0;
      av_packet_unref(pkt);
    }
    EXPECT_TRUE(decoded);
    // The numerator must be the rate's own: 24000 for 24000/1001, and 25 for 25/2.
    EXPECT_EQ(ctx->framerate.num, r.num) << "the coder's clock ticks " << ctx->framerate.num << " times a second";
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&ic);
  }
}

struct AudioCase {
  const char16_t* name;
  // ffprobe's codec name, which also serves as the test name suffix.
  const char* codec;
  bool framed;  // frames of varying size: the stream header counts frames and gives the length
  friend void PrintTo(const AudioCase& c, std::ostream* os) { *os << Utf16ToUtf8(c.name); }
};

class AudioCompression : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioCompression, WritesAnAviWithTheWholeSound) {
  const AudioCase& c = GetParam();
  std::string target = Target(std::string("audio-") + c.codec + ".avi");
  fixtures::Probe probe = CompressAndProbe(nullptr, Bind(kAudio, c.name).Get(), target);
  ASSERT_TRUE(probe.ok) << probe.error;
  const fixtures::ProbedStream* a = probe.First("audio");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->codecName, c.codec);
  EXPECT_GT(a->sampleRate, 0);
  EXPECT_GE(a->channels, 1);
  // The whole second of sound (the last frame padded, the encoders' delay added).
  EXPECT_NEAR(DecodedAudioSeconds(target), 1.0, 0.1);
  // Only framed codecs are held to ffprobe's stream duration, since their header counts frames.
  // The others are checked by decoding alone.
  if (c.framed) {
    EXPECT_NEAR(a->duration, 1.0, 0.1);
  }
  const fixtures::ProbedStream* v = probe.First("video");
  ASSERT_TRUE(v);
  // The video stream, which is not compressed here, must still keep its 25 frames beside the coded
  // sound.
  EXPECT_EQ(v->frames, 25);
}

INSTANTIATE_TEST_SUITE_P(Compressors, AudioCompression,
                         testing::Values(AudioCase{u"PCM", "pcm_s16le", false},
                                         AudioCase{u"Microsoft ADPCM", "adpcm_ms", false},
                                         AudioCase{u"IMA ADPCM", "adpcm_ima_wav", false},
                                         AudioCase{u"MPEG Layer-3", "mp3", true},
                                         AudioCase{u"MPEG Layer-2", "mp2", true},
                                         AudioCase{u"Windows Media Audio V2", "wmav2", false}),
                         [](const testing::TestParamInfo<AudioCase>& info) {
                           return std::string(info.param.codec);
                         });

// A test source pin with one media type, and a sink that keeps what the compressor delivers.
class TypeSource : public dshow::Filter {
 public:
  // The single output pin offers only the given type, so connecting it to a compressor asks about
  // exactly that type.
  explicit TypeSource(MediaType type)
      : Filter(u"Test Source", MakeGuid("{5B2E7C14-0A93-4D6F-B8E1-2C7F9A3D6E58}")), out_(this, u"Out") {
    out_.SetTypes({std::move(type)});
  }
  // Only index 0 names a pin; any other index gives null.
  int PinCount() override { return 1; }
  dshow::Pin* GetPin(int i) override { return i == 0 ? &out_ : nullptr; }
  // Public so DirectChain can take buffers from it and deliver samples itself.
  dshow::OutputPin out_;
};

class PacketSink : public dshow::Filter {
 public:
  // The input pin accepts every media type, so the connection takes whatever type the compressor
  // proposes.
  PacketSink()
      : Filter(u"Packet Sink", MakeGuid("{A81F4D36-2C5B-4E97-9D0A-6B3E8F1C7A25}")),
        in_(this, u"In", [](const AM_MEDIA_TYPE&) { return S_OK; }) {}
  int PinCount() override { return 1; }
  dshow::Pin* GetPin(int i) override { return i == 0 ? &in_ : nullptr; }
  // Copies only the sample's valid bytes into a packet of its own. first keeps the start time of
  // the first sample and last the stop time of the latest, so last minus first spans everything
  // delivered.
  HRESULT Receive(dshow::Pin*, IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    packets.emplace_back(data, data + sample->GetActualDataLength());
    REFERENCE_TIME a = 0, b = 0;
    sample->GetTime(&a, &b);
    if (packets.size() == 1) first = a;
    last = b;
    return S_OK;
  }
  std::vector<std::vector<uint8_t>> packets;
  REFERENCE_TIME first = 0, last = 0;
  dshow::InputPin in_;
};

// A source of one type, a compressor and a packet sink connected and paused, driven by hand:
// Deliver samples, then Finish (end of stream, stop). The chain is taken apart at the end.
class DirectChain {
 public:
  DirectChain(const AM_MEDIA_TYPE& input, ComPtr<IBaseFilter> compressor)
      : source(MakeComObject<TypeSource>(MediaType(input))),
        sink(MakeComObject<PacketSink>()),
        compressor_(std::move(compressor)) {
    // Each step runs only if the previous one succeeded, so connected is false from the first
    // failure on, a null compressor included. The pins are connected on the filters themselves,
    // with no graph, so nothing can be inserted between them.
    connected = compressor_ &&
                PinNamed(source.Get(), "Out")->Connect(PinNamed(compressor_.Get(), "XForm In").Get(), nullptr) == S_OK &&
                PinNamed(compressor_.Get(), "XForm Out")->Connect(PinNamed(sink.Get(), "In").Get(), nullptr) == S_OK;
    // Pauses in Filters' order, from downstream up. Once connected is false, the && skips the
    // remaining Pause calls.
    for (IBaseFilter* f : Filters()) connected = connected && f->Pause() == S_OK;
  }
  ~DirectChain() {
    // Every pin of all three filters is disconnected when the chain goes out of scope, so no
    // connection outlives the test case.
    for (IBaseFilter* f : Filters())
      for (auto& pin : PinsOf(f)) pin->Disconnect();
  }
  // A sample of `size` bytes filled by `fill`, with its times, delivered to the compressor.
  HRESULT Deliver(LONG size, REFERENCE_TIME start, REFERENCE_TIME stop, const std::function<void(BYTE*)>& fill) {
    IMediaSample* sample = nullptr;
    // The buffer comes from the output pin's allocator; a failure to get one is returned before
    // anything is written.
    HRESULT hr = source->out_.GetDeliveryBuffer(size, &sample);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // fill must write all size bytes, since the valid length is then set to size whatever fill
    // wrote.
    fill(data);
    sample->SetActualDataLength(size);
    sample->SetTime(&start, &stop);
    hr = source->out_.Deliver(sample);
    // The chain's reference is dropped once the sample has been delivered; anything downstream
    // that keeps the sample holds its own reference.
    sample->Release();
    return hr;
  }
  void Finish() {
    // End of stream goes before Stop, so the compressor's remaining output reaches the sink before
    // the chain stops.
    EXPECT_EQ(source->out_.DeliverEndOfStream(), S_OK);
    for (IBaseFilter* f : Filters()) f->Stop();
  }
  // The type the compressor delivered (freed by the caller's MediaType).
  MediaType OutputType() {
    // ConnectionMediaType fills a structure whose format block must be freed, and out keeps its
    // own, so mt is freed at once.
    AM_MEDIA_TYPE mt;
    PinNamed(sink.Get(), "In")->ConnectionMediaType(&mt);
    MediaType out(mt);
    FreeMediaType(mt);
    return out;
  }

  ComPtr<TypeSource> source;
  ComPtr<PacketSink> sink;
  bool connected = false;

 private:
  // Downstream first, the order that Pause and Stop follow.
  std::vector<IBaseFilter*> Filters() {
    return {sink.Get(), compressor_.Get(), source.Get()};
  }
  ComPtr<IBaseFilter> compressor_;
};

// Samples decoded from packets of the stream the media type describes.
int64_t DecodedSamples(const AM_MEDIA_TYPE& mt, const std::vector<std::vector<uint8_t>>& packets) {
  const WAVEFORMATEX* wf = WaveFormat(mt);
  // Only a type with a wave format is decoded; anything else gives -1.
  if (!wf) return -1;
  // The format tag is mapped to an FFmpeg codec through the RIFF audio tag table that AVI uses.
  // PCM is mapped by hand to signed 16-bit little-endian.
  const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
  AVCodecID id = wf->wFormatTag == WAVE_FORMAT_PCM ? AV_CODEC_ID_PCM_S16LE : av_codec_get_id(tags, wf->wFormatTag);
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) return -1;
  // Raw packets come with no container, so rate, channels, block size, bit rate and bits per
  // sample are copied from the wave format. The ADPCM decoders need block_align to split their
  // blocks.
  ctx->sample_rate = static_cast<int>(wf->nSamplesPerSec);
  av_channel_layout_default(&ctx->ch_layout, wf->nChannels);
  ctx->block_align = wf->nBlockAlign;
  ctx->bit_rate = static_cast<int64_t>(wf->nAvgBytesPerSec) * 8;
  ctx->bits_per_coded_sample = wf->wBitsPerSample;
  // The cbSize bytes after the WAVEFORMATEX are the codec's private data. av_mallocz zeroes the
  // padding FFmpeg requires after it.
  if (wf->cbSize) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(wf->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, mt.pbFormat + sizeof(WAVEFORMATEX), wf->cbSize);
    ctx->extradata_size = wf->cbSize;
  }
  int64_t samples = -1;
  if (avcodec_open2(ctx, codec, nullptr) >= 0) {
    samples = 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Each packet is copied into an FFmpeg packet of its own size. A packet the decoder refuses is
    // passed over instead of ending the count.
    for (const auto& p : packets) {
      av_new_packet(pkt, static_cast<int>(p.size()));
      std::memcpy(pkt->data, p.data(), p.size());
      if (avcodec_send_packet(ctx, pkt) >= 0)
        while (avcodec_receive_frame(ctx, frame) >= 0) samples += frame->nb_samples;
      av_packet_unref(pkt);
    }
    // Flushing collects the samples the decoder still holds back, such as the delay of an MPEG
    // decoder.
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) >= 0) samples += frame->nb_samples;
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&ctx);
  return samples;
}

// Sound of any rate, 8 or 16 bits, mono or stereo goes in; what comes out decodes to the same
// length, at a rate the coding knows, with times that span it.
TEST(Compression, AudioOfEveryShapeCodesToTheSameLength) {
  struct Shape {
    int rate, channels, bits;
  };
  // Rates from 8000 to 48000 Hz; 8 and 16 bits, and mono and stereo, each occur at least twice.
  const Shape shapes[] = {{22050, 1, 8}, {48000, 2, 16}, {8000, 1, 16}, {44100, 2, 8}};
  // Every audio compressor in the list is tried with every shape.
  for (const auto& c : dshow::Compressors()) {
    if (c.category != kAudio) continue;
    for (const auto& shape : shapes) {
      SCOPED_TRACE(Utf16ToUtf8(c.name) + " " + std::to_string(shape.rate) + " Hz " +
                   std::to_string(shape.channels) + " ch " + std::to_string(shape.bits) + " bits");
      DirectChain chain(dshow::MakePcmAudioType(shape.rate, shape.channels, shape.bits), Bind(kAudio, c.name));
      ASSERT_TRUE(chain.connected);
      // Half a second of a tone, in tenths of a second.
      const int block = shape.channels * shape.bits / 8;
      int64_t total = 0;
      for (int piece = 0; piece < 5; ++piece) {
        // A tenth of a second each, for example 2205 samples at 22050 Hz; five pieces make half a
        // second.
        int count = shape.rate / 10;
        auto tone = [&](BYTE* data) {
          for (int i = 0; i < count; ++i) {
            // A half-scale 440 Hz sine whose index is total + i, the absolute sample number, so
            // the wave continues smoothly across pieces.
            double v = std::sin(2 * 3.14159265 * 440 * static_cast<double>(total + i) / shape.rate) * 0.5;
            for (int ch = 0; ch < shape.channels; ++ch) {
              if (shape.bits == 8) {
                // 8-bit PCM is unsigned around 128. 16-bit samples are signed and copied in the
                // machine's byte order.
                data[i * block + ch] = static_cast<uint8_t>(128 + v * 127);
              } else {
                auto x = static_cast<int16_t>(v * 32767);
                std::memcpy(data + i * block + ch * 2, &x, 2);
              }
            }
          }
        };
        // Times in 100 ns units from the sample count: at 22050 Hz the second piece runs from 2205
        // * UNITS / 22050 = 1000000 to 2000000.
        EXPECT_EQ(chain.Deliver(count * block, total * UNITS / shape.rate, (total + count) * UNITS / shape.rate, tone),
                  S_OK);
        total += count;
      }
      chain.Finish();

      MediaType out = chain.OutputType();
      const WAVEFORMATEX* wf = WaveFormat(out);
      ASSERT_TRUE(wf);
      // The output's format tag must equal the compressor's listed fourcc.
      EXPECT_EQ(wf->wFormatTag, c.fourcc);
      EXPECT_EQ(wf->nChannels, shape.channels);
      // The coders' delay and last frame add a little (at 8000 Hz a layer 3 frame is 72 ms).
      double seconds = static_cast<double>(DecodedSamples(out, chain.sink->packets)) / wf->nSamplesPerSec;
      // 0.49 to 0.66 seconds: half a second less a little rounding, up to the delay and padded
      // last frame the comment above allows for.
      EXPECT_GE(seconds, 0.49);
      EXPECT_LE(seconds, 0.66);
      // The times on the output samples must span about the same half second as the decoded sound.
      double span = static_cast<double>(chain.sink->last - chain.sink->first) / UNITS;
      EXPECT_GE(span, 0.49);
      EXPECT_LE(span, 0.66);
    }
  }
}

// A stereo MPEG audio stream whose frames turn mono part-way (MPEG audio frames each tell their
// own channels) decodes through the graph to stereo throughout: the mono frames on both sides at
// their own level, as a mono stream plays, and at the change the conversion follows the frames.
TEST(Decoding, MonoFramesOfAStereoStreamComeOutOnBothSidesAtFullLevel) {
  constexpr int kRate = 44100;
  constexpr double kAmplitude = 12000;
  // A second of a tone coded as MPEG layer 2 by its compressor, in stereo or mono.
  auto code = [&](int channels, MediaType* type) {
    DirectChain coder(dshow::MakePcmAudioType(kRate, channels, 16), Bind(kAudio, u"MPEG Layer-2"));
    EXPECT_TRUE(coder.connected);
    for (int piece = 0; piece < 10; ++piece) {
      const int count = kRate / 10, first = piece * count;
      auto tone = [&](BYTE* data) {
        for (int i = 0; i < count; ++i) {
          // 441 Hz at 44100 Hz is exactly 100 samples per period.
          auto x = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * 441 * (first + i) / kRate)));
          for (int c = 0; c < channels; ++c) std::memcpy(data + 2 * (i * channels + c), &x, 2);
        }
      };
      EXPECT_EQ(coder.Deliver(2 * channels * count, int64_t{first} * UNITS / kRate,
                              int64_t{first + count} * UNITS / kRate, tone),
                S_OK);
    }
    coder.Finish();
    if (type) *type = coder.OutputType();
    return coder.sink->packets;
  };
  MediaType stereoType;
  const auto stereo = code(2, &stereoType);
  const auto mono = code(1, nullptr);
  // Both codings must have produced packets, and the stereo type, which the decoder is connected
  // with, must say two channels.
  ASSERT_FALSE(stereo.empty() || mono.empty());
  ASSERT_TRUE(WaveFormat(stereoType) && WaveFormat(stereoType)->nChannels == 2);

  ComPtr<IBaseFilter> decoder;
  // The decoder is made from its registered class and connected with the stereo type only. It
  // never receives a type for the mono frames, only the frames themselves.
  ASSERT_EQ(dshow::CreateRegisteredFilter(MakeGuid("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}"), decoder.put()),
            S_OK) << "MPEG Audio Decoder";
  DirectChain chain(stereoType, decoder);
  ASSERT_TRUE(chain.connected);
  // Each packet is stamped as 1152 samples of time, the length of a layer 2 frame. At 44100 Hz
  // that is 261224.49 units, truncated to 261224.
  REFERENCE_TIME at = 0;
  // The stereo packets go first, then the mono ones, as one stream.
  for (const auto* part : {&stereo, &mono})
    for (const auto& packet : *part) {
      const REFERENCE_TIME next = at + int64_t{1152} * UNITS / kRate;
      ASSERT_EQ(chain.Deliver(static_cast<LONG>(packet.size()), at, next,
                              [&](BYTE* data) { std::memcpy(data, packet.data(), packet.size()); }),
                S_OK);
      at = next;
    }
  chain.Finish();
  MediaType out = chain.OutputType();
  const WAVEFORMATEX* pcm = WaveFormat(out);
  ASSERT_TRUE(pcm);
  ASSERT_EQ(pcm->nChannels, 2);
  ASSERT_EQ(pcm->wBitsPerSample, 16);
  // Interleaved 16-bit samples are scaled by 1/32768 into floats for a two-channel sound at 44100
  // Hz.
  fixtures::DecodedSound sound{2, kRate, {}};
  for (const auto& p : chain.sink->packets)
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      int16_t v = 0;
      std::memcpy(&v, p.data() + i, 2);
      sound.samples.push_back(v / 32768.0f);
    }
  // The time where the mono part starts. For example, 39 stereo packets give 39 * 1152 / 44100,
  // about 1.019 seconds.
  const double second = static_cast<double>(stereo.size() * 1152) / kRate;  // where the mono frames start
  // At least 0.9 seconds of the mono part must have come out, at two samples per time point.
  ASSERT_GE(sound.samples.size(), static_cast<size_t>(2 * (second + 0.9) * kRate));
  // The middle of each part, away from the coder's start and end.
  const double tone = 20 * std::log10(kAmplitude / 32768.0 / std::sqrt(2.0));
  for (int channel : {0, 1}) {
    // Both channels must sit within 0.25 dB of that level, in the stereo part and in the mono part
    // alike.
    EXPECT_NEAR(sound.Level(channel, 0.25, 0.75), tone, 0.25) << "stereo frames, channel " << channel;
    EXPECT_NEAR(sound.Level(channel, second + 0.25, second + 0.75), tone, 0.25) << "mono frames, channel " << channel;
  }
}

// The colour at the centres of the top and the bottom half of the first picture coded in the
// packets (RGB, 3 bytes each), or nothing when they do not decode.
std::optional<std::pair<std::array<int, 3>, std::array<int, 3>>> TopAndBottom(
    const AM_MEDIA_TYPE& mt, const std::vector<std::vector<uint8_t>>& packets) {
  // Only video types with a VIDEOINFOHEADER are decoded. The codec comes from the compression
  // fourcc through FFmpeg's RIFF video tags.
  const VIDEOINFOHEADER* vih = VideoInfo(mt);
  if (!vih) return std::nullopt;
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodec* codec = avcodec_find_decoder(av_codec_get_id(tags, vih->bmiHeader.biCompression));
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) return std::nullopt;
  ctx->width = vih->bmiHeader.biWidth;
  // A negative height marks a top-down picture, and the decoder takes the magnitude.
  ctx->height = std::abs(vih->bmiHeader.biHeight);
  ctx->codec_tag = vih->bmiHeader.biCompression;
  ctx->bits_per_coded_sample = vih->bmiHeader.biBitCount;
  // Bytes past the VIDEOINFOHEADER are the codec's private data and go to the decoder as
  // extradata.
  size_t extra = mt.cbFormat - sizeof(VIDEOINFOHEADER);
  if (extra) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, mt.pbFormat + sizeof(VIDEOINFOHEADER), extra);
    ctx->extradata_size = static_cast<int>(extra);
  }
  std::optional<std::pair<std::array<int, 3>, std::array<int, 3>>> result;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) >= 0) {
    // Stops at the first packet that yields a picture.
    for (size_t i = 0; i < packets.size() && !result; ++i) {
      av_new_packet(pkt, static_cast<int>(packets[i].size()));
      std::memcpy(pkt->data, packets[i].data(), packets[i].size());
      if (avcodec_send_packet(ctx, pkt) >= 0 && avcodec_receive_frame(ctx, frame) >= 0) {
        int w = frame->width, h = frame->height;
        std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
        // Converts whatever pixel format the decoder produced into RGB24 at the same size, so both
        // centres can be read the same way.
        SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                         AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {rgb.data()};
        int dstStride[4] = {w * 3};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
        sws_freeContext(sws);
        auto at = [&](int y) {
          // The middle column of row y: for 64x48, rows 12 and 36 at column 32.
          const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + w / 2) * 3;
          return std::array<int, 3>{p[0], p[1], p[2]};
        };
        result = std::make_pair(at(h / 4), at(h * 3 / 4));
      }
      av_packet_unref(pkt);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return result;
}

// A red top half over a blue bottom half in every input layout the compressors take (bottom-up
// and top-down RGB of each depth, packed and planar YUV): the coded picture keeps it upright and
// its colours in place.
TEST(Compression, EveryInputLayoutKeepsThePictureUpright) {
  struct Layout {
    const char* what;
    GUID subtype;
    int bits;
    AVPixelFormat format;
    bool topDown;
    bool swapChroma;
  };
  // Each entry pairs a subtype with the FFmpeg layout of its bytes. DIB RGB is stored blue first,
  // hence BGRA and BGR24. YV12 shares YUV420P's layout with its chroma planes swapped.
  const Layout layouts[] = {
      {"RGB32", MEDIASUBTYPE_RGB32, 32, AV_PIX_FMT_BGRA, false, false},
      {"RGB24", MEDIASUBTYPE_RGB24, 24, AV_PIX_FMT_BGR24, false, false},
      {"RGB24 top-down", MEDIASUBTYPE_RGB24, 24, AV_PIX_FMT_BGR24, true, false},
      {"RGB565", MEDIASUBTYPE_RGB565, 16, AV_PIX_FMT_RGB565LE, false, false},
      {"RGB555", MEDIASUBTYPE_RGB555, 16, AV_PIX_FMT_RGB555LE, false, false},
      {"YUY2", MEDIASUBTYPE_YUY2, 16, AV_PIX_FMT_YUYV422, true, false},
      {"IYUV", MEDIASUBTYPE_IYUV, 12, AV_PIX_FMT_YUV420P, true, false},
      {"YV12", MEDIASUBTYPE_YV12, 12, AV_PIX_FMT_YUV420P, true, true},
  };
  const int w = 64, h = 48;
  std::vector<uint8_t> picture(static_cast<size_t>(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = picture.data() + (static_cast<size_t>(y) * w + x) * 3;
      // Green stays 0 because the vector starts zeroed.
      p[0] = y < h / 2 ? 255 : 0;  // red on top
      p[2] = y < h / 2 ? 0 : 255;  // blue below
    }
  for (const char16_t* name : {u"FFV1 Lossless Compressor", u"Motion JPEG Compressor"}) {
    for (const auto& l : layouts) {
      SCOPED_TRACE(Utf16ToUtf8(name) + " " + l.what);
      MediaType in = dshow::MakeRgbVideoType(w, h, l.bits, UNITS / 25, l.subtype);
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(in.pbFormat);
      int size = av_image_get_buffer_size(l.format, w, h, 1);
      // For YUV, the subtype's fourcc goes into biCompression and the size is the plain image
      // size. For RGB, rows are padded to DibStride, and a negative height marks a top-down
      // picture.
      if (l.format == AV_PIX_FMT_YUYV422 || l.format == AV_PIX_FMT_YUV420P) {
        uint32_t fourcc = 0;
        IsFourCCSubtype(l.subtype, &fourcc);
        vih->bmiHeader.biCompression = fourcc;
      } else {
        size = DibStride(w, l.bits) * h;
        if (l.topDown) vih->bmiHeader.biHeight = -h;
      }
      // The header's image size and the type's sample size carry the same byte count.
      vih->bmiHeader.biSizeImage = static_cast<uint32_t>(size);
      in.lSampleSize = static_cast<uint32_t>(size);

      DirectChain chain(in, Bind(kVideo, name));
      ASSERT_TRUE(chain.connected);
      // Our picture into the layout (rows of bottom-up RGB from the last in memory).
      auto draw = [&](BYTE* data) {
        uint8_t* planes[4] = {};
        int strides[4] = {};
        if (l.format == AV_PIX_FMT_YUYV422 || l.format == AV_PIX_FMT_YUV420P) {
          // The YUV planes lie back to back in data with alignment 1, which matches the size
          // computed above.
          av_image_fill_arrays(planes, strides, data, l.format, w, h, 1);
          if (l.swapChroma) std::swap(planes[1], planes[2]);
        } else {
          int stride = DibStride(w, l.bits);
          // Bottom-up RGB starts at the last row in memory and uses a negative stride. For RGB24
          // at width 64 the stride is 192, so row 0 is written at byte 192 * 47.
          planes[0] = l.topDown ? data : data + static_cast<ptrdiff_t>(stride) * (h - 1);
          strides[0] = l.topDown ? stride : -stride;
        }
        SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, l.format, SWS_POINT, nullptr, nullptr, nullptr);
        const uint8_t* src[4] = {picture.data()};
        int srcStride[4] = {w * 3};
        sws_scale(sws, src, srcStride, 0, h, planes, strides);
        sws_freeContext(sws);
      };
      // A single frame, stamped 0 to UNITS / 25.
      EXPECT_EQ(chain.Deliver(size, 0, UNITS / 25, draw), S_OK);
      chain.Finish();
      auto colours = TopAndBottom(chain.OutputType(), chain.sink->packets);
      ASSERT_TRUE(colours);
      auto [top, bottom] = *colours;
      // The bounds are loose enough for Motion JPEG's loss, yet an upside-down or channel-swapped
      // picture fails both halves.
      EXPECT_GT(top[0], 180);
      EXPECT_LT(top[2], 80);
      EXPECT_LT(bottom[0], 80);
      EXPECT_GT(bottom[2], 180);
    }
  }
}

// Types whose header contradicts itself, or that are not pictures or sound the compressors
// take, are refused at connection.
TEST(Compression, InputTypesThatDoNotDescribeTheirDataAreRefused) {
  // Builds a consistent RGB type, then overwrites biBitCount so the header can contradict the
  // subtype.
  auto video = [](int width, int height, int bits, GUID subtype, int headerBits) {
    MediaType mt = dshow::MakeRgbVideoType(width, height, bits, UNITS / 25, subtype);
    reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biBitCount = static_cast<uint16_t>(headerBits);
    return mt;
  };
  // Overwrites the block size. 16-bit stereo needs 4-byte blocks (2 channels times 2 bytes), so 2
  // contradicts it, as 4 does for 8-bit mono.
  auto audio = [](int channels, int bits, int blockAlign) {
    MediaType mt = dshow::MakePcmAudioType(44100, channels, bits);
    reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nBlockAlign = static_cast<uint16_t>(blockAlign);
    return mt;
  };
  struct Case {
    const char* what;
    CLSID category;
    MediaType type;
    bool accepted;
  };
  const Case cases[] = {
      {"RGB24", kVideo, video(64, 48, 24, MEDIASUBTYPE_RGB24, 24), true},
      {"RGB32 claiming 24 bits", kVideo, video(64, 48, 32, MEDIASUBTYPE_RGB32, 24), false},
      {"RGB24 claiming 32 bits", kVideo, video(64, 48, 24, MEDIASUBTYPE_RGB24, 32), false},
      {"no width", kVideo, video(0, 48, 24, MEDIASUBTYPE_RGB24, 24), false},
      {"no height", kVideo, video(64, 0, 24, MEDIASUBTYPE_RGB24, 24), false},
      {"sound at a video input", kVideo, dshow::MakePcmAudioType(44100, 2, 16), false},
      {"16-bit stereo", kAudio, audio(2, 16, 4), true},
      {"16-bit stereo with 2-byte blocks", kAudio, audio(2, 16, 2), false},
      {"8-bit mono with 4-byte blocks", kAudio, audio(1, 8, 4), false},
      {"six channels", kAudio, dshow::MakePcmAudioType(44100, 6, 16), false},
      {"a picture at a sound input", kAudio, video(64, 48, 24, MEDIASUBTYPE_RGB24, 24), false},
  };
  for (const auto& c : cases) {
    // One video and one audio compressor stand for their categories.
    const char16_t* name = c.category == kVideo ? u"Motion JPEG Compressor" : u"Microsoft ADPCM";
    ComPtr<IPin> in = PinNamed(Bind(c.category, name).Get(), "XForm In");
    // A fresh instance for each case; QueryAccept asks about the type without making a connection.
    EXPECT_EQ(in->QueryAccept(&c.type) == S_OK, c.accepted) << c.what;
  }
}

TEST(Compression, BothCompressorsInOneGraph) {
  // MPEG-4 pictures and layer 3 sound in one graph, each spliced in by CompressionGraph's loop.
  fixtures::Probe probe = CompressAndProbe(Bind(kVideo, u"MPEG-4 Video Compressor").Get(),
                                           Bind(kAudio, u"MPEG Layer-3").Get(), Target("both.avi"));
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_TRUE(probe.First("video") && probe.First("audio"));
  EXPECT_EQ(probe.First("video")->codecName, "mpeg4");
  EXPECT_EQ(probe.First("video")->frames, 25);
  EXPECT_EQ(probe.First("audio")->codecName, "mp3");
}

// From 320x240 on, pictures are converted on several threads: the frames stay whole and in order.
TEST(Compression, LargePicturesKeepTheirFrames) {
  fixtures::Options o;
  o.width = 320;
  o.height = 240;
  // 0.4 seconds gives the 10 frames checked below.
  o.seconds = 0.4;
  o.audio = false;
  std::string source = fixtures::Make(fixtures::Kind::AviMjpegPcm, fixtures::ScratchFolder("enc-fixtures"), o);
  for (const char16_t* name : {u"Motion JPEG Compressor", u"MPEG-4 Video Compressor"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    // Both compressors write the same target; CompressionGraph removes it before each run.
    std::string target = Target("large.avi");
    auto g = CompressionGraph(source, target, Bind(kVideo, name).Get(), nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
    std::vector<int> numbers = fixtures::DecodedFrameNumbers(target);
    ASSERT_EQ(numbers.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
  }
}

// A run stopped at once and a second run from the start: the encoders start afresh and the
// second file holds every frame and the whole sound.
TEST(Compression, RunsAgainAfterAStop) {
  ComPtr<IBaseFilter> video = Bind(kVideo, u"Motion JPEG Compressor");
  ComPtr<IBaseFilter> audio = Bind(kAudio, u"Microsoft ADPCM");
  std::string target = Target("again.avi");
  auto g = CompressionGraph(FixtureOf(160, 120, true), target, video.Get(), audio.Get());
  ASSERT_TRUE(g);
  ComPtr<IMediaControl> mc = g.As<IMediaControl>();
  ASSERT_EQ(mc->Run(), S_OK);
  ASSERT_EQ(mc->Stop(), S_OK);
  // Rewinds to 0 before the second run, so RunToEnd writes the file from the start.
  ASSERT_EQ(g.As<IMediaPosition>()->put_CurrentPosition(0), S_OK);
  EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
  fixtures::Probe probe = fixtures::RunFfprobe(target);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_TRUE(probe.First("video") && probe.First("audio"));
  EXPECT_EQ(probe.First("video")->frames, 25);
  EXPECT_EQ(probe.First("audio")->codecName, "adpcm_ms");
  EXPECT_NEAR(DecodedAudioSeconds(target), 1.0, 0.1);
}

// A pass-through filter in front of the compressor that counts the deliveries the compressor
// refused (a stopping graph's refusals aside), as the join's watch filter does.
class DeliveryWatch : public dshow::InPlaceTransformFilter {
 public:
  DeliveryWatch() : InPlaceTransformFilter(u"Delivery Watch", GUID_NULL, false) {}
  // Accepts any type, so it can sit between whatever upstream pin and the compressor.
  HRESULT CheckInputType(const AM_MEDIA_TYPE&) override { return S_OK; }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
  HRESULT Receive(dshow::Pin* pin, IMediaSample* sample) override {
    // The base Receive passes the sample on to the compressor and returns its answer.
    // VFW_E_WRONG_STATE is left out of the count because a stopping graph refuses samples with it.
    HRESULT hr = InPlaceTransformFilter::Receive(pin, sample);
    if (FAILED(hr) && hr != VFW_E_WRONG_STATE) ++refused;
    if (SUCCEEDED(hr)) ++passed;
    return hr;
  }
  // Atomic because Receive runs on the streaming thread while the test reads the counts.
  std::atomic<int> refused{0};
  std::atomic<int> passed{0};
};

// A frame size the encoder cannot take: the samples are refused while the graph runs (not at
// connection), the filter in front sees the refusal, and the run ends with an error event
// carrying it; never a hang. A size the encoder takes passes every frame.
TEST(Compression, RefusedFrameSizeIsSeenInFrontAndEndsTheRunWithAnErrorEvent) {
  struct Case {
    const char16_t* name;
    int width, height;
    bool refused;
  };
  // Odd sizes that some encoders refuse, followed by three sizes that must pass.
  const Case cases[] = {{u"CVID Compressor", 162, 122, true},
                        {u"MSVC Compressor", 162, 122, true},
                        {u"Windows Media Video 8", 161, 121, true},
                        {u"HFYU Lossless Compressor", 161, 120, false},  // codes RGB then
                        {u"MSVC Compressor", 160, 120, false},
                        {u"MPEG-4 Video Compressor", 161, 121, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    ComPtr<IBaseFilter> compressor = Bind(kVideo, c.name);
    ASSERT_TRUE(compressor);
    std::string target = Target("refused.avi");
    auto g = CompressionGraph(FixtureOf(c.width, c.height, false), target, compressor.Get(), nullptr);
    ASSERT_TRUE(g);
    // Splice the watch in front of the compressor.
    auto watch = MakeComObject<DeliveryWatch>();
    ComPtr<IPin> in = PinNamed(compressor.Get(), "XForm In");
    ComPtr<IPin> upstream = Peer(in.Get());
    ASSERT_TRUE(upstream);
    ASSERT_EQ(g->Disconnect(upstream.Get()), S_OK);
    ASSERT_EQ(g->Disconnect(in.Get()), S_OK);
    ASSERT_EQ(g->AddFilter(watch.Get(), u"Delivery Watch"), S_OK);
    // ConnectDirect, so the graph inserts nothing between the watch and the compressor.
    ASSERT_EQ(g->ConnectDirect(upstream.Get(), PinNamed(watch.Get(), "Input").Get(), nullptr), S_OK);
    ASSERT_EQ(g->ConnectDirect(PinNamed(watch.Get(), "Output").Get(), in.Get(), nullptr), S_OK);

    ComPtr<IMediaControl> mc = g.As<IMediaControl>();
    ComPtr<IMediaEvent> ev = g.As<IMediaEvent>();
    ASSERT_EQ(mc->Run(), S_OK);
    LONG code = 0, last = 0;
    LONG_PTR p1 = 0, p2 = 0;
    HRESULT reported = S_OK;
    // Waits at most 30 seconds per event. A timeout ends the loop with last still holding the
    // previous code, which then fails the expectations instead of hanging the test.
    while (SUCCEEDED(ev->GetEvent(&code, &p1, &p2, 30000))) {
      // EC_ERRORABORT carries the failing HRESULT as its first parameter.
      if (code == EC_ERRORABORT) reported = static_cast<HRESULT>(p1);
      // Event parameters must be freed after each GetEvent.
      ev->FreeEventParams(code, p1, p2);
      last = code;
      if (code == EC_ERRORABORT || code == EC_COMPLETE) break;
    }
    mc->Stop();
    if (c.refused) {
      EXPECT_EQ(last, EC_ERRORABORT);
      EXPECT_TRUE(FAILED(reported));
      // The reported error must be the encoder's refusal, not the wrong-state code of a stopping
      // graph.
      EXPECT_NE(reported, VFW_E_WRONG_STATE);
      EXPECT_GE(watch->refused.load(), 1);
      // No sample may pass, so the very first frame was refused.
      EXPECT_EQ(watch->passed.load(), 0);
    } else {
      EXPECT_EQ(last, EC_COMPLETE);
      EXPECT_EQ(watch->refused.load(), 0);
      EXPECT_EQ(watch->passed.load(), 25);
      std::vector<int> numbers = fixtures::DecodedFrameNumbers(target);
      ASSERT_EQ(numbers.size(), 25u);
      for (int i = 0; i < 25; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
    }
  }
}

// --- Options ----------------------------------------------------------------------------

// Shows the option page through a presenter that fills in the fields and presses OK.
class OptionPages : public testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
  // The settings accepted here become the defaults of new instances: they go back afterwards.
  void TearDown() override {
    SetCompressorDialogPresenter({});
    // Empty settings reset each compressor's defaults, so the next test starts from the built-in
    // ones.
    for (const auto& c : dshow::Compressors()) dshow::SetDefaultCompressorSettings(c.clsid, {});
  }

  // Installs a presenter that, when seen is given, records the title, each spin box's object name,
  // labels named "name" as "label:" plus their text, and the tabs of "pages" as "tab:" plus their
  // text. It then sets each named spin box and accepts or rejects, and its return value tells the
  // caller whether OK was pressed.
  static void Answer(std::map<std::string, int> values, bool accept, std::vector<std::string>* seen = nullptr) {
    // values and accept are captured by value, so the presenter can outlive this call. seen is a
    // pointer that must stay valid while dialogs are shown.
    SetCompressorDialogPresenter([values, accept, seen](QDialog& dialog, OAHWND) {
      if (seen) {
        seen->push_back(dialog.windowTitle().toStdString());
        for (auto* s : dialog.findChildren<QSpinBox*>()) seen->push_back(s->objectName().toStdString());
        for (auto* l : dialog.findChildren<QLabel*>())
          if (l->objectName() == "name") seen->push_back("label:" + l->text().toStdString());
        if (auto* tabs = dialog.findChild<QTabWidget*>("pages"))
          for (int i = 0; i < tabs->count(); ++i) seen->push_back("tab:" + tabs->tabText(i).toStdString());
      }
      for (auto& [name, value] : values) {
        auto* spin = dialog.findChild<QSpinBox*>(QString::fromStdString(name));
        // A field the dialog lacks fails the test, so a wrong field name shows up here.
        EXPECT_TRUE(spin) << name;
        if (spin) spin->setValue(value);
      }
      if (accept) dialog.accept(); else dialog.reject();
      return accept;
    });
  }

  // Compresses the test clip with a compressor configured through its option page.
  static std::string CompressWith(REFCLSID category, const std::u16string& name,
                                  std::map<std::string, int> values, const std::string& file) {
    ComPtr<IBaseFilter> f = Bind(category, name);
    EXPECT_TRUE(f);
    if (!f) return {};
    // The settings are entered through the dialog before the graph exists; OK stores them on this
    // instance.
    Answer(std::move(values), true);
    EXPECT_EQ(f.As<IAMVfwCompressDialogs>()->ShowDialog(VfwCompressDialog_Config, 0), S_OK);
    std::string target = Target(file);
    bool video = category == kVideo;
    // Audio runs need a clip with sound; video runs get one without.
    auto g = CompressionGraph(FixtureOf(160, 120, !video), target, video ? f.Get() : nullptr,
                              video ? nullptr : f.Get());
    EXPECT_TRUE(g);
    if (g) {
      EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
    }
    return target;
  }
  static std::string CompressWith(const std::u16string& name, std::map<std::string, int> values,
                                  const std::string& file) {
    return CompressWith(kVideo, name, std::move(values), file);
  }
};

TEST_F(OptionPages, QueriesTellWhichCompressorsHaveThem) {
  struct Case {
    CLSID category;
    const char16_t* name;
    HRESULT config;
  };
  // Compressors without options answer S_FALSE to the configure query, and every compressor
  // answers S_OK to the about query.
  const Case cases[] = {{kVideo, u"MPEG-4 Video Compressor", S_OK},
                        {kVideo, u"Motion JPEG Compressor", S_OK},
                        {kVideo, u"CVID Compressor", S_FALSE},
                        {kVideo, u"FFV1 Lossless Compressor", S_FALSE},
                        {kAudio, u"MPEG Layer-3", S_OK},
                        {kAudio, u"PCM", S_FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    ComPtr<IAMVfwCompressDialogs> d = Bind(c.category, c.name).As<IAMVfwCompressDialogs>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ShowDialog(VfwCompressDialog_QueryConfig, 0), c.config);
    EXPECT_EQ(d->ShowDialog(VfwCompressDialog_QueryAbout, 0), S_OK);
    if (c.config != S_OK) {
      // Asking for the configure box of a compressor without options answers E_NOTIMPL.
      EXPECT_EQ(d->ShowDialog(VfwCompressDialog_Config, 0), E_NOTIMPL);
    }
  }
}

TEST_F(OptionPages, PagesShowTheFieldsOfTheCodecAndAboutShowsItsName) {
  std::vector<std::string> seen;
  // Cancels and records what is shown.
  Answer({}, false, &seen);
  auto mpeg4 = Bind(kVideo, u"MPEG-4 Video Compressor").As<IAMVfwCompressDialogs>();
  // Cancel answers S_FALSE.
  EXPECT_EQ(mpeg4->ShowDialog(VfwCompressDialog_Config, 0), S_FALSE);  // cancelled
  // The title first, then the spin boxes in their order.
  EXPECT_EQ(seen, (std::vector<std::string>{"MPEG-4 Video Compressor Settings", "quality",
                                            "keyFrameInterval", "dataRate"}));
  seen.clear();
  auto mjpeg = Bind(kVideo, u"Motion JPEG Compressor").As<IAMVfwCompressDialogs>();
  mjpeg->ShowDialog(VfwCompressDialog_Config, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Motion JPEG Compressor Settings", "quality"}));
  seen.clear();
  EXPECT_EQ(mjpeg->ShowDialog(VfwCompressDialog_About, 0), S_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"About Motion JPEG Compressor",
                                            "label:<b>Motion JPEG Compressor</b>"}));
  // An unknown dialog code answers E_INVALIDARG.
  EXPECT_EQ(mjpeg->ShowDialog(0x40, 0), E_INVALIDARG);
}

TEST_F(OptionPages, CancelKeepsTheSettingsAndOkKeepsThemForNewInstances) {
  auto first = Bind(kVideo, u"Microsoft MPEG-4 Video Codec V2").As<IAMVfwCompressDialogs>();
  std::vector<uint8_t> before(kCompressorStateSize);
  // Used as both input and output: the buffer's size going in, the bytes written coming out.
  int32_t size = kCompressorStateSize;
  ASSERT_EQ(first->GetState(before.data(), &size), S_OK);
  // Cancel must leave the state exactly as it was.
  Answer({{"quality", 7}}, false);
  EXPECT_EQ(first->ShowDialog(VfwCompressDialog_Config, 0), S_FALSE);
  std::vector<uint8_t> after(kCompressorStateSize);
  first->GetState(after.data(), &size);
  EXPECT_EQ(before, after);
  Answer({{"quality", 7}, {"keyFrameInterval", 9}}, true);
  EXPECT_EQ(first->ShowDialog(VfwCompressDialog_Config, 0), S_OK);
  // An instance made after OK starts from the accepted settings.
  auto second = Bind(kVideo, u"Microsoft MPEG-4 Video Codec V2").As<IAMVfwCompressDialogs>();
  second->GetState(after.data(), &size);
  EXPECT_NE(before, after);
  std::vector<uint8_t> firstNow(kCompressorStateSize);
  first->GetState(firstNow.data(), &size);
  // The first instance now holds the same state as the new one.
  EXPECT_EQ(firstNow, after);
}

TEST_F(OptionPages, StateRoundTripsAndBadBlobsAreRefused) {
  auto a = Bind(kVideo, u"Windows Media Video 7").As<IAMVfwCompressDialogs>();
  auto b = Bind(kVideo, u"Windows Media Video 7").As<IAMVfwCompressDialogs>();
  int32_t size = 0;
  // A null buffer asks only for the size.
  ASSERT_EQ(a->GetState(nullptr, &size), S_OK);
  ASSERT_EQ(size, kCompressorStateSize);
  std::vector<uint8_t> blob(static_cast<size_t>(size));
  ASSERT_EQ(a->GetState(blob.data(), &size), S_OK);
  // Change the quality word and hand it to the other instance.
  int32_t quality = 33;
  // Offset 8 holds quality. The table below shows the full layout: magic at 0, version at 4,
  // quality at 8, key-frame interval at 12 and data rate at 16, each a 32-bit word.
  std::memcpy(blob.data() + 8, &quality, 4);
  ASSERT_EQ(b->SetState(blob.data(), size), S_OK);
  std::vector<uint8_t> back(blob.size());
  ASSERT_EQ(b->GetState(back.data(), &size), S_OK);
  EXPECT_EQ(back, blob);

  struct Bad {
    const char* what;
    size_t offset;
    int32_t value;
    int32_t size;
  };
  // Each entry breaks one rule: too short, wrong magic, wrong version, quality outside 1 to 100,
  // negative interval or negative rate.
  const Bad bad[] = {{"short", 0, 0, kCompressorStateSize - 1},
                     {"magic", 0, 0x12345678, kCompressorStateSize},
                     {"version", 4, 99, kCompressorStateSize},
                     {"quality 0", 8, 0, kCompressorStateSize},
                     {"quality 101", 8, 101, kCompressorStateSize},
                     {"negative interval", 12, -1, kCompressorStateSize},
                     {"negative rate", 16, -5, kCompressorStateSize}};
  for (const auto& x : bad) {
    std::vector<uint8_t> broken = blob;
    std::memcpy(broken.data() + x.offset, &x.value, 4);
    EXPECT_EQ(b->SetState(broken.data(), x.size), E_INVALIDARG) << x.what;
  }
  EXPECT_EQ(b->SetState(nullptr, kCompressorStateSize), E_POINTER);
  int32_t small = 4;
  // A buffer smaller than the state is refused.
  EXPECT_EQ(b->GetState(blob.data(), &small), E_INVALIDARG);
  // After all the refusals, b still holds the state set earlier.
  ASSERT_EQ(b->GetState(back.data(), &size), S_OK);
  EXPECT_EQ(back, blob) << "a refused blob changed the settings";
}

TEST_F(OptionPages, QualityReachesTheEncoder) {
  // dataRate is 0 in both runs, so only quality differs between them.
  std::string low = CompressWith(u"MPEG-4 Video Compressor", {{"quality", 1}, {"dataRate", 0}}, "q-low.avi");
  std::string high = CompressWith(u"MPEG-4 Video Compressor", {{"quality", 100}, {"dataRate", 0}}, "q-high.avi");
  auto lowSize = std::filesystem::file_size(low);
  auto highSize = std::filesystem::file_size(high);
  // At least twice the bytes at the highest quality. Motion JPEG, checked next, needs only 40%
  // more.
  EXPECT_GT(highSize, lowSize * 2) << "low " << lowSize << " high " << highSize;
  std::string mjLow = CompressWith(u"Motion JPEG Compressor", {{"quality", 1}}, "mj-low.avi");
  std::string mjHigh = CompressWith(u"Motion JPEG Compressor", {{"quality", 100}}, "mj-high.avi");
  EXPECT_GT(std::filesystem::file_size(mjHigh), std::filesystem::file_size(mjLow) * 7 / 5);
}

// The clip's pictures are too simple for a video rate to show in a second of film; the sound
// encoders keep their rate exactly.
TEST_F(OptionPages, DataRateReachesTheEncoder) {
  std::string small = CompressWith(kAudio, u"MPEG Layer-3", {{"dataRate", 32}}, "rate-32.avi");
  std::string large = CompressWith(kAudio, u"MPEG Layer-3", {{"dataRate", 192}}, "rate-192.avi");
  std::string plain = Target("rate-none.avi");
  // The same clip copied without compression. Subtracting its size from both compressed files and
  // then taking their difference leaves only the difference in sound bytes.
  auto g = CompressionGraph(FixtureOf(160, 120, true), plain, nullptr, nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(RunToEnd(g.Get()), EC_COMPLETE);
  // The difference of the sound bytes: 160 kbit/s for a second is 20000 bytes.
  auto smallSound = std::filesystem::file_size(small) - std::filesystem::file_size(plain);
  auto largeSound = std::filesystem::file_size(large) - std::filesystem::file_size(plain);
  // (192 - 32) kbit/s for one second is 160000 bits, or 20000 bytes; 3000 bytes allow for headers
  // and frame rounding.
  EXPECT_NEAR(static_cast<double>(largeSound) - static_cast<double>(smallSound), 20000.0, 3000.0)
      << "32 kbit/s: " << smallSound << " bytes, 192 kbit/s: " << largeSound << " bytes";
}

// Layer 2 knows only a few data rates: another one codes at the usual rate instead of failing.
TEST_F(OptionPages, DataRateLayer2DoesNotTakeFallsBack) {
  // 50 kbit/s is not a layer 2 rate; the run must still end with a full second of mp2 sound.
  std::string target = CompressWith(kAudio, u"MPEG Layer-2", {{"dataRate", 50}}, "mp2-50.avi");
  fixtures::Probe probe = fixtures::RunFfprobe(target);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_TRUE(probe.First("audio"));
  EXPECT_EQ(probe.First("audio")->codecName, "mp2");
  EXPECT_NEAR(DecodedAudioSeconds(target), 1.0, 0.1);
}

TEST_F(OptionPages, KeyFrameIntervalShowsInTheKeyFrames) {
  // An interval of 5 over 25 frames puts key frames at 0, 5, 10, 15 and 20.
  std::string target = CompressWith(u"MPEG-4 Video Compressor", {{"keyFrameInterval", 5}, {"dataRate", 0}}, "key5.avi");
  EXPECT_EQ(KeyFrames(target), "K____K____K____K____K____");
  // An interval of 10 puts them at 0, 10 and 20, leaving four delta frames at the end.
  target = CompressWith(u"Microsoft MPEG-4 Video Codec V3", {{"keyFrameInterval", 10}, {"dataRate", 0}}, "key10.avi");
  EXPECT_EQ(KeyFrames(target), "K_________K_________K____");
}

// The codec manager's way with compressors that have property pages: the about box is the
// frame with the first page, the configure box the frame with all of them.
TEST_F(OptionPages, PropertyPagesInTheFrame) {
  struct Case {
    CLSID category;
    const char16_t* name;
    bool pages;
    const char* field;  // a field of the settings page, its offset in the state blob
    size_t offset;
  };
  // Each offset is that field's word in the state blob, matching the layout the StateRoundTrips
  // test uses.
  const Case cases[] = {{kVideo, u"MPEG-4 Video Compressor", true, "dataRate", 16},
                        {kVideo, u"Motion JPEG Compressor", true, "quality", 8},
                        {kAudio, u"MPEG Layer-2", true, "dataRate", 16},
                        {kVideo, u"HFYU Lossless Compressor", false, "", 0},
                        {kAudio, u"IMA ADPCM", false, "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    ComPtr<IBaseFilter> f = Bind(c.category, c.name);
    ComPtr<ISpecifyPropertyPages> spp = f.As<ISpecifyPropertyPages>();
    // Only compressors with option pages expose ISpecifyPropertyPages.
    ASSERT_EQ(static_cast<bool>(spp), c.pages);
    if (!spp) continue;
    CAUUID pages;
    ASSERT_EQ(spp->GetPages(&pages), S_OK);
    // Two pages, the first being About, as the about check below expects.
    ASSERT_EQ(pages.cElems, 2u);
    IUnknown* objects[] = {f.Get()};
    std::string caption = Utf16ToUtf8(c.name);

    // About: the first page only; OK changes nothing.
    std::vector<std::string> seen;
    Answer({}, true, &seen);
    std::vector<uint8_t> before(kCompressorStateSize), after(kCompressorStateSize);
    int32_t size = kCompressorStateSize;
    f.As<IAMVfwCompressDialogs>()->GetState(before.data(), &size);
    // One page only: the about box.
    EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, c.name, 1, objects, 1, pages.pElems, 0, 0, nullptr), S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{caption, "label:<b>" + caption + "</b>", "tab:About"}));
    f.As<IAMVfwCompressDialogs>()->GetState(after.data(), &size);
    EXPECT_EQ(before, after);

    // Configure: both pages; Cancel keeps the settings, OK applies the edited ones, also to
    // instances made afterwards.
    Answer({{c.field, 48}}, false);
    // Cancel after editing the field leaves the state unchanged.
    EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, c.name, 1, objects, 2, pages.pElems, 0, 0, nullptr), S_OK);
    f.As<IAMVfwCompressDialogs>()->GetState(after.data(), &size);
    EXPECT_EQ(before, after);
    seen.clear();
    Answer({{c.field, 48}}, true, &seen);
    EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, c.name, 1, objects, 2, pages.pElems, 0, 0, nullptr), S_OK);
    // The configure frame shows both tabs, each once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "tab:Settings"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "tab:About"), 1);
    f.As<IAMVfwCompressDialogs>()->GetState(after.data(), &size);
    int32_t value = 0;
    // The edited field's word must now read 48.
    std::memcpy(&value, after.data() + c.offset, 4);
    EXPECT_EQ(value, 48);
    std::vector<uint8_t> fresh(kCompressorStateSize);
    // A fresh instance starts from the settings accepted with OK.
    Bind(c.category, c.name).As<IAMVfwCompressDialogs>()->GetState(fresh.data(), &size);
    EXPECT_EQ(fresh, after);
    // The caller owns the CAUUID's array and frees it.
    CoTaskMemFree(pages.pElems);
  }
}

// Every compressor's option box, about box and property frame (each page as its tab shows it):
// no caption needs more room than its control has.
TEST_F(OptionPages, TheBoxesAndTheFramesCaptionsFitTheirControls) {
  std::vector<std::string> cut;
  int shown = 0;
  // Records every caption that does not fit its control, prefixed with the dialog title, and
  // counts the dialogs presented.
  SetCompressorDialogPresenter([&](QDialog& dialog, OAHWND) {
    ++shown;
    const std::string title = dialog.windowTitle().toStdString();
    for (const std::string& c : fit::CutCaptionsShown(dialog)) cut.push_back(title + ": " + c);
    // Each tab is made current in turn while the dialog is shown, so every page is checked as it
    // displays.
    if (auto* tabs = dialog.findChild<QTabWidget*>("pages")) {
      dialog.show();
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        for (const std::string& c : fit::CutCaptionsShown(dialog))
          cut.push_back(title + " " + tabs->tabText(i).toStdString() + ": " + c);
      }
      dialog.hide();
    }
    // Rejected, so no setting changes.
    dialog.reject();
    return false;
  });
  int expected = 0;
  for (const dshow::CompressorInfo& c : dshow::Compressors()) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    ComPtr<IBaseFilter> f = Bind(c.category, c.name);
    ASSERT_TRUE(f);
    ComPtr<IAMVfwCompressDialogs> d = f.As<IAMVfwCompressDialogs>();
    ASSERT_TRUE(d);
    const std::pair<int32_t, int32_t> boxes[] = {{VfwCompressDialog_QueryConfig, VfwCompressDialog_Config},
                                                 {VfwCompressDialog_QueryAbout, VfwCompressDialog_About}};
    for (const auto& [query, box] : boxes) {
      // Only boxes whose query answers S_OK are shown and counted.
      if (d->ShowDialog(query, 0) != S_OK) continue;
      d->ShowDialog(box, 0);
      ++expected;
    }
    if (ComPtr<ISpecifyPropertyPages> spp = f.As<ISpecifyPropertyPages>()) {
      CAUUID pages;
      ASSERT_EQ(spp->GetPages(&pages), S_OK);
      IUnknown* objects[] = {f.Get()};
      EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, c.name.c_str(), 1, objects, pages.cElems, pages.pElems, 0, 0, nullptr),
                S_OK);
      CoTaskMemFree(pages.pElems);
      ++expected;
    }
  }
  // Every box and frame that was asked for must have reached the presenter exactly once.
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST_F(OptionPages, FrameRefusesPagesItCannotMake) {
  std::vector<std::string> seen;
  Answer({}, true, &seen);
  ComPtr<IBaseFilter> f = Bind(kVideo, u"MPEG-4 Video Compressor");
  IUnknown* objects[] = {f.Get()};
  // A page class that no compressor provides.
  const CLSID unknown = MakeGuid("{00000000-1111-2222-3333-444444444444}");
  EXPECT_TRUE(FAILED(OleCreatePropertyFrame(0, 0, 0, u"x", 1, objects, 1, &unknown, 0, 0, nullptr)));
  // A page given an object that is no compressor.
  ComPtr<IEnumMoniker> notACompressor;
  // An enumerator, which is no compressor, is handed to the pages as their object.
  DevEnum()->CreateClassEnumerator(kVideo, notACompressor.put(), 0);
  IUnknown* wrong[] = {notACompressor.Get()};
  CAUUID pages;
  f.As<ISpecifyPropertyPages>()->GetPages(&pages);
  EXPECT_TRUE(FAILED(OleCreatePropertyFrame(0, 0, 0, u"x", 1, wrong, pages.cElems, pages.pElems, 0, 0, nullptr)));
  // A null object array answers E_POINTER.
  EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, u"x", 1, nullptr, pages.cElems, pages.pElems, 0, 0, nullptr), E_POINTER);
  CoTaskMemFree(pages.pElems);
  // The presenter was never called, so each frame was refused before any dialog was built.
  EXPECT_TRUE(seen.empty()) << "a frame was shown";
}

}  // namespace
