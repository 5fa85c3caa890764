// Streams of different lengths through the real compressors into AVI Mux: the file stays
// interleaved along its whole length (the end of the shorter stream lies at its time, not after
// the rest of the longer one); an input that is not heard from at all holds only a few
// interleave windows of the others in memory when it is fed on the same thread, and is awaited
// (up to a bound in bytes) when it streams on a thread of its own.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "dshow/baseclasses.h"
#include "dshow_test_util.h"
#include "internal.h"

using namespace dshow_test;

namespace mux_interleave_test {
namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

// One packet of the written file.
struct Packet {
  bool video = false;
  double seconds = 0;  // its media time
  int size = 0;
  int64_t pos = 0;  // where its chunk lies in the file
};

// The packets in the order of their chunks in the file (the demuxer itself may give a file whose
// streams lie far apart in the order of their times instead).

std::vector<Packet> FilePackets(const std::string& path) {
  std::vector<Packet> packets;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return packets;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return packets;
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    const AVStream* st = fmt->streams[pkt->stream_index];
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    packets.push_back({st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO, ts * av_q2d(st->time_base), pkt->size, pkt->pos});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
  return packets;
}

// How far apart in media time the two streams get along the file: for each packet in file order,
// the distance to the other stream's latest packet before it, when that one lies ahead (this
// packet came late) or, while the other stream still has packets to come, behind (the other's
// came late). The largest such distance, and where it was found.
struct Gap {
  double seconds = 0;
  std::string where;
};

Gap WorstGap(const std::vector<Packet>& packets) {
  int total[2] = {0, 0}, seen[2] = {0, 0};
  double latest[2] = {0, 0};
  for (const Packet& p : packets) ++total[p.video ? 1 : 0];
  Gap worst;
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    const int s = p.video ? 1 : 0, o = 1 - s;
    if (seen[o] > 0) {
      const double ahead = latest[o] - p.seconds;
      const double behind = seen[o] < total[o] ? p.seconds - latest[o] : 0;
      const double gap = std::max(ahead, behind);
      if (gap > worst.seconds) {
        worst.seconds = gap;
        worst.where = "packet " + std::to_string(i) + " (" + (p.video ? "video" : "sound") + " at " +
                      std::to_string(p.seconds) + " s), the other stream's latest at " + std::to_string(latest[o]) + " s";
      }
    }
    latest[s] = seen[s] > 0 ? std::max(latest[s], p.seconds) : p.seconds;
    ++seen[s];
  }
  return worst;
}

// What the file holds of each stream: packets, bytes and the end of its media time.
struct StreamSum {
  int packets = 0;
  long long bytes = 0;
  double end = 0;
};

StreamSum Sum(const std::vector<Packet>& packets, bool video) {
  StreamSum sum;
  for (const Packet& p : packets)
    if (p.video == video) {
      ++sum.packets;
      sum.bytes += p.size;
      sum.end = std::max(sum.end, p.seconds);
    }
  return sum;
}

ComPtr<IBaseFilter> Compressor(IGraphBuilder* g, const char* name) {
  ComPtr<IBaseFilter> f = AddRegistered(g, name);
  EXPECT_TRUE(f) << name;
  return f;
}

// --- A movie whose pictures or sound stop long before the other stream ------------------------

struct ShortCase {
  const char* name;
  double pictureSeconds, soundSeconds;
};

class MuxShortStream : public ::testing::TestWithParam<ShortCase> {};

// The movie goes through the AVI splitter, the decoders and the MPEG-4 and MPEG Layer-3
// compressors (which hold pictures and sound back until their stream ends) into the mux. The
// shorter stream's end comes when its last chunk has been read, so what the compressors hold of it
// goes into the file at its time; the other stream goes on to its own end and ends the file.
TEST_P(MuxShortStream, TheFileStaysInterleavedWhereOneStreamEnds) {
  const ShortCase c = GetParam();
  fixtures::Options o;
  o.seconds = c.pictureSeconds;
  o.soundSeconds = c.soundSeconds;
  const std::string source = fixtures::Make(fixtures::Kind::AviDx50, fixtures::ScratchFolder("mux-short"), o);
  const std::string target = Target(std::string("mux-short-") + c.name + ".avi");
  std::filesystem::remove(target);

  auto g = NewGraph();
  ComPtr<IBaseFilter> mux = AddMuxAndWriter(g.Get(), target);
  ASSERT_TRUE(mux);
  ComPtr<IBaseFilter> writer = FilterNamed(g.Get(), "File writer");
  ASSERT_EQ(g->ConnectDirect(PinNamed(mux.Get(), "AVI Out").Get(), PinNamed(writer.Get(), "in").Get(), nullptr), S_OK);
  ComPtr<IBaseFilter> src;
  ASSERT_EQ(g->AddSourceFilter(U(source).c_str(), nullptr, src.put()), S_OK);
  ComPtr<IBaseFilter> splitter = AddRegistered(g.Get(), "AVI Splitter");
  ASSERT_TRUE(splitter);
  ASSERT_EQ(g->ConnectDirect(PinNamed(src.Get(), "Output").Get(), PinNamed(splitter.Get(), "input pin").Get(), nullptr),
            S_OK);
  ComPtr<IBaseFilter> pictures = Compressor(g.Get(), "MPEG-4 Video Compressor");
  ComPtr<IBaseFilter> sound = Compressor(g.Get(), "MPEG Layer-3");
  ASSERT_TRUE(pictures && sound);
  ASSERT_EQ(g->Connect(PinNamed(splitter.Get(), "Stream 00").Get(), PinNamed(pictures.Get(), "XForm In").Get()), S_OK);
  ASSERT_EQ(g->Connect(PinNamed(splitter.Get(), "Stream 01").Get(), PinNamed(sound.Get(), "XForm In").Get()), S_OK);
  ASSERT_EQ(g->ConnectDirect(PinNamed(pictures.Get(), "XForm Out").Get(), PinNamed(mux.Get(), "Input 01").Get(), nullptr),
            S_OK);
  ASSERT_EQ(g->ConnectDirect(PinNamed(sound.Get(), "XForm Out").Get(), PinNamed(mux.Get(), "Input 02").Get(), nullptr),
            S_OK);
  ASSERT_EQ(RunToEnd(g.Get(), 600000), EC_COMPLETE);
  const size_t peak = dshow::MuxPeakWaitingBytes(mux.Get());

  const fixtures::Probe probe = fixtures::RunFfprobe(target);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.formatName, "avi");
  const std::vector<Packet> packets = FilePackets(target);
  const StreamSum v = Sum(packets, true), a = Sum(packets, false);
  EXPECT_EQ(v.packets, fixtures::FrameCount(o));
  EXPECT_NEAR(v.end, c.pictureSeconds, 0.1);
  EXPECT_NEAR(a.end, c.soundSeconds, 0.2);
  const Gap gap = WorstGap(packets);
  EXPECT_LE(gap.seconds, 1.0) << gap.where;
  // Memory: about an interleave window and what the compressors hold, of both streams.
  const double perSecond = static_cast<double>(v.bytes) / c.pictureSeconds + static_cast<double>(a.bytes) / c.soundSeconds;
  EXPECT_LE(static_cast<double>(peak), 4 * perSecond) << "bytes held waiting at once";
}

INSTANTIATE_TEST_SUITE_P(, MuxShortStream,
                         ::testing::Values(ShortCase{"PicturesStop", 5, 30}, ShortCase{"SoundStops", 30, 5}),
                         [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

// --- An input not heard from for a long time ------------------------------------------------

constexpr int kTenths = 400;    // 40 seconds of each stream, in tenths of a second
constexpr int kSilentTo = 300;  // the silent input sends nothing until 30 s
constexpr int kWidth = 64, kHeight = 48;
constexpr LONG kPicture = kWidth * kHeight * 3;  // one picture a tenth (24-bit RGB)
constexpr LONG kBlock = 8820;                    // a tenth of 44.1 kHz 16-bit mono

struct SilentCase {
  const char* name;
  bool picturesSilent;
  bool resumes;  // else it ends without having sent anything
};

class MuxSilentInput : public ::testing::TestWithParam<SilentCase> {};

// Pictures and sound from hand sources through the MPEG-4 and MPEG Layer-3 compressors; one of
// them sends nothing until 30 s, then catches up or ends. The mux holds a few interleave windows
// of the other stream at most, not all of it, and the file holds both streams whole.
TEST_P(MuxSilentInput, HoldsAFewWindowsOfTheOtherStreamAndWritesBothWhole) {
  const SilentCase c = GetParam();
  auto g = NewGraph();
  auto video = MakeComObject<HandSource>(dshow::MakeRgbVideoType(kWidth, kHeight, 24, kSecond / 10, MEDIASUBTYPE_RGB24));
  auto sound = MakeComObject<HandSource>(dshow::MakePcmAudioType(44100, 1, 16));
  ASSERT_EQ(g->AddFilter(video.Get(), u"Video"), S_OK);
  ASSERT_EQ(g->AddFilter(sound.Get(), u"Sound"), S_OK);
  const std::string target = Target(std::string("mux-silent-") + c.name + ".avi");
  ComPtr<IBaseFilter> mux = AddMuxAndWriter(g.Get(), target);
  ASSERT_TRUE(mux);
  ComPtr<IBaseFilter> pictures = Compressor(g.Get(), "MPEG-4 Video Compressor");
  ComPtr<IBaseFilter> mp3 = Compressor(g.Get(), "MPEG Layer-3");
  ASSERT_TRUE(pictures && mp3);
  ASSERT_EQ(g->ConnectDirect(PinNamed(video.Get(), "Out").Get(), PinNamed(pictures.Get(), "XForm In").Get(), nullptr), S_OK);
  ASSERT_EQ(g->ConnectDirect(PinNamed(sound.Get(), "Out").Get(), PinNamed(mp3.Get(), "XForm In").Get(), nullptr), S_OK);
  ASSERT_EQ(g->ConnectDirect(PinNamed(pictures.Get(), "XForm Out").Get(), PinNamed(mux.Get(), "Input 01").Get(), nullptr),
            S_OK);
  ASSERT_EQ(g->ConnectDirect(PinNamed(mp3.Get(), "XForm Out").Get(), PinNamed(mux.Get(), "Input 02").Get(), nullptr), S_OK);
  ASSERT_EQ(g->Render(PinNamed(mux.Get(), "AVI Out").Get()), S_OK);
  ComPtr<IMediaControl> mc = g.As<IMediaControl>();
  ASSERT_TRUE(SUCCEEDED(mc->Run()));

  HandSource& silent = c.picturesSilent ? *video : *sound;
  HandSource& other = c.picturesSilent ? *sound : *video;
  auto send = [&](HandSource& source, int i) {
    const LONG size = &source == video.Get() ? kPicture : kBlock;
    EXPECT_EQ(DeliverBlank(source, size, i * kSecond / 10, (i + 1) * kSecond / 10), S_OK);
  };
  for (int i = 0; i < kTenths; ++i) {
    if (i == kSilentTo && c.resumes) {
      for (int k = 0; k < kSilentTo; ++k) send(silent, k);
    }
    if (i == kSilentTo && !c.resumes) {
      EXPECT_EQ(silent.out_.DeliverEndOfStream(), S_OK);
    }
    if (i >= kSilentTo && c.resumes) send(silent, i);
    send(other, i);
  }
  if (c.resumes) {
    EXPECT_EQ(silent.out_.DeliverEndOfStream(), S_OK);
  }
  EXPECT_EQ(other.out_.DeliverEndOfStream(), S_OK);
  const size_t peak = dshow::MuxPeakWaitingBytes(mux.Get());
  EXPECT_EQ(mc->Stop(), S_OK);

  const fixtures::Probe probe = fixtures::RunFfprobe(target);
  ASSERT_TRUE(probe.ok) << probe.error;
  const std::vector<Packet> packets = FilePackets(target);
  const StreamSum v = Sum(packets, true), a = Sum(packets, false);
  const int frames = c.picturesSilent && !c.resumes ? 0 : kTenths;
  const int blocks = !c.picturesSilent && !c.resumes ? 0 : kTenths;
  EXPECT_EQ(v.packets, frames);
  EXPECT_NEAR(v.end, frames > 0 ? (frames - 1) / 10.0 : 0, 0.01);
  EXPECT_NEAR(a.end, blocks / 10.0, 0.2);
  EXPECT_EQ(a.packets > 0, blocks > 0);
  // 30 s of the other stream came while the silent input sent nothing: the mux held at most
  // about four windows (8 s) of it.
  const StreamSum& running = c.picturesSilent ? a : v;
  const double perSecond = static_cast<double>(running.bytes) / (kTenths / 10.0);
  EXPECT_LE(static_cast<double>(peak), 9 * perSecond) << "bytes held waiting at once";
  EXPECT_GT(peak, 0u);
  if (!c.resumes) {
    const Gap gap = WorstGap(packets);
    EXPECT_LE(gap.seconds, 1.0) << gap.where;
  }
}

INSTANTIATE_TEST_SUITE_P(, MuxSilentInput,
                         ::testing::Values(SilentCase{"PicturesResume", true, true}, SilentCase{"PicturesNever", true, false},
                                           SilentCase{"SoundResumes", false, true}, SilentCase{"SoundNever", false, false}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// --- A picture stream whose first sample comes late on its own thread -----------------------

constexpr LONG kSmallPicture = 16 * 16 * 3;  // one picture a tenth (24-bit RGB)
constexpr LONG kStereoBlock = 19200;         // a tenth of 48 kHz 16-bit stereo
enum { kPictures = 0, kSound = 1 };

// Where two streaming threads have got: how far each source has delivered into the mux (a
// delivery returns once the mux has taken the sample), whether it has begun and whether it is
// done. A source about to deliver more than a second ahead of the other, once that one has begun,
// waits for it, as a join's groups do.
class Turns {
 public:
  void Begin(int s) { Change([&] { begun_[s] = true; }); }
  void Reached(int s, REFERENCE_TIME t) { Change([&] { reached_[s] = t; }); }
  void Done(int s) { Change([&] { done_[s] = true; }); }
  // Waits until the other source has delivered up to `t` or is done.
  void AwaitOther(int s, REFERENCE_TIME t) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return reached_[1 - s] >= t || done_[1 - s]; });
  }
  // Waits until a sample at `t` is at most a second ahead of the other source (once it began).
  void Pace(int s, REFERENCE_TIME t) {
    std::unique_lock lock(lock_);
    const int o = 1 - s;
    changed_.wait(lock, [&] { return !begun_[o] || done_[o] || t - reached_[o] <= kSecond; });
  }

 private:
  template <class F>
  void Change(F f) {
    {
      std::lock_guard lock(lock_);
      f();
    }
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  REFERENCE_TIME reached_[2] = {0, 0};
  bool begun_[2] = {false, false}, done_[2] = {false, false};
};

// Delivers `tenths` samples of a source on the calling thread, paced against the other, and ends
// its stream.
void StreamPaced(HandSource& source, int s, LONG size, int tenths, Turns& turns) {
  for (int i = 0; i < tenths; ++i) {
    const REFERENCE_TIME start = i * kSecond / 10, stop = (i + 1) * kSecond / 10;
    turns.Pace(s, start);
    EXPECT_EQ(DeliverBlank(source, size, start, stop), S_OK);
    turns.Reached(s, stop);
  }
  EXPECT_EQ(source.out_.DeliverEndOfStream(), S_OK);
  turns.Done(s);
}

enum class First { AtOnce, Late, NeverEnds, NeverStopped };

struct LateCase {
  const char* name;
  First first;
  int seconds;      // of each stream
  int soundBefore;  // seconds of sound the mux has taken before the pictures' thread begins
};

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<Packet> packets;
  size_t peak = 0;
};

// Pictures and sound from two sources (each with a length, as a graph's streaming sources), each
// delivered on a thread of its own straight into the mux. The pictures' thread holds its first
// sample until the mux has taken the given stretch of sound: the condition a loaded machine
// makes, made without sleeping.
Written WriteOnTwoThreads(const LateCase& c) {
  Written w;
  auto g = NewGraph();
  auto video = MakeComObject<HandSource>(dshow::MakeRgbVideoType(16, 16, 24, kSecond / 10, MEDIASUBTYPE_RGB24));
  auto sound = MakeComObject<HandSource>(dshow::MakePcmAudioType(48000, 2, 16));
  video->duration = sound->duration = c.seconds * kSecond;
  EXPECT_EQ(g->AddFilter(video.Get(), u"Video"), S_OK);
  EXPECT_EQ(g->AddFilter(sound.Get(), u"Sound"), S_OK);
  const std::string target = Target(std::string("mux-late-") + c.name + ".avi");
  ComPtr<IBaseFilter> mux = AddMuxAndWriter(g.Get(), target);
  if (!mux) return w;
  EXPECT_EQ(g->ConnectDirect(PinNamed(video.Get(), "Out").Get(), PinNamed(mux.Get(), "Input 01").Get(), nullptr), S_OK);
  EXPECT_EQ(g->ConnectDirect(PinNamed(sound.Get(), "Out").Get(), PinNamed(mux.Get(), "Input 02").Get(), nullptr), S_OK);
  EXPECT_EQ(g->Render(PinNamed(mux.Get(), "AVI Out").Get()), S_OK);
  ComPtr<IMediaControl> mc = g.As<IMediaControl>();
  EXPECT_EQ(mc->Pause(), S_OK);

  const int tenths = c.seconds * 10;
  Turns turns;
  turns.Begin(kSound);
  if (c.first == First::AtOnce) turns.Begin(kPictures);
  std::thread soundThread([&] { StreamPaced(*sound, kSound, kStereoBlock, tenths, turns); });
  std::thread pictureThread([&] {
    if (c.first == First::NeverStopped) return;
    turns.AwaitOther(kPictures, c.soundBefore * kSecond);
    if (c.first == First::NeverEnds) {
      EXPECT_EQ(video->out_.DeliverEndOfStream(), S_OK);
      turns.Done(kPictures);
      return;
    }
    turns.Begin(kPictures);
    StreamPaced(*video, kPictures, kSmallPicture, tenths, turns);
  });
  EXPECT_TRUE(SUCCEEDED(mc->Run()));
  soundThread.join();
  pictureThread.join();
  w.peak = dshow::MuxPeakWaitingBytes(mux.Get());
  // A graph whose picture input never sent nor ended is stopped while the mux awaits it.
  EXPECT_EQ(mc->Stop(), S_OK);
  w.bytes = fixtures::ReadFile(target);
  w.packets = FilePackets(target);
  return w;
}

// A picture stream that begins late on its own thread (however late in wall time) is awaited: the
// file is byte for byte the one written when both streams begin at once, interleaved from its
// start. An input
// that ends or is stopped without having sent leaves the file whole; past a bound in bytes the
// mux stops waiting, holding no more than that.
TEST(MuxLateFirstSample, AStreamOnItsOwnThreadIsAwaitedAndTheFileIsTheSame) {
  const LateCase onTime{"at-once", First::AtOnce, 20, 0};
  const Written reference = WriteOnTwoThreads(onTime);
  ASSERT_EQ(Sum(reference.packets, true).packets, 200);
  EXPECT_EQ(Sum(reference.packets, false).bytes, 200LL * kStereoBlock);
  const Gap referenceGap = WorstGap(reference.packets);
  EXPECT_LE(referenceGap.seconds, 0.2) << referenceGap.where;

  const LateCase cases[] = {
      {"late", First::Late, 20, 10},
      {"never-ends", First::NeverEnds, 20, 10},
      {"never-stopped", First::NeverStopped, 20, 0},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = WriteOnTwoThreads(c);
    const fixtures::Probe probe = fixtures::RunFfprobe(Target(std::string("mux-late-") + c.name + ".avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(Sum(w.packets, false).bytes, 200LL * kStereoBlock);
    if (c.first == First::Late) {
      const Gap gap = WorstGap(w.packets);
      EXPECT_LE(gap.seconds, 0.2) << gap.where;
      EXPECT_TRUE(w.bytes == reference.bytes) << "the file differs from the one whose streams began at once";
    } else {
      EXPECT_EQ(Sum(w.packets, true).packets, 0);
    }
  }

  // Past the bound: the mux holds no more than the bound (and a block) and the file holds both
  // streams whole.
  const int seconds = static_cast<int>(dshow::kMuxAwaitBytes / (10 * kStereoBlock)) + 20;
  const Written past = WriteOnTwoThreads({"past-the-bound", First::Late, seconds, seconds - 10});
  EXPECT_LE(past.peak, dshow::kMuxAwaitBytes + kStereoBlock);
  EXPECT_GT(past.peak, dshow::kMuxAwaitBytes - kStereoBlock);
  EXPECT_EQ(Sum(past.packets, true).packets, seconds * 10);
  EXPECT_EQ(Sum(past.packets, false).bytes, static_cast<long long>(seconds) * 10 * kStereoBlock);
}

}  // namespace
}  // namespace mux_interleave_test
