// The timeline model: node kinds, what each member refuses, placement, duration; and what a group
// renders, frame by frame and block by block, on generated media.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "com/com.h"
#include "des/timeline.h"
#include "des/transitions.h"
#include "fixtures.h"
#include "gif_fill_cases.h"
#include "gifwriter.h"
#include "timeline_test_util.h"
#include "group_renderer.h"
#include "dshow/avbridge.h"
#include "dshow/baseclasses.h"
#include "dshow/filters.h"
#include "dshow/uuids.h"
#include "dshow/interfaces.h"
#include "timeline_model.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace timeline_test;
using des_detail::GroupRenderer;
using des_detail::TimelineSnap;

// --- Refusals -------------------------------------------------------------------------------

TEST(TimelineModel, EveryRefusalIsInvalidArgAndChangesNothing) {
  // Builds the state every refusal below is tried against: a timeline with one group, one track
  // holding a source at 1..3 s and a fade at 1..2 s. A second timeline supplies a track and a
  // group that belong elsewhere.
  auto tl = NewTimeline();
  auto other = NewTimeline();
  auto group = Node(tl.Get(), TIMELINE_MAJOR_TYPE_GROUP);
  auto track = Node(tl.Get(), TIMELINE_MAJOR_TYPE_TRACK);
  auto source = Node(tl.Get(), TIMELINE_MAJOR_TYPE_SOURCE);
  auto trans = Node(tl.Get(), TIMELINE_MAJOR_TYPE_TRANSITION);
  auto foreignTrack = Node(other.Get(), TIMELINE_MAJOR_TYPE_TRACK);
  auto foreignGroup = Node(other.Get(), TIMELINE_MAJOR_TYPE_GROUP);
  // g is the group's IAMTimelineGroup face, used by the media type, rate and buffering cases.
  auto g = As<IAMTimelineGroup>(group.Get());
  ASSERT_EQ(tl->AddGroup(group.Get()), S_OK);
  ASSERT_EQ(As<IAMTimelineComp>(group.Get())->VTrackInsBefore(track.Get(), -1), S_OK);
  ASSERT_EQ(source->SetStartStop2(1, 3), S_OK);
  ASSERT_EQ(As<IAMTimelineTrack>(track.Get())->SrcAdd(source.Get()), S_OK);
  ASSERT_EQ(trans->SetSubObjectGUIDB(Bstr(kFade)), S_OK);
  ASSERT_EQ(trans->SetStartStop2(1, 2), S_OK);
  ASSERT_EQ(As<IAMTimelineTransable>(track.Get())->TransAdd(trans.Get()), S_OK);

  // Each call makes a new, unplaced node of the kind given in tl, so cases that need a node do not
  // share one. Kinds 2, 4 and 8 are track, source and transition, as the interface table in the
  // next test checks.
  auto fresh = [&](LONG kind) { return Node(tl.Get(), kind); };
  // A zero-initialised media type, with no major type, subtype or format block.
  AM_MEDIA_TYPE none{};
  MediaType yuv = dshow::MakeRgbVideoType(320, 240, 16, 0, MEDIASUBTYPE_RGB555);
  // The header stays a valid 320 x 240 16-bit one, so only the replaced subtype can cause the
  // refusal.
  yuv.subtype = MakeGuid("{32595559-0000-0010-8000-00AA00389B71}");
  // The width is one past 4096. The next test accepts 4096 as a height.
  MediaType tooWide = dshow::MakeRgbVideoType(4097, 240, 16, 0, MEDIASUBTYPE_RGB555);
  MediaType zeroHigh = dshow::MakeRgbVideoType(320, 0, 24, 0, MEDIASUBTYPE_RGB24);
  // 24 bits per pixel do not match the RGB555 subtype, which the accepted types pair with 16 bits.
  MediaType wrongBits = dshow::MakeRgbVideoType(320, 240, 24, 0, MEDIASUBTYPE_RGB555);
  // 32-bit PCM is refused, while 8-bit mono at 22050 Hz is accepted in the next test.
  MediaType float32 = dshow::MakePcmAudioType(44100, 2, 32);

  // The label is printed when a case fails; the call must return E_INVALIDARG.
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
  };
  // The lambdas capture by reference and run only in the loop below, in list order. A case that
  // changes the timeline, such as the one that places a source at 3..4, leaves that change for the
  // cases after it.
  const std::vector<Case> cases = {
      {"node kind 1", [&] { ComPtr<IAMTimelineObj> n; return tl->CreateEmptyNode(n.put(), 1); }},
      {"node kind 16", [&] { ComPtr<IAMTimelineObj> n; return tl->CreateEmptyNode(n.put(), 16); }},
      {"node kind 0", [&] { ComPtr<IAMTimelineObj> n; return tl->CreateEmptyNode(n.put(), 0); }},
      {"AddGroup twice", [&] { return tl->AddGroup(group.Get()); }},
      {"AddGroup of a track", [&] { return tl->AddGroup(fresh(TIMELINE_MAJOR_TYPE_TRACK).Get()); }},
      {"AddGroup of another timeline's group", [&] { return tl->AddGroup(foreignGroup.Get()); }},
      {"AddGroup of nothing", [&] { return tl->AddGroup(nullptr); }},
      {"GetGroup -1", [&] { ComPtr<IAMTimelineObj> n; return tl->GetGroup(n.put(), -1); }},
      {"GetGroup count", [&] { ComPtr<IAMTimelineObj> n; return tl->GetGroup(n.put(), 1); }},
      {"start below 0", [&] { return fresh(4)->SetStartStop2(-0.5, 1); }},
      {"stop before start", [&] { return fresh(4)->SetStartStop2(2, 1); }},
      {"start not a number", [&] { return fresh(4)->SetStartStop2(NAN, 1); }},
      {"stop infinite", [&] { return fresh(4)->SetStartStop2(0, INFINITY); }},
      {"media start below 0", [&] { return As<IAMTimelineSrc>(fresh(4).Get())->SetMediaTimes2(-1, 1); }},
      {"media stop before start", [&] { return As<IAMTimelineSrc>(fresh(4).Get())->SetMediaTimes2(3, 2); }},
      {"effect empty", [&] { return fresh(8)->SetSubObjectGUIDB(Bstr("")); }},
      {"effect None", [&] { return fresh(8)->SetSubObjectGUIDB(Bstr("None")); }},
      {"effect unknown", [&] { return fresh(8)->SetSubObjectGUIDB(Bstr("{00000000-0000-0000-0000-000000000001}")); }},
      {"effect without braces", [&] { return fresh(8)->SetSubObjectGUIDB(Bstr("16B280C5-EE70-11D1-9066-00C04FD9189D")); }},
      {"media type for VB 2", [&] { return g->SetMediaTypeForVB(2); }},
      {"media type for VB -1", [&] { return g->SetMediaTypeForVB(-1); }},
      {"media type nothing", [&] { return g->SetMediaType(nullptr); }},
      {"media type empty", [&] { return g->SetMediaType(&none); }},
      {"media type YUY2", [&] { return g->SetMediaType(&yuv); }},
      {"media type 4097 wide", [&] { return g->SetMediaType(&tooWide); }},
      {"media type 0 high", [&] { return g->SetMediaType(&zeroHigh); }},
      {"media type 555 with 24 bits", [&] { return g->SetMediaType(&wrongBits); }},
      {"media type 32-bit PCM", [&] { return g->SetMediaType(&float32); }},
      {"fps 0", [&] { return g->SetOutputFPS(0); }},
      {"fps -15", [&] { return g->SetOutputFPS(-15); }},
      {"fps NaN", [&] { return g->SetOutputFPS(NAN); }},
      {"buffering -1", [&] { return g->SetOutputBuffering(-1); }},
      {"track placed twice", [&] { return As<IAMTimelineComp>(group.Get())->VTrackInsBefore(track.Get(), -1); }},
      {"track priority -2", [&] { return As<IAMTimelineComp>(group.Get())->VTrackInsBefore(fresh(2).Get(), -2); }},
      {"track priority past the end", [&] { return As<IAMTimelineComp>(group.Get())->VTrackInsBefore(fresh(2).Get(), 2); }},
      {"track of another timeline", [&] { return As<IAMTimelineComp>(group.Get())->VTrackInsBefore(foreignTrack.Get(), -1); }},
      {"a source as track", [&] { return As<IAMTimelineComp>(group.Get())->VTrackInsBefore(fresh(4).Get(), -1); }},
      {"source overlapping", [&] {
         // A span of 2.5..4 overlaps the placed source's 1..3, so SrcAdd must refuse it.
         // SetStartStop2's result is not checked, since a fresh node accepts any valid span.
         auto s = fresh(4);
         s->SetStartStop2(2.5, 4);
         return As<IAMTimelineTrack>(track.Get())->SrcAdd(s.Get());
       }},
      {"source placed twice", [&] { return As<IAMTimelineTrack>(track.Get())->SrcAdd(source.Get()); }},
      {"placed source moved onto a neighbour", [&] {
         // A span of 3..4 only touches the source's stop at 3, which counts as no overlap, so
         // placing it succeeds. Moving it to 2..4 afterwards would overlap 1..3, and the move
         // itself must be refused.
         auto s = fresh(4);
         s->SetStartStop2(3, 4);
         EXPECT_EQ(As<IAMTimelineTrack>(track.Get())->SrcAdd(s.Get()), S_OK);
         return s->SetStartStop2(2, 4);
       }},
      {"a transition as source", [&] { return As<IAMTimelineTrack>(track.Get())->SrcAdd(fresh(8).Get()); }},
      {"transition without effect", [&] {
         // A span of 5..6 is clear of the existing fade at 1..2, so only the missing effect can
         // cause the refusal.
         auto x = fresh(8);
         x->SetStartStop2(5, 6);
         return As<IAMTimelineTransable>(track.Get())->TransAdd(x.Get());
       }},
      {"transition overlapping", [&] {
         // A span of 1.5..2.5 overlaps the placed fade's 1..2 even though the effect is set.
         auto x = fresh(8);
         x->SetSubObjectGUIDB(Bstr(kFade));
         x->SetStartStop2(1.5, 2.5);
         return As<IAMTimelineTransable>(track.Get())->TransAdd(x.Get());
       }},
  };
  // Every case must be refused with exactly E_INVALIDARG, not just any failure code.
  for (const auto& c : cases) EXPECT_EQ(c.call(), E_INVALIDARG) << c.what;

  // Nothing refused left a trace.
  LONG count = 0;
  // These checks read back what the refused calls would have changed: group count, rate, media
  // type, source span and track count. Each must still hold the defaults or the setup values.
  EXPECT_EQ(tl->GetGroupCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  double fps = 0;
  // fps starts at 0, so if GetOutputFPS writes nothing the comparison with the default of 15
  // fails.
  g->GetOutputFPS(&fps);
  EXPECT_EQ(fps, 15.0);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(g->GetMediaType(&mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB555);
  EXPECT_EQ(VideoInfo(mt)->bmiHeader.biWidth, 320);
  // GetMediaType filled mt with its own format block, which has to be released here.
  FreeMediaType(mt);
  double start = 0, stop = 0;
  source->GetStartStop2(&start, &stop);
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(stop, 3.0);
  LONG tracks = 0;
  As<IAMTimelineComp>(group.Get())->VTrackGetCount(&tracks);
  EXPECT_EQ(tracks, 1);
}

// Each row gives a node kind, the interfaces its node must answer with S_OK and those it must
// refuse with E_NOINTERFACE. GetTimelineType must also report the kind the node was created with.
TEST(TimelineModel, NodesAnswerTheInterfacesOfTheirKind) {
  auto tl = NewTimeline();
  struct Row {
    LONG kind;
    std::vector<IID> yes, no;
  };
  const std::vector<Row> rows = {
      {128, {IAMTimelineObj::iid, IAMTimelineGroup::iid, IAMTimelineComp::iid},
       {IAMTimelineTrack::iid, IAMTimelineSrc::iid, IAMTimelineTrans::iid}},
      {2, {IAMTimelineObj::iid, IAMTimelineTrack::iid, IAMTimelineTransable::iid},
       {IAMTimelineGroup::iid, IAMTimelineSrc::iid, IAMTimelineTrans::iid}},
      {4, {IAMTimelineObj::iid, IAMTimelineSrc::iid}, {IAMTimelineGroup::iid, IAMTimelineTrack::iid}},
      {8, {IAMTimelineObj::iid, IAMTimelineTrans::iid}, {IAMTimelineComp::iid, IAMTimelineSrc::iid}},
  };
  for (const auto& r : rows) {
    auto n = Node(tl.Get(), r.kind);
    LONG type = 0;
    n->GetTimelineType(&type);
    EXPECT_EQ(type, r.kind);
    // p takes the interface and releases it when the iteration ends, so no reference is left on
    // the node.
    for (const IID& i : r.yes) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(n->QueryInterface(i, p.put_void()), S_OK) << r.kind;
    }
    for (const IID& i : r.no) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(n->QueryInterface(i, p.put_void()), E_NOINTERFACE) << r.kind;
    }
  }
}

// Builder supplies a timeline with a group already added. Each successful SetMediaType below
// replaces the previous type.
TEST(TimelineModel, GroupsSettingsTracksAndDuration) {
  Builder b;
  auto g = As<IAMTimelineGroup>(b.group.Get());
  EXPECT_EQ(g->SetGroupName(Bstr("VIDEO")), S_OK);
  Bstr name;
  g->GetGroupName(&name);
  EXPECT_EQ(name.Utf8(), "VIDEO");
  // Sizes of the stream resizer pass: top-down 352 x -240 and an odd width.
  for (auto [w, h] : {std::pair{352, -240}, std::pair{161, 120}, std::pair{1, 4096}}) {
    MediaType mt = dshow::MakeRgbVideoType(w, h, 16, 0, MEDIASUBTYPE_RGB555);
    EXPECT_EQ(g->SetMediaType(&mt), S_OK) << w << "x" << h;
  }
  // Each bit depth is paired with its matching subtype, unlike the refused RGB555 with 24 bits.
  for (auto [bits, sub] : {std::pair{16, MEDIASUBTYPE_RGB565}, std::pair{24, MEDIASUBTYPE_RGB24},
                           std::pair{32, MEDIASUBTYPE_RGB32}}) {
    MediaType mt = dshow::MakeRgbVideoType(64, 48, bits, 0, sub);
    EXPECT_EQ(g->SetMediaType(&mt), S_OK) << bits;
  }
  MediaType pcm = dshow::MakePcmAudioType(22050, 1, 8);
  EXPECT_EQ(g->SetMediaType(&pcm), S_OK);
  // SetMediaTypeForVB(1) replaces the 22050 Hz mono 8-bit type just set with 44100 Hz stereo
  // 16-bit, as the checks below show.
  EXPECT_EQ(g->SetMediaTypeForVB(1), S_OK);
  AM_MEDIA_TYPE mt{};
  g->GetMediaType(&mt);
  ASSERT_NE(WaveFormat(mt), nullptr);
  EXPECT_EQ(WaveFormat(mt)->nSamplesPerSec, 44100u);
  EXPECT_EQ(WaveFormat(mt)->nChannels, 2);
  EXPECT_EQ(WaveFormat(mt)->wBitsPerSample, 16);
  FreeMediaType(mt);
  LONG enabled = 0;
  // A new timeline has transitions enabled, and the group's rate defaults to 15 frames per second.
  b.tl->TransitionsEnabled(&enabled);
  EXPECT_EQ(enabled, 1);
  double fps = 0;
  g->GetOutputFPS(&fps);
  EXPECT_EQ(fps, 15.0);

  // Tracks: -1 on top, an index in front of that layer.
  auto t0 = Node(b.tl.Get(), 2), t1 = Node(b.tl.Get(), 2), t2 = Node(b.tl.Get(), 2);
  auto comp = As<IAMTimelineComp>(b.group.Get());
  EXPECT_EQ(comp->VTrackInsBefore(t0.Get(), -1), S_OK);
  EXPECT_EQ(comp->VTrackInsBefore(t1.Get(), -1), S_OK);
  EXPECT_EQ(comp->VTrackInsBefore(t2.Get(), 0), S_OK);
  ComPtr<IAMTimelineObj> bottom;
  comp->GetVTrack(bottom.put(), 0);
  EXPECT_EQ(bottom.Get(), t2.Get());

  // Equal start and stop are allowed; touching spans do not overlap; duration = latest stop.
  auto s1 = Node(b.tl.Get(), 4), s2 = Node(b.tl.Get(), 4), s3 = Node(b.tl.Get(), 4);
  EXPECT_EQ(s1->SetStartStop2(0, 2.5), S_OK);
  EXPECT_EQ(s2->SetStartStop2(2.5, 2.5), S_OK);
  EXPECT_EQ(s3->SetStartStop2(2.5, 7.25), S_OK);
  for (auto* s : {s1.Get(), s2.Get(), s3.Get()})
    EXPECT_EQ(As<IAMTimelineTrack>(t0.Get())->SrcAdd(s), S_OK);
  double d = 0;
  b.tl->GetDuration2(&d);
  EXPECT_DOUBLE_EQ(d, 7.25);
  // A transition stopping at 9 on another track raises the duration from 7.25 to 9, so transitions
  // count towards it as well as sources.
  auto x = Node(b.tl.Get(), 8);
  // The fade's identifier in lower case and with braces is accepted. The same digits without
  // braces are refused in the first test.
  EXPECT_EQ(x->SetSubObjectGUIDB(Bstr("{16b280c5-ee70-11d1-9066-00c04fd9189d}")), S_OK);
  EXPECT_EQ(x->SetStartStop2(7, 9), S_OK);
  EXPECT_EQ(As<IAMTimelineTransable>(t1.Get())->TransAdd(x.Get()), S_OK);
  b.tl->GetDuration2(&d);
  EXPECT_DOUBLE_EQ(d, 9);
  // The whole table of effects is accepted by its identifiers.
  for (const auto& fx : des::TransitionEffects()) {
    auto n = Node(b.tl.Get(), 8);
    EXPECT_EQ(n->SetSubObjectGUIDB(Bstr(GuidToString(fx.clsid))), S_OK) << fx.name;
  }
}

// Each of the four class identifiers must create an in-process object; p is released on each pass.
TEST(TimelineModel, AllFourClassesAreCreatedByClassIdentifier) {
  for (const CLSID& c : {CLSID_AMTimeline, CLSID_RenderEngine, CLSID_SmartRenderEngine, CLSID_Xml2Dex}) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, p.put_void()), S_OK);
  }
}

// --- Rendering ------------------------------------------------------------------------------

class GroupRendering : public ::testing::Test {
 protected:
  // Runs once for the suite. It makes a scratch folder and a 2-second 96 x 64 clip at 25 fps with
  // MJPEG video and PCM sound, which every test here reads. TearDownTestSuite deletes both
  // strings.
  static void SetUpTestSuite() {
    folder_ = new std::string(fixtures::ScratchFolder("timeline"));
    fixtures::Options o;
    o.width = 96;
    o.height = 64;
    o.fps = 25;
    o.seconds = 2.0;
    clip_ = new std::string(fixtures::Make(fixtures::Kind::AviMjpegPcm, *folder_, o));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete folder_;
  }

  // Unpacks 0xAARRGGBB pixels into packed RGB bytes, with red from bits 16-23, green from 8-15 and
  // blue from 0-7; alpha is dropped. It then reads the number the fixture drew into the frame. px
  // must hold w*h pixels.
  static int FrameNumber(const std::vector<uint32_t>& px, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) {
      rgb[3 * i] = static_cast<uint8_t>(px[i] >> 16);
      rgb[3 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
      rgb[3 * i + 2] = static_cast<uint8_t>(px[i]);
    }
    return fixtures::ReadFrameNumber(rgb.data(), w * 3, w, h);
  }
  // Only the low 24 bits are tested, so an opaque black 0xFF000000 counts as black.
  static bool IsBlack(const std::vector<uint32_t>& px) {
    for (uint32_t p : px)
      if ((p & 0xFFFFFF) != 0) return false;
    return true;
  }
  // Frame numbers of frames [0, n) of the first group.
  static std::vector<int> Numbers(Builder& b, int n) {
    // -2 marks a black frame, since fixture frame numbers start at 0. This keeps gaps apart from
    // frame 0.
    TimelineSnap s = b.Snap();
    GroupRenderer r(s.groups[0], s.transitionsEnabled, s.duration);
    std::vector<int> out;
    std::vector<uint32_t> pic;
    for (int k = 0; k < n; ++k) {
      r.RenderPicture(r.FrameTime(k), pic);
      out.push_back(IsBlack(pic) ? -2 : FrameNumber(pic, r.Width(), r.Height()));
    }
    return out;
  }
  static std::string* folder_;
  static std::string* clip_;
};
std::string* GroupRendering::folder_ = nullptr;
std::string* GroupRendering::clip_ = nullptr;

// The clip runs from 0 to 1.6 s at the group's default 15 fps, which gives 24 frames. Output frame
// k at k/15 s shows source frame floor(25k/15) = floor(5k/3): k = 3 gives 5 and k = 4 gives 6.
TEST_F(GroupRendering, FramesFollowTheSourceAtTheGroupsRate) {
  Builder b;
  ASSERT_EQ(b.Source(0, *clip_, 0, 1.6), S_OK);
  std::vector<int> expected;
  for (int k = 0; k < 24; ++k) expected.push_back(5 * k / 3);
  EXPECT_EQ(Numbers(b, 24), expected);
  TimelineSnap s = b.Snap();
  GroupRenderer r(s.groups[0], true, s.duration);
  // The picture is 320 x 240, the group's default size, even though the clip is 96 x 64.
  EXPECT_EQ(r.FrameCount(), 24);
  EXPECT_EQ(r.Width(), 320);
  EXPECT_EQ(r.Height(), 240);
}

TEST_F(GroupRendering, MediaStartGapsOverlapsAndTheLastFrameHeld) {
  // Builder(0, 25) makes a video group at 25 fps, so frame k is at k/25 s and lines up with the
  // clip's frames.
  Builder b(0, 25);
  // Track 0: media from frame 7 at 0..0.4 s; gap 0.4..0.6; the clip again 0.6..1.0.
  ASSERT_EQ(b.Source(0, *clip_, 0, 0.4, 7 / 25.0, 1.0), S_OK);
  ASSERT_EQ(b.Source(0, *clip_, 0.6, 1.0), S_OK);
  // Track 1 covers 0.2..0.3 with media from frame 40; a span longer than the media holds its
  // last frame (49).
  ASSERT_EQ(b.Source(1, *clip_, 0.2, 0.3, 40 / 25.0, 2.0), S_OK);
  ASSERT_EQ(b.Source(1, *clip_, 1.0, 3.0, 1.6, 3.0), S_OK);
  // The second source on track 0 starts at media 0, so frame 15 (0.6 s) shows 0 and frame 24 shows
  // 9. From 1.0 s track 1's media starts at 1.6 s, that is frame 40, reaches the clip's last frame
  // 49 at frame 34 and holds it to 3 s.
  auto n = Numbers(b, 75);
  EXPECT_EQ(n[0], 7);
  EXPECT_EQ(n[4], 11);
  EXPECT_EQ(n[5], 40);   // the higher track
  EXPECT_EQ(n[7], 42);
  EXPECT_EQ(n[8], 15);   // back to the lower one
  EXPECT_EQ(n[10], -2);  // gap: black
  EXPECT_EQ(n[14], -2);
  EXPECT_EQ(n[15], 0);
  EXPECT_EQ(n[24], 9);
  EXPECT_EQ(n[25], 40);
  EXPECT_EQ(n[34], 49);
  EXPECT_EQ(n[74], 49);  // the last frame held
}

// Track 1 carries only a fade at 0..1 s, so the layer it blends into is empty. Frame 7 is at 7/15
// s at the default 15 fps, which is 7/15 of the way through the fade.
TEST_F(GroupRendering, TransitionsBlendBelowIntoTheLayerOrShowItWhenDisabled) {
  for (bool enabled : {true, false}) {
    Builder b;
    ASSERT_EQ(b.Source(0, *clip_, 0, 2), S_OK);
    ASSERT_EQ(b.Transition(1, kFade, 0.0, 1.0), S_OK);  // no source on track 1: B is black
    b.tl->EnableTransitions(enabled ? 1 : 0);
    TimelineSnap s = b.Snap();
    GroupRenderer r(s.groups[0], s.transitionsEnabled, s.duration);
    std::vector<uint32_t> pic, a;
    // pr renders the same source with no transition, to give the picture the fade starts from.
    r.RenderPicture(r.FrameTime(7), pic);
    // Compare with the plain source picture.
    Builder plain;
    plain.Source(0, *clip_, 0, 2);
    TimelineSnap ps = plain.Snap();
    GroupRenderer pr(ps.groups[0], true, ps.duration);
    pr.RenderPicture(pr.FrameTime(7), a);
    if (enabled) {
      std::vector<uint32_t> expect(a.size()), black(a.size(), 0xFF000000u);
      // The expected picture is the fade applied to the plain picture and to opaque black, at
      // progress 7/15 and at the group's 320 x 240 size.
      des::FindTransition(*GuidFromString(kFade))
          ->apply(a.data(), black.data(), expect.data(), 320, 240, 7.0 / 15.0);
      EXPECT_EQ(pic, expect);
    } else {
      EXPECT_TRUE(IsBlack(pic));
    }
    // Frame 15 is at 1.0 s, at the fade's stop, where the composed picture must equal the plain
    // source.
    r.RenderPicture(r.FrameTime(15), pic);  // after the transition: the source
    pr.RenderPicture(pr.FrameTime(15), a);
    EXPECT_EQ(pic, a);
  }
}

// Builder(1) makes a sound group. Track 0 plays 0..1 and 2..3, and track 1 plays 0.5..1.5 from
// media 0.5. This leaves 1.5..2 silent and makes the timeline 3 s long.
TEST_F(GroupRendering, SoundMixesTracksLeavesGapsSilentAndLastsTheTimeline) {
  Builder b(1);
  ASSERT_EQ(b.Source(0, *clip_, 0, 1), S_OK);
  ASSERT_EQ(b.Source(1, *clip_, 0.5, 1.5, 0.5, 1.5), S_OK);
  ASSERT_EQ(b.Source(0, *clip_, 2, 3, 0, 1), S_OK);
  TimelineSnap s = b.Snap();
  GroupRenderer r(s.groups[0], true, s.duration);
  EXPECT_EQ(r.SampleCount(), 3 * 44100);
  // The buffer is stereo interleaved, two int16 values per sample. 3 * 44100 is a whole number of
  // 4410-sample blocks, so the loop fills the buffer exactly in 30 tenths of a second.
  std::vector<int16_t> pcm(static_cast<size_t>(r.SampleCount()) * 2);
  for (int64_t i = 0; i < r.SampleCount(); i += 4410)
    r.RenderSound(i, 4410, pcm.data() + i * 2);
  // Both bounds are turned into interleaved indices: seconds * 44100 samples, times two channels.
  auto rms = [&](double a, double z) {
    double sum = 0;
    const size_t i0 = static_cast<size_t>(a * 44100) * 2, i1 = static_cast<size_t>(z * 44100) * 2;
    for (size_t i = i0; i < i1; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(i1 - i0));
  };
  const double one = rms(0.05, 0.45), both = rms(0.55, 0.95), gap = rms(1.55, 1.95);
  EXPECT_GT(one, 500);
  // From 0.55 s both tracks play the clip at the same media time, so their waves add in phase.
  // That roughly doubles the amplitude, which is well above 1.5 times.
  EXPECT_GT(both, one * 1.5);  // the same tone twice, in step: louder
  // The gap must be exactly silent, not merely quiet.
  EXPECT_EQ(gap, 0);
  EXPECT_GT(rms(2.05, 2.95), 500);
}

// A storyboard of many clips, each on a track of its own with a fade at its start: a picture or a
// sound block takes in only the tracks with a clip or a transition at its time, however many
// tracks the group has.
TEST_F(GroupRendering, APictureOrASoundBlockVisitsOnlyTheTracksActiveAtItsTime) {
  // Each track k holds a clip at 0.2k..0.2(k+1) s with a fade over its first 0.1 s, so the
  // timeline lasts 8 s.
  constexpr int kTracks = 40;
  // Kind 0 is a video group and kind 1 a sound group, as the trace label shows.
  for (LONG kind : {0, 1}) {
    SCOPED_TRACE(kind ? "sound" : "video");
    Builder b(kind);
    for (int k = 0; k < kTracks; ++k) {
      ASSERT_EQ(b.Source(static_cast<size_t>(k), *clip_, 0.2 * k, 0.2 * (k + 1)), S_OK);
      ASSERT_EQ(b.Transition(static_cast<size_t>(k), kFade, 0.2 * k, 0.2 * k + 0.1), S_OK);
    }
    TimelineSnap s = b.Snap();
    GroupRenderer r(s.groups[0], true, s.duration);
    // most is the highest TracksVisited after any single call. busy counts the calls whose output
    // was not all black or all silent.
    size_t most = 0, calls = 0, busy = 0;
    if (kind == 0) {
      std::vector<uint32_t> pic;
      for (int64_t k = 0; k < r.FrameCount(); ++k, ++calls) {
        r.RenderPicture(r.FrameTime(k), pic);
        most = std::max(most, r.TracksVisited());
        busy += IsBlack(pic) ? 0 : 1;
      }
    } else {
      std::vector<int16_t> pcm(4410 * 2);
      for (int64_t i = 0; i < r.SampleCount(); i += 4410, ++calls) {
        r.RenderSound(i, 4410, pcm.data());
        most = std::max(most, r.TracksVisited());
        busy += std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; }) ? 1 : 0;
      }
    }
    // 8 s makes 120 frames at the default 15 fps, or 80 blocks of 4410 samples at 44100 Hz.
    EXPECT_EQ(calls, kind ? size_t{80} : size_t{120}) << "eight seconds of frames or of tenths";
    EXPECT_GT(busy, calls / 2) << "the clips were rendered";
    EXPECT_GE(most, size_t{1});
    // At most two tracks have anything at a given time, for example at a boundary between
    // neighbouring clips. A call that visited all 40 tracks would fail this.
    EXPECT_LE(most, size_t{2}) << "of " << kTracks << " tracks";
  }
}

// Each still is placed at 0.5..2 s at 15 fps. Frames 0 to 7 end before 0.5 s and must be black;
// frame 8, at 0.533 s, through frame 29 show the picture numbered 0.
TEST_F(GroupRendering, StillPicturesHoldTheirPictureForTheirSpan) {
  for (fixtures::Kind kind : {fixtures::Kind::Bmp, fixtures::Kind::Jpeg, fixtures::Kind::Gif}) {
    const std::string still = fixtures::Make(kind, *folder_);
    Builder b;
    ASSERT_EQ(b.Source(0, still, 0.5, 2), S_OK);
    auto n = Numbers(b, 30);
    EXPECT_EQ(n[0], -2) << fixtures::Name(kind);
    EXPECT_EQ(n[7], -2);
    for (int k : {8, 15, 29}) EXPECT_EQ(n[static_cast<size_t>(k)], 0) << fixtures::Name(kind) << " " << k;
  }
}

// A one-picture file written by an FFmpeg image encoder (png, bmp, mjpeg) in the pixel format
// given: a gradient whose left half is transparent where the format has alpha (alpha 0 in RGBA,
// a palette entry of alpha 0 in PAL8).
std::string WriteStill(const std::string& path, const char* encoder, AVPixelFormat format) {
  // Returns an empty string when the encoder is missing or nothing was encoded, so the caller can
  // tell the file was not written.
  constexpr int w = 64, h = 48;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return {};
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->pix_fmt = format;
  c->time_base = AVRational{1, 25};
  // Relaxes the compliance check to the level that permits unofficial extensions, so the encoder
  // accepts the pixel formats asked of it.
  c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = w;
  f->height = h;
  std::vector<uint8_t> bytes;
  // The picture is filled and encoded only when the encoder opened and the frame got its buffers.
  // Otherwise bytes stays empty and the function returns empty.
  if (avcodec_open2(c, codec, nullptr) == 0 && av_frame_get_buffer(f, 0) == 0) {
    if (format == AV_PIX_FMT_PAL8) {
      // In PAL8, plane 1 holds 256 32-bit palette entries. Entry 0 has alpha 0 and every other
      // entry has alpha 255.
      auto* palette = reinterpret_cast<uint32_t*>(f->data[1]);
      palette[0] = 0x00000000u;
      for (uint32_t i = 1; i < 256; ++i) palette[i] = 0xFF000000u | (i << 16) | ((255 - i) << 8) | (i / 2);
      // The left half uses index 0 and the right half uses indices 1..255, from 1 + (x*4 + y) %
      // 255.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x < w / 2 ? 0 : 1 + (x * 4 + y) % 255);
    } else {
      // Other formats start from an RGBA gradient whose left half has alpha 0. Point sampling at
      // the same size converts it to the target format, and formats without alpha drop it.
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* px = &rgba[(static_cast<size_t>(y) * w + x) * 4];
          px[0] = static_cast<uint8_t>(x * 4);
          px[1] = static_cast<uint8_t>(y * 5);
          px[2] = static_cast<uint8_t>(255 - x * 2);
          px[3] = x < w / 2 ? 0 : 255;
        }
      SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, format, SWS_POINT, nullptr, nullptr, nullptr);
      const uint8_t* src[4] = {rgba.data(), nullptr, nullptr, nullptr};
      const int srcStride[4] = {w * 4, 0, 0, 0};
      sws_scale(sws, src, srcStride, 0, h, f->data, f->linesize);
      sws_freeContext(sws);
    }
    // Sending a null frame after the picture flushes the encoder. The loop then collects packets
    // until receive reports no more.
    AVPacket* pkt = av_packet_alloc();
    avcodec_send_frame(c, f);
    avcodec_send_frame(c, nullptr);
    while (avcodec_receive_packet(c, pkt) == 0) {
      bytes.insert(bytes.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  av_frame_free(&f);
  avcodec_free_context(&c);
  if (bytes.empty()) return {};
  // Only the packet bytes are written as the file, with no container around them.
  gifw::WriteFile(path, bytes);
  return path;
}

// A GIF whose left half is its transparent colour.
std::string WriteTransparentGif(const std::string& path) {
  // A 64 x 48 screen with a four-colour palette, given as red, green, blue triples. The left half
  // of the image uses index 0 and the right half cycles through 1..3.
  gifw::Gif g = gifw::Screen(64, 48, {0, 0, 0, 200, 40, 90, 30, 180, 220, 250, 250, 250});
  gifw::Image image;
  image.width = 64;
  image.height = 48;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) image.pixels.push_back(static_cast<uint8_t>(x < 32 ? 0 : 1 + (x + y) % 3));
  // The graphic control block placed before the image marks its transparent colour.
  image.before = {gifw::GraphicControl(0, 0, true, 0)};
  g.images = {image};
  gifw::WriteFile(path, gifw::Encode(g));
  return path;
}

// The pixel format the file's first picture decodes to, and whether the scaler would carry alpha
// below 255 from it into the pictures a group composes.
std::pair<std::string, bool> DecodedFormat(const std::string& path) {
  // Stays {"", false} when the file cannot be opened, has no video stream or yields no picture.
  std::pair<std::string, bool> out{"", false};
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fmt, nullptr);
  const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  if (si >= 0) {
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[si]->codecpar->codec_id);
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar);
    if (avcodec_open2(dec, codec, nullptr) == 0) {
      bool got = false;
      // Packets of other streams are skipped. After each packet the loop tries to take a frame, so
      // it stops at the first decoded picture.
      while (!got && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == si) avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        got = avcodec_receive_frame(dec, f) == 0;
      }
      // When the packets run out before a picture appears, a null packet flushes the decoder for
      // one last try.
      if (!got) {
        avcodec_send_packet(dec, nullptr);
        got = avcodec_receive_frame(dec, f) == 0;
      }
      if (got) {
        out.first = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
        std::vector<uint32_t> px(static_cast<size_t>(f->width) * f->height);
        // Converts at the same size to BGRA, whose bytes read as 0xAARRGGBB in a little-endian
        // uint32_t. Any value below 0xFF000000 then has alpha below 255.
        SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                         f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(px.data()), nullptr, nullptr, nullptr};
        const int dstStride[4] = {f->width * 4, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        sws_freeContext(sws);
        out.second = std::any_of(px.begin(), px.end(), [](uint32_t p) { return p < 0xFF000000u; });
      }
    }
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return out;
}

// Every picture a group composes is opaque, whatever its source's pixel format: the scaler writes
// alpha 255 for formats without alpha, and the reader makes those with alpha (some of it below
// 255 here) opaque itself.
TEST_F(GroupRendering, PicturesAreOpaqueFromEverySourcePixelFormat) {
  using fixtures::Kind;
  // format is the pixel format name the first picture must decode to. transparent must match
  // DecodedFormat's alpha check.
  struct Case {
    std::string what, path, format;
    bool transparent;  // the source has alpha below 255
  };
  const std::string& f = *folder_;
  const std::vector<Case> cases = {
      {"MJPEG AVI", fixtures::Make(Kind::AviMjpegPcm, f), "yuvj420p", false},
      {"RGB AVI", fixtures::Make(Kind::AviRgb, f), "bgr24", false},
      {"DX50 AVI", fixtures::Make(Kind::AviDx50, f), "yuv420p", false},
      {"MPEG-1", fixtures::Make(Kind::Mpeg1Ps, f), "yuv420p", false},
      {"H.264 MP4", fixtures::Make(Kind::Mp4, f), "yuv420p", false},
      {"BMP", fixtures::Make(Kind::Bmp, f), "bgr24", false},
      {"JPEG", fixtures::Make(Kind::Jpeg, f), "yuvj420p", false},
      {"GIF", fixtures::Make(Kind::Gif, f), "bgra", false},
      {"GIF with a transparent colour", WriteTransparentGif(f + "/transparent.gif"), "bgra", true},
      {"JPEG 4:2:2", WriteStill(f + "/still422.jpg", "mjpeg", AV_PIX_FMT_YUVJ422P), "yuvj422p", false},
      {"PNG RGBA", WriteStill(f + "/still-rgba.png", "png", AV_PIX_FMT_RGBA), "rgba", true},
      {"PNG palette with a transparent entry", WriteStill(f + "/still-pal8.png", "png", AV_PIX_FMT_PAL8), "pal8", true},
      {"PNG RGB", WriteStill(f + "/still-rgb24.png", "png", AV_PIX_FMT_RGB24), "rgb24", false},
      {"PNG grey", WriteStill(f + "/still-gray.png", "png", AV_PIX_FMT_GRAY8), "gray", false},
      {"BMP 16-bit", WriteStill(f + "/still-555.bmp", "bmp", AV_PIX_FMT_RGB555LE), "rgb555le", false},
      {"BMP palette", WriteStill(f + "/still-pal8.bmp", "bmp", AV_PIX_FMT_PAL8), "pal8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty path means WriteStill found no encoder or produced nothing.
    ASSERT_FALSE(c.path.empty()) << "the file could not be written";
    const auto [format, transparent] = DecodedFormat(c.path);
    // These two checks confirm that each file still shows the format and alpha it was made to
    // test, before the group renders it.
    ASSERT_EQ(format, c.format) << "the case no longer shows the format it is meant to";
    ASSERT_EQ(transparent, c.transparent);
    Builder b;
    ASSERT_EQ(b.Source(0, c.path, 0, 1), S_OK);
    TimelineSnap s = b.Snap();
    GroupRenderer r(s.groups[0], true, s.duration);
    // Frames 0 and 7 lie inside the 0..1 s span at 15 fps. Each must show the source at 320 x 240
    // with no pixel whose alpha is below 255.
    for (int64_t k : {0, 7}) {
      const std::vector<uint32_t>& pic = r.RenderPicture(r.FrameTime(k));
      ASSERT_EQ(pic.size(), size_t{320} * 240);
      EXPECT_FALSE(IsBlack(pic)) << "frame " << k << ": the source is shown";
      const size_t notOpaque =
          static_cast<size_t>(std::count_if(pic.begin(), pic.end(), [](uint32_t p) { return p < 0xFF000000u; }));
      EXPECT_EQ(notOpaque, 0u) << "frame " << k;
    }
  }
}

// A GIF's picture in a joined movie shows what its first image leaves uncovered in the colour
// every road that reads pictures gives it, made opaque.
TEST_F(GroupRendering, AGifsUncoveredAreaTakesTheColourEveryRoadGivesIt) {
  // i numbers the files so each case writes its own GIF in the scratch folder.
  int i = 0;
  for (const giffill::Case& c : giffill::Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = *folder_ + "/fill" + std::to_string(i++) + ".gif";
    gifw::WriteFile(path, gifw::Encode(c.gif));
    Builder b;
    ASSERT_EQ(b.Source(0, path, 0, 1), S_OK);
    TimelineSnap s = b.Snap();
    GroupRenderer r(s.groups[0], true, s.duration);
    const std::vector<uint32_t>& pic = r.RenderPicture(r.FrameTime(0));
    ASSERT_EQ(pic.size(), size_t{320} * 240);
    // The middle of the 20 x 15 block a pixel of the 16 x 16 screen becomes (all its neighbours
    // alike): its colour within the scaler's rounding.
    auto near = [&](int x, int y, uint32_t expected) {
      // A 16 x 16 screen scaled to 320 x 240 turns each pixel into a 20 x 15 block. Pixel (3, 2),
      // for example, is sampled at (70, 37).
      const uint32_t got = pic[static_cast<size_t>(y * 15 + 7) * 320 + static_cast<size_t>(x * 20 + 10)];
      // The sample must be fully opaque, and each of its red, green and blue bytes must be within
      // 2 of the expected colour.
      bool close = got >> 24 == 0xFF;
      for (int shift : {0, 8, 16}) close = close && std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) <= 2;
      EXPECT_TRUE(close) << std::hex << got << " for " << (expected | 0xFF000000u);
    };
    near(c.uncoveredX, c.uncoveredY, c.uncovered);
    near(c.imageX, c.imageY, c.image);
  }
}

// A source's picture shown unaltered is passed on as decoded, not copied: two frames of the group
// that show the same frame of the source give the same buffer, different frames different ones.
// The buffers come from a pool of the group's: a long run of clips decodes far more pictures than
// it allocates buffers.
TEST_F(GroupRendering, PicturesPassOnUncopiedInBuffersReusedFromClipToClip) {
  // Eight 1-second clips follow one another on track 0, each playing media 0..1. At 50 fps this
  // makes 400 frames, and a buffering of 4 is set on the group.
  constexpr int kClips = 8;
  Builder b(0, 50);
  ASSERT_EQ(As<IAMTimelineGroup>(b.group.Get())->SetOutputBuffering(4), S_OK);
  for (int i = 0; i < kClips; ++i) ASSERT_EQ(b.Source(0, *clip_, i, i + 1.0, 0, 1), S_OK);
  TimelineSnap s = b.Snap();
  GroupRenderer r(s.groups[0], true, s.duration);
  ASSERT_EQ(r.FrameCount(), 50 * kClips);
  const uint32_t* previous = nullptr;
  int previousNumber = -1;
  for (int64_t k = 0; k < r.FrameCount(); ++k) {
    const std::vector<uint32_t>& pic = r.RenderPicture(r.FrameTime(k));
    const int number = FrameNumber(pic, r.Width(), r.Height());
    // The clip has 25 fps and the group 50, so each source frame fills two output frames. Output
    // frame k shows (k % 50) / 2; frame 51, for example, shows 0 of the second clip.
    ASSERT_EQ(number, static_cast<int>(k % 50) / 2) << "frame " << k;
    // Odd frames repeat the source frame of the frame before and must hand back the same buffer.
    // Even frames show a new source frame and must not, including frame 50, where a new clip
    // begins.
    if (k % 2) {
      EXPECT_EQ(pic.data(), previous) << "frame " << k << " shows the source's frame again";
    } else if (k > 0) {
      EXPECT_NE(pic.data(), previous) << "frame " << k << " shows another frame: another buffer";
    }
    previous = pic.data();
    previousNumber = number;
  }
  // Each clip decodes its 25 frames; the readers live at once (about four) hold at most a queue of
  // four and a picture or two each.
  EXPECT_LE(r.PictureBuffersMade(), size_t{32}) << "of " << 25 * kClips << " pictures decoded";
  EXPECT_GE(previousNumber, 0);
}

TEST(ClipReading, DecoderThreadsGrowWithTheWork) {
  // hardware_concurrency may report 0, so at least one core is assumed.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The third argument is a frame count. Short or small work gets one decoder thread, and the cap
  // grows with pixels times frames.
  EXPECT_EQ(des_detail::ClipReader::DecoderThreads(320, 240, 25), 1) << "a second of 320x240";
  EXPECT_EQ(des_detail::ClipReader::DecoderThreads(640, 480, 10), 1) << "a few VGA frames";
  // Ten seconds of VGA is allowed ten threads, or fewer on a machine with fewer cores.
  EXPECT_EQ(des_detail::ClipReader::DecoderThreads(640, 480, 250), std::min(cores, 10)) << "ten seconds of VGA";
  EXPECT_EQ(des_detail::ClipReader::DecoderThreads(1920, 1080, 25 * 60), cores) << "a minute of HD";
  // A count of 0, for an unknown length, gets every core.
  EXPECT_EQ(des_detail::ClipReader::DecoderThreads(320, 240, 0), cores) << "an unknown length";
}

TEST_F(GroupRendering, EveryMovieKindGivesItsFramesInOrder) {
  using fixtures::Kind;
  // Every movie kind is placed at 0..0.8 s from media 0.2..1.0 at 25 fps, so the 20 frames must
  // show source frames 5 to 24 in order.
  for (Kind kind : {Kind::AviRgb, Kind::AviDiv3, Kind::AviDx50, Kind::Mpeg1Ps, Kind::Mov, Kind::Mp4}) {
    const std::string movie = fixtures::Make(kind, *folder_);
    Builder b(0, 25);
    ASSERT_EQ(b.Source(0, movie, 0, 0.8, 0.2, 1.0), S_OK);
    std::vector<int> expected;
    for (int k = 5; k < 25; ++k) expected.push_back(k);
    EXPECT_EQ(Numbers(b, 20), expected) << fixtures::Name(kind);
  }
}

TEST_F(GroupRendering, BadDataEndsASourceWhereItsDataEnds) {
  // Both damaged fixtures are 96 x 64 and 2 s long, like the suite's clip.
  fixtures::Options o;
  o.width = 96;
  o.height = 64;
  o.seconds = 2.0;
  const std::string cut = fixtures::Make(fixtures::Kind::TruncatedAvi, *folder_, o);
  const std::string damaged = fixtures::Make(fixtures::Kind::AviDamagedIndex, *folder_, o);
  // lastOfCut is the number of the last frame a plain decode of the cut file yields, found outside
  // the renderer.
  const int lastOfCut = fixtures::DecodedFrameNumbers(cut).back();
  // A cut-off movie holds its last whole frame; a media start past the end gives the last frame.
  Builder b(0, 25);
  ASSERT_EQ(b.Source(0, cut, 0, 2), S_OK);
  ASSERT_EQ(b.Source(1, *clip_, 2, 3, 10, 11), S_OK);
  auto n = Numbers(b, 75);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[49], lastOfCut);
  EXPECT_EQ(n[50], 49);
  EXPECT_EQ(n[74], 49);
  // The same in sound: silence past the end.
  Builder s(1);
  // Track 0 asks for sound 10..11 s into a 2-second clip. Track 1 plays the file with the damaged
  // index.
  ASSERT_EQ(s.Source(0, *clip_, 0, 1, 10, 11), S_OK);
  ASSERT_EQ(s.Source(1, damaged, 0, 1), S_OK);
  TimelineSnap snap = s.Snap();
  // Removing the last track, the damaged file, leaves the past-the-end source to render alone, and
  // every sample of its second must be 0.
  snap.groups[0].tracks.pop_back();  // the past-the-end source alone
  GroupRenderer r(snap.groups[0], true, snap.duration);
  std::vector<int16_t> pcm(44100 * 2);
  r.RenderSound(0, 44100, pcm.data());
  for (int16_t v : pcm) ASSERT_EQ(v, 0);
  // A file with a damaged index still renders without failing.
  TimelineSnap whole = s.Snap();
  GroupRenderer all(whole.groups[0], true, whole.duration);
  all.RenderSound(0, 44100, pcm.data());
}

}  // namespace

namespace {

using namespace timeline_test;

TEST(Xml2Dex, TheTimelineFileReadsBackExactly) {
  // x is the XML writer, created by class identifier like the other objects.
  ComPtr<IXml2Dex> x;
  ASSERT_EQ(CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_INPROC_SERVER, IXml2Dex::iid, x.put_void()), S_OK);
  // The group runs at 29.97 fps, and its name carries a quote, an ampersand and angle brackets,
  // which must be escaped in the file.
  Builder b(0, 29.97, "VID\"EO & <co>");
  // The path mixes non-ASCII UTF-8 bytes with the characters XML must escape.
  const std::string odd = "/media/\xC3\xA9t\xC3\xA9 & <\"quoted\">.avi";
  // Times with seven decimals test that the file keeps every digit.
  ASSERT_EQ(b.Source(0, odd, 0.0000001, 1.2345678, 0.5, 1.7345677), S_OK);
  ASSERT_EQ(b.Transition(1, kFade, 3, 1234.5), S_OK);
  const std::string folder = fixtures::ScratchFolder("xml2dex");
  const std::string path = folder + "/t.xtl";
  // The timeline object itself is written. The checks below search the text for each expected
  // attribute run.
  ASSERT_EQ(x->WriteXMLFile(b.tl.Get(), Bstr(path)), S_OK);
  const auto bytes = fixtures::ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  // Reads as the storyboard: names and paths escaped, times in seconds with a point.
  EXPECT_NE(text.find("name=\"VID&quot;EO &amp; &lt;co&gt;\""), std::string::npos) << text;
  // The times appear exactly as given, with a decimal point and no rounding to fewer digits.
  EXPECT_NE(text.find("start=\"0.0000001\" stop=\"1.2345678\" mstart=\"0.5\" mstop=\"1.7345677\""),
            std::string::npos) << text;
  // The transition is written as an empty element with its identifier in upper case and braces,
  // and with its start and stop.
  EXPECT_NE(text.find("<transition clsid=\"{16B280C5-EE70-11D1-9066-00C04FD9189D}\" start=\"3\" stop=\"1234.5\"/>"),
            std::string::npos) << text;
  // The UTF-8 bytes pass through unchanged, and only the XML special characters are escaped.
  EXPECT_NE(text.find("src=\"/media/\xC3\xA9t\xC3\xA9 &amp; &lt;&quot;quoted&quot;&gt;.avi\""), std::string::npos) << text;
  EXPECT_NE(text.find("fps=\"29.97\""), std::string::npos) << text;
  // Wrong objects; a place that cannot be written leaves nothing behind, an old file whole.
  EXPECT_EQ(x->WriteXMLFile(nullptr, Bstr(folder + "/n.xtl")), E_NOINTERFACE);
  EXPECT_EQ(x->WriteXMLFile(b.group.Get(), Bstr(folder + "/n.xtl")), E_NOINTERFACE);
  EXPECT_EQ(x->WriteGrfFile(b.tl.Get(), Bstr(folder + "/n.grf")), E_NOINTERFACE);
  // A file in a folder that does not exist cannot be written, and the call must report a failure.
  EXPECT_TRUE(FAILED(x->WriteXMLFile(b.tl.Get(), Bstr(folder + "/missing/t.xtl"))));
  // None of the refused calls created n.xtl.
  EXPECT_TRUE(fixtures::ReadFile(folder + "/n.xtl").empty());
  // The folder's own path names no file that can be written, so this must fail too.
  EXPECT_TRUE(FAILED(x->WriteXMLFile(b.tl.Get(), Bstr(folder))));
}

}  // namespace
