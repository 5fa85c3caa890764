// A stream whose partner stops sending for a while: AVI Mux holds only about an interleave window
// of it, and the file still holds every sample of both streams, whether the stalled stream
// resumes or ends.
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "dshow/baseclasses.h"
#include "dshow_test_util.h"
#include "internal.h"

using namespace dshow_test;

namespace mux_stall_test {
namespace {

constexpr REFERENCE_TIME kSecond = 10000000;
constexpr int kTenths = 400;                  // 40 seconds of each stream, in tenths of a second
constexpr int kStallFrom = 20, kStallTo = 320;  // the stalled stream sends nothing from 2 s to 32 s
constexpr int kWidth = 64, kHeight = 48;
constexpr LONG kPicture = kWidth * kHeight * 3;  // one picture a tenth (24-bit RGB)
constexpr LONG kBlock = 1600;                    // a tenth of 8 kHz 16-bit mono

enum class Stalled { Sound, Pictures };
enum class After { Resumes, Ends };

struct Case {
  Stalled stalled;
  After after;
  const char* name;
};

// What the file holds, read back with libavformat: per stream the packets, their bytes and
// whether their times went up one by one.
struct Read {
  bool ok = false;
  long long pictures = 0, pictureBytes = 0, soundBytes = 0;
  bool picturesInOrder = true;
};

Read ReadBack(const std::string& path) {
  Read r;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return r;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return r;
  }
  AVPacket* pkt = av_packet_alloc();
  int64_t next = 0;
  while (av_read_frame(fmt, pkt) >= 0) {
    const AVMediaType type = fmt->streams[pkt->stream_index]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO) {
      ++r.pictures;
      r.pictureBytes += pkt->size;
      if (pkt->pts != next) r.picturesInOrder = false;
      next = pkt->pts + 1;
    } else if (type == AVMEDIA_TYPE_AUDIO) {
      r.soundBytes += pkt->size;
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  r.ok = true;
  return r;
}

class MuxStall : public ::testing::TestWithParam<Case> {};

TEST_P(MuxStall, HoldsAboutAWindowOfTheOtherStreamAndWritesBothWhole) {
  const Case c = GetParam();
  auto g = NewGraph();
  auto video = MakeComObject<HandSource>(
      dshow::MakeRgbVideoType(kWidth, kHeight, 24, kSecond / 10, MEDIASUBTYPE_RGB24));
  auto sound = MakeComObject<HandSource>(dshow::MakePcmAudioType(8000, 1, 16));
  ASSERT_EQ(g->AddFilter(video.Get(), u"Video"), S_OK);
  ASSERT_EQ(g->AddFilter(sound.Get(), u"Sound"), S_OK);
  const std::string target = Target(std::string("mux-stall-") + c.name + ".avi");
  ComPtr<IBaseFilter> mux = AddMuxAndWriter(g.Get(), target);
  ASSERT_TRUE(mux);
  ASSERT_EQ(g->ConnectDirect(PinNamed(video.Get(), "Out").Get(), PinNamed(mux.Get(), "Input 01").Get(), nullptr), S_OK);
  ASSERT_EQ(g->ConnectDirect(PinNamed(sound.Get(), "Out").Get(), PinNamed(mux.Get(), "Input 02").Get(), nullptr), S_OK);
  ASSERT_EQ(g->Render(PinNamed(mux.Get(), "AVI Out").Get()), S_OK);
  ComPtr<IMediaControl> mc = g.As<IMediaControl>();
  ASSERT_TRUE(SUCCEEDED(mc->Run()));

  HandSource& stalled = c.stalled == Stalled::Sound ? *sound : *video;
  auto send = [&](HandSource& source, int i) {
    const LONG size = &source == video.Get() ? kPicture : kBlock;
    EXPECT_EQ(DeliverBlank(source, size, i * kSecond / 10, (i + 1) * kSecond / 10), S_OK);
  };
  // Both streams for 2 s, then only one until 32 s; there the silent one catches up and both go
  // on to 40 s, or it ends, having sent nothing more.
  for (int i = 0; i < kTenths; ++i) {
    if (i == kStallTo && c.after == After::Ends) {
      EXPECT_EQ(stalled.out_.DeliverEndOfStream(), S_OK);
    }
    if (i == kStallTo && c.after == After::Resumes) {
      for (int k = kStallFrom; k < kStallTo; ++k) send(stalled, k);
    }
    const bool stalledNow = i >= kStallFrom && (c.after == After::Ends || i < kStallTo);
    if (!(stalledNow && &stalled == video.Get())) send(*video, i);
    if (!(stalledNow && &stalled == sound.Get())) send(*sound, i);
  }
  if (c.after == After::Resumes) {
    EXPECT_EQ(stalled.out_.DeliverEndOfStream(), S_OK);
  }
  HandSource& other = &stalled == video.Get() ? *sound : *video;
  EXPECT_EQ(other.out_.DeliverEndOfStream(), S_OK);
  const size_t peak = dshow::MuxPeakWaitingBytes(mux.Get());
  EXPECT_EQ(mc->Stop(), S_OK);

  // 30 s of the running stream were sent while its partner was silent: about a window of it
  // (at most three seconds) was held, and a picture or block of the other.
  const size_t tenth = static_cast<size_t>(&other == video.Get() ? kPicture : kBlock);
  EXPECT_LE(peak, 30 * tenth + static_cast<size_t>(kPicture)) << "bytes held waiting at once";
  EXPECT_GT(peak, 0u);

  const fixtures::Probe probe = fixtures::RunFfprobe(target);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.formatName, "avi");
  const fixtures::ProbedStream* v = probe.First("video");
  const fixtures::ProbedStream* a = probe.First("audio");
  ASSERT_TRUE(v && a);
  const bool picturesCut = c.stalled == Stalled::Pictures && c.after == After::Ends;
  const bool soundCut = c.stalled == Stalled::Sound && c.after == After::Ends;
  const int pictures = picturesCut ? kStallFrom : kTenths;
  const int blocks = soundCut ? kStallFrom : kTenths;
  EXPECT_EQ(v->frames, pictures);
  EXPECT_EQ(v->width, kWidth);
  EXPECT_EQ(a->frames, blocks);  // a block a chunk
  EXPECT_EQ(a->sampleRate, 8000);

  const Read read = ReadBack(target);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.pictures, pictures);
  EXPECT_TRUE(read.picturesInOrder);
  EXPECT_EQ(read.pictureBytes, static_cast<long long>(pictures) * kPicture);
  EXPECT_EQ(read.soundBytes, static_cast<long long>(blocks) * kBlock);
}

INSTANTIATE_TEST_SUITE_P(, MuxStall,
                         ::testing::Values(Case{Stalled::Sound, After::Resumes, "SoundResumes"},
                                           Case{Stalled::Sound, After::Ends, "SoundEnds"},
                                           Case{Stalled::Pictures, After::Resumes, "PicturesResume"},
                                           Case{Stalled::Pictures, After::Ends, "PicturesEnd"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mux_stall_test
