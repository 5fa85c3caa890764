// The media detector on generated media: stream description, frame grabbing (exact frames,
// stepping, the last frame), bitmap files, late binding and bad input.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "com/com.h"
#include "com/dispatch.h"
#include "core/error.h"
#include "des/mediadet.h"
#include "fixtures.h"
#include "gif_fill_cases.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Kind;

// The text the detector gives for a video stream's major type; the stream-description test
// compares it with both get_StreamTypeB and GuidToString of get_StreamType, so both must produce
// this exact spelling and letter case.
const std::string kVideo = "{73646976-0000-0010-8000-00AA00389B71}";
// The same for a sound stream; each expected stream list below is built only from these two
// strings.
const std::string kAudio = "{73647561-0000-0010-8000-00AA00389B71}";

// Every test shares one scratch folder and one generated file of each fixture kind, made once for
// the whole suite rather than once per test.
class MediaDetTest : public ::testing::Test {
 protected:
  // Makes one file of every kind in fixtures::AllKinds before the first test runs; Path and Folder
  // read the pointers set here, so they only work between this call and TearDownTestSuite.
  static void SetUpTestSuite() {
    folder_ = new std::string(fixtures::ScratchFolder("mediadet"));
    paths_ = new std::map<Kind, std::string>;
    for (Kind k : fixtures::AllKinds()) (*paths_)[k] = fixtures::Make(k, *folder_);
  }
  // Deletes the map and the folder name and sets the pointers back to null, so a later Path call
  // fails at once instead of reading freed memory.
  static void TearDownTestSuite() {
    delete paths_;
    delete folder_;
    paths_ = nullptr;
    folder_ = nullptr;
  }
  // at() throws for a kind that was not made in SetUpTestSuite, instead of silently adding an
  // empty path.
  static const std::string& Path(Kind k) { return paths_->at(k); }
  static const std::string& Folder() { return *folder_; }

  // EXPECT_EQ records a failure without leaving the function, because ASSERT macros only work in
  // functions returning void; the caller still gets the pointer in whatever state CoCreateInstance
  // left it.
  static ComPtr<IMediaDet> NewDetector() {
    ComPtr<IMediaDet> det;
    EXPECT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IMediaDet::iid,
                               det.put_void()),
              S_OK);
    return det;
  }
  // A detector with its file already set; a failing put_Filename is recorded together with the
  // path, and the detector is still returned.
  static ComPtr<IMediaDet> Open(const std::string& path) {
    ComPtr<IMediaDet> det = NewDetector();
    EXPECT_EQ(det->put_Filename(Bstr(path)), S_OK) << path;
    return det;
  }

  // Grabs the frame at time t at the given size and reads its frame number.
  static int GrabNumber(IMediaDet* det, double t, int width, int height, HRESULT* hr = nullptr) {
    // The first GetBitmapBits call passes no buffer and only asks for the number of bytes the
    // bitmap needs.
    LONG size = 0;
    EXPECT_EQ(det->GetBitmapBits(t, &size, nullptr, width, height), S_OK);
    std::vector<char> buffer(static_cast<size_t>(size));
    // The second call fills a buffer of exactly that size with a BITMAPINFOHEADER followed by the
    // 24-bit pixel rows.
    const HRESULT got = det->GetBitmapBits(t, &size, buffer.data(), width, height);
    if (hr) *hr = got;
    // -2 marks a failed grab in the returned number; callers that pass hr can tell a failure from
    // a wrong frame by its code.
    if (FAILED(got)) return -2;
    return NumberOfDib(reinterpret_cast<const uint8_t*>(buffer.data()), width, height);
  }

  // Reads the frame number painted into a 24-bit DIB grabbed at width x height.
  static int NumberOfDib(const uint8_t* dib, int width, int height) {
    // Rows are padded to whole 4-byte groups: for a width of 41, 123 bytes of pixels take a
    // 124-byte row, as GetBitmapBitsSizeAndBufferRules checks.
    const int stride = DibStride(width, 24);
    // At 24 bits the pixels follow the header directly, with no colour table in between.
    const uint8_t* bits = dib + sizeof(BITMAPINFOHEADER);
    // Bottom-up rows: the picture's top row is stored last.
    return fixtures::ReadFrameNumber(bits + static_cast<size_t>(stride) * (height - 1), -stride,
                                     width, height);
  }

  // Held through pointers so they can be created in SetUpTestSuite and destroyed in
  // TearDownTestSuite.
  static std::string* folder_;
  static std::map<Kind, std::string>* paths_;
};
std::string* MediaDetTest::folder_ = nullptr;
std::map<Kind, std::string>* MediaDetTest::paths_ = nullptr;

// Replaces the whole file with the given bytes; the tests use it to write altered copies of a
// fixture movie.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A fatal failure in this void helper only ends the helper, not the calling test, so callers
  // keep running and later fail on the file they open.
  ASSERT_TRUE(out.good()) << path;
}

// Reads a little-endian 32-bit value, the byte order of the BMP headers checked below.
uint32_t Le32(const uint8_t* p) {
  // The top byte is widened to uint32_t first, so shifting a value of 128 or more by 24 does not
  // overflow int; the lower three shifts fit in int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---------------------------------------------------------------------------------------------
// Stream description

struct ProbeCase {
  // The fixture file whose streams are described.
  Kind kind;
  std::vector<std::string> types;  // major type text of each stream, in order
  double videoLength;              // seconds; ignored without video
  // How far, in seconds, the reported video length may lie from videoLength.
  double videoTolerance;
  double audioLength;              // seconds; ignored without sound
  // How far, in seconds, the reported sound length may lie from audioLength.
  double audioTolerance;
  uint32_t fourcc;                 // expected video FOURCC (biCompression); 0: not checked
};

const ProbeCase kProbeCases[] = {
    {Kind::AviMjpegPcm, {kVideo, kAudio}, 1.0, 1e-9, 1.0, 0.03, MakeFourCC('M', 'J', 'P', 'G')},
    {Kind::AviRgb, {kVideo, kAudio}, 1.0, 1e-9, 1.0, 0.03, BI_RGB},
    {Kind::AviDiv3, {kVideo, kAudio}, 1.0, 1e-9, 1.0, 0.08, MakeFourCC('D', 'I', 'V', '3')},
    {Kind::AviMp43, {kVideo, kAudio}, 1.0, 1e-9, 1.0, 0.08, MakeFourCC('M', 'P', '4', '3')},
    {Kind::AviDx50, {kVideo, kAudio}, 1.0, 1e-9, 1.0, 0.08, MakeFourCC('D', 'X', '5', '0')},
    {Kind::Mpeg1Ps, {kVideo, kAudio}, 1.0, 0.041, 1.0, 0.1, 0},
    {Kind::Mov, {kVideo, kAudio}, 1.0, 1e-6, 1.0, 0.03, 0},
    {Kind::Mp4, {kVideo, kAudio}, 1.0, 1e-6, 1.0, 0.05, 0},
    {Kind::Wav, {kAudio}, 0, 0, 1.0, 1e-3, 0},
    {Kind::Mp3, {kAudio}, 0, 0, 1.0, 0.08, 0},
    {Kind::Bmp, {kVideo}, 0, 0, 0, 0, 0},
    {Kind::Jpeg, {kVideo}, 0, 0, 0, 0, 0},
    {Kind::Gif, {kVideo}, 0, 0, 0, 0, 0},
};

// For each fixture, walks every stream in order and checks its major type, its length and rate,
// and its full media type.
TEST_F(MediaDetTest, DescribesTheStreamsOfEveryKindOfFile) {
  for (const ProbeCase& c : kProbeCases) {
    SCOPED_TRACE(fixtures::Name(c.kind));
    ComPtr<IMediaDet> det = Open(Path(c.kind));
    Bstr name;
    ASSERT_EQ(det->get_Filename(&name), S_OK);
    EXPECT_EQ(name.Utf8(), Path(c.kind));
    LONG count = -1;
    ASSERT_EQ(det->get_OutputStreams(&count), S_OK);
    // ASSERT, not EXPECT, so that indexing c.types[i] below never runs past the expected list.
    ASSERT_EQ(count, static_cast<LONG>(c.types.size()));
    // Still pictures report a length and a frame rate of 0 for their video stream.
    const bool still = fixtures::IsStill(c.kind);
    for (LONG i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      // put_CurrentStream picks the stream that every following getter in this loop describes.
      ASSERT_EQ(det->put_CurrentStream(i), S_OK);
      LONG current = -1;
      EXPECT_EQ(det->get_CurrentStream(&current), S_OK);
      EXPECT_EQ(current, i);
      Bstr typeText;
      // The text form and the GUID form of the major type must name the same type.
      ASSERT_EQ(det->get_StreamTypeB(&typeText), S_OK);
      EXPECT_EQ(typeText.Utf8(), c.types[i]);
      GUID major;
      ASSERT_EQ(det->get_StreamType(&major), S_OK);
      EXPECT_EQ(GuidToString(major), c.types[i]);

      const bool video = c.types[i] == kVideo;
      double length = -1, rate = -1;
      ASSERT_EQ(det->get_StreamLength(&length), S_OK);
      ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
      // Stills report 0 for both values, movies report their video length and 25 frames a second,
      // and sound streams report a rate of 0.
      if (still) {
        EXPECT_EQ(length, 0);
        EXPECT_EQ(rate, 0);
      } else if (video) {
        EXPECT_NEAR(length, c.videoLength, c.videoTolerance);
        EXPECT_DOUBLE_EQ(rate, 25.0);
      } else {
        EXPECT_NEAR(length, c.audioLength, c.audioTolerance);
        EXPECT_EQ(rate, 0);
      }

      MediaType mt;
      ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
      EXPECT_EQ(mt.majortype, major);
      if (video) {
        // VideoInfo gives null when the format block is not a VIDEOINFOHEADER, so the ASSERT stops
        // before the null is read.
        const VIDEOINFOHEADER* vih = VideoInfo(mt);
        ASSERT_NE(vih, nullptr);
        EXPECT_EQ(vih->bmiHeader.biWidth, 160);
        // A negative height says the stored rows run top-down (the uncompressed fixture's do).
        EXPECT_EQ(vih->bmiHeader.biHeight, c.kind == fixtures::Kind::AviRgb ? -120 : 120);
        if (!still) {
          // 400000 units of 100 ns is 0.04 s, one frame at 25 frames a second.
          EXPECT_EQ(vih->AvgTimePerFrame, 400000);
        }
        // A fourcc of 0 in the case table leaves the compression field unchecked.
        if (c.fourcc) {
          EXPECT_EQ(vih->bmiHeader.biCompression, c.fourcc);
        }
        // For compressed video the subtype is the GUID built from the same FOURCC; BI_RGB is left
        // out of this check.
        if (c.fourcc && c.fourcc != BI_RGB) {
          EXPECT_EQ(mt.subtype, FourCCSubtype(c.fourcc));
        }
      } else {
        // Every sound stream in the fixtures is expected at 44100 Hz in stereo, whatever its
        // codec.
        const WAVEFORMATEX* wfx = WaveFormat(mt);
        ASSERT_NE(wfx, nullptr);
        EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
        EXPECT_EQ(wfx->nChannels, 2);
        EXPECT_NE(wfx->wFormatTag, 0);
        // The sound subtype is the FOURCC-style GUID built from the format tag, so tag and subtype
        // must agree.
        EXPECT_EQ(mt.subtype, FourCCSubtype(wfx->wFormatTag));
      }
    }
  }
}

// The detector's count of frames (length x rate) agrees with an independent count.
TEST_F(MediaDetTest, FrameCountAgreesWithFfprobe) {
  // Compares lround(length x rate) with the frame count ffprobe reads from the same file, e.g. 1.0
  // s x 25 = 25 frames.
  for (Kind k : {Kind::AviMjpegPcm, Kind::AviDiv3, Kind::AviDx50, Kind::Mpeg1Ps, Kind::Mov,
                 Kind::Mp4}) {
    SCOPED_TRACE(fixtures::Name(k));
    const fixtures::Probe probe = fixtures::RunFfprobe(Path(k));
    ASSERT_TRUE(probe.ok) << probe.error;
    const fixtures::ProbedStream* v = probe.First("video");
    ASSERT_NE(v, nullptr);
    ComPtr<IMediaDet> det = Open(Path(k));
    double length = 0, rate = 0;
    ASSERT_EQ(det->get_StreamLength(&length), S_OK);
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    EXPECT_EQ(std::lround(length * rate), v->frames);
  }
}

// An 8-second movie of 200 frames, in each container: its length is 200 frames' time, and no
// more (the frame count is length x rate). MPEG streams stamp only some of their pictures.
TEST_F(MediaDetTest, LengthOfALongerMovieIsThatOfItsFrames) {
  // Eight seconds at 25 frames a second gives the 200 frames that ffprobe must see before the
  // detector is asked.
  fixtures::Options o;
  o.seconds = 8.0;
  for (Kind k : {Kind::AviMjpegPcm, Kind::AviMpeg4BFrames, Kind::Mpeg1Ps, Kind::Mpeg2Ps, Kind::MpegTs}) {
    SCOPED_TRACE(fixtures::Name(k));
    const std::string path = fixtures::Make(k, Folder(), o);
    const fixtures::Probe probe = fixtures::RunFfprobe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    ASSERT_NE(probe.First("video"), nullptr);
    EXPECT_EQ(probe.First("video")->frames, 200);
    ComPtr<IMediaDet> det = Open(path);
    double length = 0, rate = 0;
    ASSERT_EQ(det->get_StreamLength(&length), S_OK);
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 25.0);
    // The tolerance is half a frame (0.5 / 25 = 0.02 s), so the rounding at the next check can
    // only land on 200.
    EXPECT_NEAR(length, 8.0, 0.5 / 25) << "frames " << length * rate;
    EXPECT_EQ(std::lround(length * rate), 200);
  }
}

// Sizes and rates other than 160x120 at 25, with and without a sound stream.
TEST_F(MediaDetTest, OtherFrameRatesAndSizes) {
  struct Case {
    Kind kind;
    fixtures::Options options;
  };
  // The options give the picture size, the frame rate and whether a sound stream is added, all
  // checked against what the detector reports below.
  const Case cases[] = {
      {Kind::AviMjpegPcm, {192, 144, 30, 2.0, true}},
      {Kind::Mp4, {176, 144, 15, 2.0, false}},
      {Kind::Mpeg1Ps, {160, 120, 30, 2.0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fixtures::Name(c.kind) + " " + std::to_string(c.options.fps));
    const std::string path = fixtures::Make(c.kind, Folder(), c.options);
    ComPtr<IMediaDet> det = Open(path);
    LONG count = 0;
    ASSERT_EQ(det->get_OutputStreams(&count), S_OK);
    // A file made with sound has two streams, one without it has only the video stream.
    EXPECT_EQ(count, c.options.audio ? 2 : 1);
    double length = 0, rate = 0;
    ASSERT_EQ(det->get_StreamLength(&length), S_OK);
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, c.options.fps);
    EXPECT_EQ(std::lround(length * rate), fixtures::FrameCount(c.options));
    MediaType mt;
    ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
    ASSERT_NE(VideoInfo(mt), nullptr);
    EXPECT_EQ(VideoInfo(mt)->bmiHeader.biWidth, c.options.width);
    EXPECT_EQ(VideoInfo(mt)->bmiHeader.biHeight, c.options.height);

    // Every frame n sits at n / rate, also with a rate whose frame times are not exact.
    const std::vector<int> decoded = fixtures::DecodedFrameNumbers(path);
    ASSERT_EQ(static_cast<int>(decoded.size()), fixtures::FrameCount(c.options));
    // At 30 frames a second, frame n lies at n / 30 s, e.g. 1/30 s = 333333.33 units of 100 ns, so
    // these times fall between whole ticks.
    for (int n = 0; n < static_cast<int>(decoded.size()); ++n)
      ASSERT_EQ(GrabNumber(det.Get(), n / rate, c.options.width, c.options.height), decoded[n])
          << "frame " << n;
  }
}

// Names are file names: blanks, letters beyond ASCII and colons are parts of them, and a name
// that looks like a protocol does not reach anything but the file.
TEST_F(MediaDetTest, NamesAreFileNames) {
  // The name holds blanks, letters beyond ASCII, a colon and a '#', and each must reach the file
  // system as part of the name.
  const std::string odd = Folder() + "/Ferien am Öresund: été #1.avi";
  fs::copy_file(Path(Kind::AviMjpegPcm), odd, fs::copy_options::overwrite_existing);
  ComPtr<IMediaDet> det = Open(odd);
  LONG count = 0;
  ASSERT_EQ(det->get_OutputStreams(&count), S_OK);
  EXPECT_EQ(count, 2);
  const std::string bmp = Folder() + "/Vorschau é.bmp";
  // The bitmap's name has the same kind of letters and must be written under exactly that name.
  EXPECT_EQ(det->WriteBitmapBits(0, 32, 24, Bstr(bmp)), S_OK);
  EXPECT_TRUE(fs::exists(bmp));

  // A file whose name reads like a protocol is that file, and a protocol that is no file is
  // nothing.
  const std::string cwd = fs::current_path().string();
  // The working folder changes so that the relative name "concat:x.wav" resolves inside the
  // scratch folder; it is set back at the end of the test.
  fs::current_path(Folder());
  // A real file whose name happens to begin with a protocol-like prefix.
  fs::copy_file(Path(Kind::Wav), "concat:x.wav", fs::copy_options::overwrite_existing);
  ComPtr<IMediaDet> local = NewDetector();
  // A relative name is opened as a file in the working folder, even with the colon in it.
  EXPECT_EQ(local->put_Filename(Bstr("concat:x.wav")), S_OK);
  // A concatenation of two files that do exist is refused as a missing file, because no file has
  // that name.
  EXPECT_EQ(local->put_Filename(Bstr("concat:" + Path(Kind::Wav) + "|" + Path(Kind::Wav))),
            HRESULT_FILE_NOT_FOUND);
  // A URL is likewise answered with file-not-found, as a file name that does not exist.
  EXPECT_EQ(local->put_Filename(Bstr("http://localhost:1/clip.avi")), HRESULT_FILE_NOT_FOUND);
  fs::current_path(cwd);
}

// ---------------------------------------------------------------------------------------------
// Frame grabbing

const Kind kMovies[] = {Kind::AviMjpegPcm, Kind::AviRgb, Kind::AviDiv3, Kind::AviMp43,
                        Kind::AviDx50, Kind::Mpeg1Ps, Kind::Mov, Kind::Mp4};

// Every grab must return the frame ffmpeg decodes at that index, whichever frame was grabbed
// before.
TEST_F(MediaDetTest, FrameNIsTheNthDecodedFrameInAnyOrder) {
  // Forward, backward, repeated, across key frames, the last frame, and scaled.
  const int order[] = {0, 7, 3, 24, 12, 11, 13, 1, 24, 0, 23, 5, 5, 18};
  for (Kind k : kMovies) {
    SCOPED_TRACE(fixtures::Name(k));
    const std::vector<int> decoded = fixtures::DecodedFrameNumbers(Path(k));
    // Each movie fixture has 25 frames numbered 0 to 24 in decode order; this checks the fixture
    // itself before the detector is judged against it.
    ASSERT_EQ(decoded.size(), 25u);
    for (int n = 0; n < 25; ++n) ASSERT_EQ(decoded[n], n) << "fixture frame " << n;
    ComPtr<IMediaDet> det = Open(Path(k));
    double rate = 0;
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    for (int n : order) {
      // The same frame at full size and at half size (80x60); the frame number must still be
      // readable after scaling.
      EXPECT_EQ(GrabNumber(det.Get(), n / rate, 160, 120), decoded[n]) << "frame " << n;
      EXPECT_EQ(GrabNumber(det.Get(), n / rate, 80, 60), decoded[n]) << "frame " << n << " scaled";
    }
  }
}

// Every frame in order, then every frame again from the last back to the first.
TEST_F(MediaDetTest, SteppingForwardGivesConsecutiveFrames) {
  for (Kind k : kMovies) {
    SCOPED_TRACE(fixtures::Name(k));
    const std::vector<int> decoded = fixtures::DecodedFrameNumbers(Path(k));
    ComPtr<IMediaDet> det = Open(Path(k));
    double rate = 0;
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    for (int n = 0; n < static_cast<int>(decoded.size()); ++n)
      ASSERT_EQ(GrabNumber(det.Get(), n / rate, 160, 120), decoded[n]) << "frame " << n;
    for (int n = static_cast<int>(decoded.size()) - 1; n >= 0; --n)
      ASSERT_EQ(GrabNumber(det.Get(), n / rate, 160, 120), decoded[n]) << "back to frame " << n;
  }
}

// Frame k covers times from k / 25 up to just below (k + 1) / 25 s.
TEST_F(MediaDetTest, TimesWithinAFrameAndAtOrBeyondTheEnd) {
  ComPtr<IMediaDet> det = Open(Path(Kind::AviDx50));
  double length = 0;
  ASSERT_EQ(det->get_StreamLength(&length), S_OK);
  // 0.039 s still gives frame 0 and 0.04 gives 1; 0.5 x 25 = 12.5 gives 12; and times at or past
  // the length of 1.0 s all give the last frame, 24, instead of failing.
  const struct {
    double t;
    int frame;
  } cases[] = {
      {0.0, 0}, {0.039, 0}, {0.04, 1}, {0.079, 1}, {0.5, 12}, {0.96, 24},
      {length, 24}, {length + 0.02, 24}, {length + 100, 24},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GrabNumber(det.Get(), c.t, 160, 120), c.frame) << "t=" << c.t;
}

// Grabs read the video stream even when the current stream is the sound; 0.2 s x 25 = frame 5.
TEST_F(MediaDetTest, GrabbingReadsTheVideoWhateverStreamIsCurrent) {
  ComPtr<IMediaDet> det = Open(Path(Kind::AviMjpegPcm));
  ASSERT_EQ(det->put_CurrentStream(1), S_OK);
  Bstr type;
  ASSERT_EQ(det->get_StreamTypeB(&type), S_OK);
  ASSERT_EQ(type.Utf8(), kAudio);
  EXPECT_EQ(GrabNumber(det.Get(), 0.2, 160, 120), 5);
}

// A still picture is the same single frame at any time, even an hour in.
TEST_F(MediaDetTest, StillPicturesAreOneFrame) {
  for (Kind k : {Kind::Bmp, Kind::Jpeg, Kind::Gif}) {
    SCOPED_TRACE(fixtures::Name(k));
    ComPtr<IMediaDet> det = Open(Path(k));
    for (double t : {0.0, 1.0, 3600.0}) EXPECT_EQ(GrabNumber(det.Get(), t, 120, 90), 0);
  }
}

// A GIF's grab (a tile's thumbnail) shows what its first image leaves uncovered in the colour every
// road that reads pictures gives it, without its alpha.
TEST_F(MediaDetTest, AGifsUncoveredAreaTakesTheColourEveryRoadGivesIt) {
  // Counts the cases so that each GIF gets its own file name.
  int i = 0;
  for (const giffill::Case& c : giffill::Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = Folder() + "/fill" + std::to_string(i++) + ".gif";
    gifw::WriteFile(path, gifw::Encode(c.gif));
    ComPtr<IMediaDet> det = Open(path);
    LONG size = 0;
    // A 16x16 grab, first asking for its size and then filling a buffer of that size.
    ASSERT_EQ(det->GetBitmapBits(0, &size, nullptr, 16, 16), S_OK);
    std::vector<char> buffer(static_cast<size_t>(size));
    ASSERT_EQ(det->GetBitmapBits(0, &size, buffer.data(), 16, 16), S_OK);
    // Bottom-up rows of blue, green, red.
    auto rgb = [&](int x, int y) {
      // Picture row y is stored at row 15 - y, since a 16-high bitmap is stored bottom-up; each
      // pixel takes 3 bytes.
      const auto* p = reinterpret_cast<const uint8_t*>(buffer.data()) + sizeof(BITMAPINFOHEADER) +
                      static_cast<size_t>(DibStride(16, 24)) * static_cast<size_t>(15 - y) + 3 * static_cast<size_t>(x);
      // The stored bytes run blue, green, red; this puts them together as 0xRRGGBB.
      return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    };
    // The expected colours may carry alpha in their top byte, which the mask drops before
    // comparing.
    EXPECT_EQ(rgb(c.uncoveredX, c.uncoveredY), c.uncovered & 0xFFFFFF);
    EXPECT_EQ(rgb(c.imageX, c.imageY), c.image & 0xFFFFFF);
  }
}

// 0.4 s x 25 = frame 10 and 0.44 s gives 11; a negative time is refused, and a file with only
// sound has no video to grab from.
TEST_F(MediaDetTest, EnterBitmapGrabModeThenGrab) {
  ComPtr<IMediaDet> det = Open(Path(Kind::Mp4));
  ASSERT_EQ(det->EnterBitmapGrabMode(0.4), S_OK);
  EXPECT_EQ(GrabNumber(det.Get(), 0.4, 160, 120), 10);
  EXPECT_EQ(GrabNumber(det.Get(), 0.44, 160, 120), 11);
  EXPECT_EQ(det->EnterBitmapGrabMode(-1), E_INVALIDARG);

  ComPtr<IMediaDet> sound = Open(Path(Kind::Wav));
  EXPECT_EQ(sound->EnterBitmapGrabMode(0), VFW_E_CANNOT_CONNECT);
}

// ---------------------------------------------------------------------------------------------
// Bitmap files

TEST_F(MediaDetTest, WriteBitmapBitsWritesABmpOfTheAskedSize) {
  // Odd widths such as 177 and 321 need padded rows; 1x1 and 13x2 are the smallest cases.
  ComPtr<IMediaDet> det = Open(Path(Kind::Mov));
  const struct {
    int width, height;
  } sizes[] = {{160, 120}, {177, 133}, {80, 60}, {321, 241}, {1, 1}, {13, 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const std::string file = Folder() + "/grab_" + std::to_string(s.width) + ".bmp";
    ASSERT_EQ(det->WriteBitmapBits(0.48, s.width, s.height, Bstr(file)), S_OK);
    const std::vector<uint8_t> b = fixtures::ReadFile(file);
    // Rows rounded up to whole 4-byte groups, e.g. 177 x 3 = 531 bytes take 532.
    const size_t stride = static_cast<size_t>((s.width * 3 + 3) / 4 * 4);
    // 54 bytes of headers, the 14-byte file header and the 40-byte info header, come before the
    // rows.
    ASSERT_EQ(b.size(), 54 + stride * s.height);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // The file header's size field at offset 2 holds the length of the whole file.
    EXPECT_EQ(Le32(&b[2]), b.size());
    // The pixel data starts at offset 54, right after both headers, with no colour table.
    EXPECT_EQ(Le32(&b[10]), 54u);
    // The info header's size, 40, at offset 14.
    EXPECT_EQ(Le32(&b[14]), 40u);
    EXPECT_EQ(static_cast<int32_t>(Le32(&b[18])), s.width);
    EXPECT_EQ(static_cast<int32_t>(Le32(&b[22])), s.height);  // positive: bottom-up
    // 24 bits per pixel, the count written at offset 28.
    EXPECT_EQ(b[28], 24);
    EXPECT_EQ(Le32(&b[30]), 0u);  // uncompressed
    // The frame number is only read when the picture is at least 40x30.
    if (s.width >= 40 && s.height >= 30) {
      // 0.48 s x 25 = frame 12; the last stored row is the picture's top row, read with a negative
      // stride.
      EXPECT_EQ(fixtures::ReadFrameNumber(&b[54] + stride * (s.height - 1),
                                          -static_cast<std::ptrdiff_t>(stride), s.width, s.height),
                12);
      // An independent reader sees the same picture size.
      const fixtures::Probe probe = fixtures::RunFfprobe(file);
      ASSERT_TRUE(probe.ok) << probe.error;
      ASSERT_NE(probe.First("video"), nullptr);
      EXPECT_EQ(probe.First("video")->codecName, "bmp");
      EXPECT_EQ(probe.First("video")->width, s.width);
      EXPECT_EQ(probe.First("video")->height, s.height);
    }
  }
}

TEST_F(MediaDetTest, WriteBitmapBitsReplacesAnOlderFileAndReportsUnwritablePlaces) {
  ComPtr<IMediaDet> det = Open(Path(Kind::AviMjpegPcm));
  const std::string file = Folder() + "/replaced.bmp";
  // A large grab first, so that the second, smaller one must replace the longer file rather than
  // only overwrite its start.
  ASSERT_EQ(det->WriteBitmapBits(0, 320, 240, Bstr(file)), S_OK);
  ASSERT_EQ(det->WriteBitmapBits(0.2, 40, 30, Bstr(file)), S_OK);
  // 40 x 3 = 120 bytes a row need no padding: 54 + 120 x 30 bytes in all.
  EXPECT_EQ(fixtures::ReadFile(file).size(), 54u + 120 * 30);

  const std::string missingFolder = Folder() + "/no/such/folder/x.bmp";
  // A folder that does not exist gives path-not-found, and no file is made there.
  EXPECT_EQ(det->WriteBitmapBits(0, 40, 30, Bstr(missingFolder)), HRESULT_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(missingFolder));
  // An empty name is refused before anything is written.
  EXPECT_EQ(det->WriteBitmapBits(0, 40, 30, Bstr("")), E_INVALIDARG);
  // Nothing but the written bitmaps is left in the folder.
  for (const auto& entry : fs::directory_iterator(Folder()))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// A grab's target may be a link to a regular file, but never the open movie, another name of it, a
// device, a pipe or a folder.
TEST_F(MediaDetTest, WriteBitmapBitsWritesThroughLinksAndNeverOverTheMovieOrADevice) {
  const std::string dir = Folder() + "/targets";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string movie = dir + "/movie.avi";
  fs::copy_file(Path(Kind::AviMjpegPcm), movie);
  const std::vector<uint8_t> movieBytes = fixtures::ReadFile(movie);
  // A hard link is another name for the movie's own data, so writing to it would change the movie.
  fs::create_hard_link(movie, dir + "/hard-link-to-movie.avi");
  fs::create_symlink(movie, dir + "/link-to-movie.bmp");
  fs::create_symlink("/dev/null", dir + "/link-to-device.bmp");
  ASSERT_EQ(mkfifo((dir + "/fifo.bmp").c_str(), 0600), 0);
  fs::create_directories(dir + "/folder.bmp");
  std::ofstream(dir + "/real.bmp") << "old picture";
  // A relative link, resolved against the link's own folder.
  fs::create_symlink("real.bmp", dir + "/link-to-real.bmp");
  // A link to a file that does not exist yet; the grab creates that file.
  fs::create_symlink(dir + "/later.bmp", dir + "/dangling.bmp");

  ComPtr<IMediaDet> det = Open(movie);
  struct Case {
    std::string target;
    HRESULT expected;
    std::string written;  // the file that must hold the picture; "" for a refusal
  } cases[] = {
      {dir + "/link-to-real.bmp", S_OK, dir + "/real.bmp"},
      {dir + "/dangling.bmp", S_OK, dir + "/later.bmp"},
      {movie, E_INVALIDARG, ""},
      {dir + "/hard-link-to-movie.avi", E_INVALIDARG, ""},
      {dir + "/link-to-movie.bmp", E_INVALIDARG, ""},
      {dir + "/link-to-device.bmp", E_INVALIDARG, ""},
      {dir + "/fifo.bmp", E_INVALIDARG, ""},
      {dir + "/folder.bmp", E_INVALIDARG, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Each case writes frame 5 (0.2 s x 25) at 40x30.
    EXPECT_EQ(det->WriteBitmapBits(0.2, 40, 30, Bstr(c.target)), c.expected);
    if (!c.written.empty()) {
      const std::vector<uint8_t> b = fixtures::ReadFile(c.written);
      ASSERT_EQ(b.size(), 54u + 120 * 30);
      EXPECT_EQ(b[0], 'B');
      // The picture goes into the file the link points at, while the link itself is left in place.
      EXPECT_TRUE(fs::is_symlink(c.target)) << "the link stays a link";
    }
  }
  // Checked after every case, so no refusal may have written even part of the movie.
  EXPECT_EQ(fixtures::ReadFile(movie), movieBytes) << "the movie is untouched";
  // fs::status follows the link, so this is still the character device it pointed at.
  EXPECT_EQ(fs::status(dir + "/link-to-device.bmp").type(), fs::file_type::character);
  EXPECT_EQ(fs::status(dir + "/fifo.bmp").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(dir + "/folder.bmp"));
  // The refusals leave the detector able to grab from its movie.
  EXPECT_EQ(GrabNumber(det.Get(), 0.2, 160, 120), 5) << "the movie still reads";
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// A grab into a shared folder (sticky, writable by all, as /tmp): a link another user planted at
// the picture's name is not followed, so the file it points at is never overwritten; the
// user's own link there is written through as before; and a side file a killed grab left is
// removed.
TEST_F(MediaDetTest, WriteBitmapBitsNeverFollowsAnotherUsersLinkInASharedFolder) {
  // Only root can give a link to another user with lchown.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a link to another user";
  const std::string shared = Folder() + "/shared";
  fs::remove_all(shared);
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const std::string precious = Folder() + "/precious.txt";
  std::ofstream(precious) << "keep me";
  fs::create_symlink(precious, shared + "/bitmap.bmp");
  // Gives the link to an owner other than the one running the grab, as another user of the shared
  // folder would be.
  ASSERT_EQ(::lchown((shared + "/bitmap.bmp").c_str(), 65534, 65534), 0);
  std::ofstream(Folder() + "/mine.bmp") << "old picture";
  fs::create_symlink(Folder() + "/mine.bmp", shared + "/own.bmp");
  // A child that exits at once and is waited for leaves behind a process id that no running
  // process has.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // A side file named after that dead process, standing in for what a killed grab leaves beside
  // the picture's target.
  const std::string killed = Folder() + "/.mine.bmp.part-" + std::to_string(child) + "-1";
  std::ofstream(killed) << "half";
  ComPtr<IMediaDet> det = Open(Path(Kind::AviMjpegPcm));
  // The other user's link is refused with E_ACCESSDENIED, and the file it points at keeps its
  // text.
  EXPECT_EQ(det->WriteBitmapBits(0.2, 40, 30, Bstr(shared + "/bitmap.bmp")), E_ACCESSDENIED);
  std::ifstream in(precious);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(fs::is_symlink(shared + "/bitmap.bmp"));
  // A link the grabbing user owns in the same folder is followed as usual.
  ASSERT_EQ(det->WriteBitmapBits(0.2, 40, 30, Bstr(shared + "/own.bmp")), S_OK);
  EXPECT_EQ(fixtures::ReadFile(Folder() + "/mine.bmp").size(), 54u + 120 * 30);
  // The write to mine.bmp removes the dead process's side file beside it.
  EXPECT_FALSE(fs::exists(killed)) << "a killed grab's side file stayed";
}

TEST_F(MediaDetTest, GetBitmapBitsSizeAndBufferRules) {
  ComPtr<IMediaDet> det = Open(Path(Kind::AviRgb));
  LONG size = 0;
  // 41 x 3 = 123 bytes a row, padded to 124: 40 + 124 x 10 = 1280 bytes.
  ASSERT_EQ(det->GetBitmapBits(0, &size, nullptr, 41, 10), S_OK);
  EXPECT_EQ(size, 40 + 124 * 10);
  // Without a size and without a buffer there is nothing to answer into.
  EXPECT_EQ(det->GetBitmapBits(0, nullptr, nullptr, 41, 10), E_POINTER);
  std::vector<char> buffer(static_cast<size_t>(size));
  LONG small = size - 1;
  // A buffer declared even one byte too small is refused.
  EXPECT_EQ(det->GetBitmapBits(0, &small, buffer.data(), 41, 10), E_INVALIDARG);
  // With a buffer and no size, the buffer is taken to be large enough.
  ASSERT_EQ(det->GetBitmapBits(0, nullptr, buffer.data(), 41, 10), S_OK);
  const auto* h = reinterpret_cast<const uint8_t*>(buffer.data());
  // The header reads biSize 40, width 41, a positive height of 10 for bottom-up rows, and
  // biSizeImage 1240 at offset 20.
  EXPECT_EQ(Le32(h), 40u);
  EXPECT_EQ(Le32(h + 4), 41u);
  EXPECT_EQ(Le32(h + 8), 10u);
  EXPECT_EQ(Le32(h + 20), 1240u);
}

// A grab writes exactly the bitmap's bytes, whatever the picture's size (scaler rows are written
// in blocks that may reach past a row's end): the bytes after the buffer's size stay untouched.
TEST_F(MediaDetTest, GrabsWriteNothingPastTheBitmap) {
  // 256 bytes filled with 0x5A follow each bitmap's buffer; any of them changed means a write past
  // the bitmap.
  constexpr size_t kGuard = 256;
  for (Kind kind : {Kind::AviMjpegPcm, Kind::AviDx50, Kind::AviRgb}) {
    ComPtr<IMediaDet> det = Open(Path(kind));
    // Widths 1 to 39 one by one, then 40, 77, 114 and on in steps of 37 up to 669, each at five
    // heights.
    for (int width = 1; width <= 700; width += width < 40 ? 1 : 37) {
      for (int height : {1, 2, 7, 120, 361}) {
        SCOPED_TRACE(fixtures::Name(kind) + " " + std::to_string(width) + "x" + std::to_string(height));
        LONG size = 0;
        ASSERT_EQ(det->GetBitmapBits(0, &size, nullptr, width, height), S_OK);
        std::vector<char> buffer(static_cast<size_t>(size) + kGuard, '\x5A');
        ASSERT_EQ(det->GetBitmapBits(0, &size, buffer.data(), width, height), S_OK);
        // The search starts at the bitmap's size, so only the guard bytes are looked at.
        const auto past = std::find_if(buffer.begin() + size, buffer.end(), [](char c) { return c != '\x5A'; });
        EXPECT_EQ(past, buffer.end()) << "written " << (past - buffer.begin() - size) << " bytes past the end";
      }
    }
  }
}

// Each failure must return its own code and leave no file at the target name.
TEST_F(MediaDetTest, GrabFailuresCarryTheirCodes) {
  ComPtr<IMediaDet> movie = Open(Path(Kind::AviMjpegPcm));
  ComPtr<IMediaDet> sound = Open(Path(Kind::Mp3));
  const std::string file = Folder() + "/failed.bmp";
  const struct {
    IMediaDet* det;
    double t;
    int width, height;
    HRESULT expected;
  } cases[] = {
      {sound.Get(), 0, 160, 120, VFW_E_CANNOT_CONNECT},  // no video stream
      {movie.Get(), 0, 0, 120, VFW_E_CANNOT_CONNECT},    // a picture of no size
      {movie.Get(), 0, 160, 0, VFW_E_CANNOT_CONNECT},
      {movie.Get(), 0, -5, -5, VFW_E_CANNOT_CONNECT},
      {movie.Get(), 0, 100000, 100000, E_INVALIDARG},  // beyond any bitmap
      {movie.Get(), -0.5, 160, 120, E_INVALIDARG},
      {movie.Get(), std::nan(""), 160, 120, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.width));
    EXPECT_EQ(c.det->WriteBitmapBits(c.t, c.width, c.height, Bstr(file)), c.expected);
    EXPECT_FALSE(fs::exists(file));
  }
}

// ---------------------------------------------------------------------------------------------
// Bad input and misuse

TEST_F(MediaDetTest, FilesThatCannotBeOpenedFailWithoutAFileLeftSet) {
  // Made unreadable with mode 0; only checked when the test is not root, since root reads it
  // anyway.
  const std::string unreadable = Folder() + "/unreadable.avi";
  fs::copy_file(Path(Kind::AviMjpegPcm), unreadable, fs::copy_options::overwrite_existing);
  chmod(unreadable.c_str(), 0);
  const std::string pipe = Folder() + "/pipe.avi";
  fs::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // nobody writes to it: opening it would wait
  const std::string text = Folder() + "/notes.txt";
  std::ofstream(text) << "Plain words in a text file, which a media reader might take for art.\n";

  struct Case {
    std::string path;
    HRESULT expected;
  };
  // A regular file used as a folder gives path-not-found; the scratch folder opened as a file
  // gives access-denied; text, an empty file, a damaged index and a pipe each give their own
  // file-type error.
  std::vector<Case> cases = {
      {Folder() + "/missing.avi", HRESULT_FILE_NOT_FOUND},
      {Folder() + "/missing-folder/clip.avi", HRESULT_FILE_NOT_FOUND},
      {Path(Kind::AviMjpegPcm) + "/clip.avi", HRESULT_PATH_NOT_FOUND},
      {Folder(), E_ACCESSDENIED},
      {Path(Kind::TextAsAvi), VFW_E_UNKNOWN_FILE_TYPE},
      {text, VFW_E_UNKNOWN_FILE_TYPE},
      {Path(Kind::EmptyFile), VFW_E_FILE_TOO_SHORT},
      {Path(Kind::AviDamagedIndex), VFW_E_INVALID_FILE_FORMAT},
      {pipe, VFW_E_UNKNOWN_FILE_TYPE},
      {"", E_INVALIDARG},
  };
  // Root ignores permission bits, so the unreadable case is added only for other users.
  if (geteuid() != 0) cases.push_back({unreadable, E_ACCESSDENIED});
  // A name is no picture: text under a picture's name is not media either.
  for (const char* extension : {".jpg", ".JPEG", ".bmp", ".png", ".tif", ".gif"}) {
    const std::string note = Folder() + "/note" + extension;
    std::ofstream(note) << "Shopping: bread, milk, film for the camera.\n";
    cases.push_back({note, VFW_E_UNKNOWN_FILE_TYPE});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting from a detector that already has a file shows that a failed put_Filename leaves no
    // file set at all.
    ComPtr<IMediaDet> det = Open(Path(Kind::Wav));  // a file set before the failing one
    EXPECT_EQ(det->put_Filename(Bstr(c.path)), c.expected);
    // Set to "x" so that a call that left the output untouched could not pass as the empty name.
    Bstr name("x");
    EXPECT_EQ(det->get_Filename(&name), S_OK);
    EXPECT_EQ(name.Utf8(), "");
    // Set to 7 for the same reason: the failing call must not be mistaken for one that answered.
    LONG count = 7;
    EXPECT_EQ(det->get_OutputStreams(&count), E_INVALIDARG);
    EXPECT_EQ(det->WriteBitmapBits(0, 16, 16, Bstr(Folder() + "/bad.bmp")), E_INVALIDARG);
  }
  // Gives the file back its permissions once the cases are done.
  chmod(unreadable.c_str(), 0644);
}

// A movie cut off in the middle of its data (no index) is a shorter movie: its length is that
// of the frames it holds, they grab as decoded, and later times give the last of them.
TEST_F(MediaDetTest, ATruncatedMovieIsReadUpToItsCut) {
  ComPtr<IMediaDet> det = Open(Path(Kind::TruncatedAvi));
  const std::vector<int> decoded = fixtures::DecodedFrameNumbers(Path(Kind::TruncatedAvi));
  // The cut leaves between 5 and 24 of the 25 frames.
  ASSERT_GE(decoded.size(), 5u);
  ASSERT_LT(decoded.size(), 25u);
  double length = 0;
  ASSERT_EQ(det->get_StreamLength(&length), S_OK);
  // The length agrees with the frames left to within about one frame: length x 25 against their
  // count.
  EXPECT_NEAR(length * 25, static_cast<double>(decoded.size()), 1.01);
  // Grabbed from the last one back, each must be the frame ffmpeg decodes there.
  for (int n = static_cast<int>(decoded.size()) - 1; n >= 0; --n)
    EXPECT_EQ(GrabNumber(det.Get(), n / 25.0, 160, 120), decoded[n]) << "frame " << n;
  // The length, the full movie's last frame time (0.96 s) and 50 s all give the last frame the cut
  // left.
  for (double t : {length, 0.96, 50.0})
    EXPECT_EQ(GrabNumber(det.Get(), t, 160, 120), decoded.back()) << "t=" << t;
}

// Garbage in the middle of a movie's data spoils the frame it hits: the frames before it grab
// as they are, the movie goes on behind it (the container may place the later frames one frame
// early, as the demuxer counts them), and no grab fails in another way than "no frame there".
TEST_F(MediaDetTest, DamagedDataInTheMiddleDoesNotStopTheMovie) {
  // The fixture must be large enough that its middle lies well inside the frame data.
  std::vector<uint8_t> bytes = fixtures::ReadFile(Path(Kind::AviMjpegPcm));
  ASSERT_GT(bytes.size(), 20000u);
  const size_t from = bytes.size() / 2;
  // 3000 bytes from the middle are overwritten with a pattern that depends only on their position,
  // so every run damages the file in the same way.
  for (size_t i = from; i < from + 3000; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string path = Folder() + "/damaged_middle.avi";
  WriteBytes(path, bytes);
  ComPtr<IMediaDet> det = Open(path);
  // The damage lies behind frame 9, so frames 0 to 9 must grab exactly.
  for (int n = 0; n < 10; ++n) EXPECT_EQ(GrabNumber(det.Get(), n / 25.0, 160, 120), n);
  for (int n = 10; n < 25; ++n) {
    HRESULT hr = S_OK;
    const int number = GrabNumber(det.Get(), n / 25.0, 160, 120, &hr);
    // "No frame there" is the one failure allowed after the damage.
    if (hr == VFW_E_TIME_EXPIRED) continue;
    ASSERT_EQ(hr, S_OK) << "frame " << n;
    // Later frames may come back one frame early or late, as the demuxer counts them.
    EXPECT_LE(std::abs(number - n), 1) << "frame " << n;
  }
  // A time far past the end still gives the last frame, 24.
  EXPECT_EQ(GrabNumber(det.Get(), 100, 160, 120), 24);
  // After the damaged stretch, going back to 0.04 s gives frame 1 again.
  EXPECT_EQ(GrabNumber(det.Get(), 0.04, 160, 120), 1);
}

// A movie whose data is blanked out from the middle to its index keeps its length (its headers
// and index say so), but the frames there cannot be had: grabbing them fails with
// VFW_E_TIME_EXPIRED, and the frames before the blank stay available. (A gap with frames behind
// it is no failure: its time shows the last frame before it.)
TEST_F(MediaDetTest, FramesTheDataCannotGiveFailWithTimeExpired) {
  std::vector<uint8_t> bytes = fixtures::ReadFile(Path(Kind::AviMjpegPcm));
  ASSERT_GT(bytes.size(), 20000u);
  // Zeros from 60 % to 98 % of the file, which leaves the headers at the start and the last 2 % of
  // the file intact.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 6 / 10),
            bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 98 / 100), 0);
  const std::string path = Folder() + "/blanked.avi";
  WriteBytes(path, bytes);
  ComPtr<IMediaDet> det = Open(path);
  double length = 0;
  ASSERT_EQ(det->get_StreamLength(&length), S_OK);
  // The length still comes from the headers: exactly 1.0 s.
  EXPECT_DOUBLE_EQ(length, 1.0);
  HRESULT hr = S_OK;
  // 0.8 s x 25 = frame 20, inside the blanked data.
  GrabNumber(det.Get(), 0.8, 160, 120, &hr);
  EXPECT_EQ(hr, VFW_E_TIME_EXPIRED);
  // The frames before the blank grab as they are.
  for (int n = 0; n < 10; ++n) EXPECT_EQ(GrabNumber(det.Get(), n / 25.0, 160, 120), n);
  // After the good frames, the same time fails again in the same way.
  GrabNumber(det.Get(), 0.8, 160, 120, &hr);
  EXPECT_EQ(hr, VFW_E_TIME_EXPIRED);
}

// A detector that opens a file another detector only probed and let go reads the same movie;
// one whose file changed in between (rewritten in place or replaced) reads the new movie.
TEST_F(MediaDetTest, ASecondDetectorOfAProbedFileReadsItAsItIsNow) {
  const std::string folder = Folder() + "/probed";
  fs::create_directories(folder);
  fixtures::Options shortMovie, longMovie;
  shortMovie.seconds = 1.0;
  longMovie.seconds = 2.0;
  // Two DX50 movies, one second and two seconds long, put in turn under one name.
  const std::string one = fixtures::Make(Kind::AviDx50, folder + "/one", shortMovie);
  const std::string two = fixtures::Make(Kind::AviDx50, folder + "/two", longMovie);
  const std::string movie = folder + "/movie.avi";
  struct Case {
    const char* rule;
    void (*change)(const std::string& movie, const std::string& other);
    bool longer;  // the file holds the two-second movie when the second detector opens it
  } cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, false},
      {"rewritten in place",
       [](const std::string& m, const std::string& o) {
         // Rewriting in place keeps the file itself and changes its bytes.
         std::ifstream in(o, std::ios::binary);
         std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::ofstream(m, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       },
       true},
      {"replaced",
       [](const std::string& m, const std::string& o) {
         // Renaming a copy over the name puts a new file under the same name.
         fs::copy_file(o, m + ".new", fs::copy_options::overwrite_existing);
         fs::rename(m + ".new", m);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Every case starts with the one-second movie under the shared name.
    fs::copy_file(one, movie, fs::copy_options::overwrite_existing);
    {
      ComPtr<IMediaDet> probe = Open(movie);
      LONG streams = 0;
      ASSERT_EQ(probe->get_OutputStreams(&streams), S_OK);
      ASSERT_EQ(streams, 2);
    }
    c.change(movie, two);
    ComPtr<IMediaDet> det = Open(movie);
    ASSERT_EQ(det->put_CurrentStream(0), S_OK);
    double length = 0;
    ASSERT_EQ(det->get_StreamLength(&length), S_OK);
    // The length must be that of whatever the file holds now: 2.0 s after either change, 1.0 s
    // otherwise.
    EXPECT_NEAR(length, c.longer ? 2.0 : 1.0, 1e-6);
    // 0.4 s x 25 = frame 10 in both movies, so the grab shows that frames still read after the
    // change.
    EXPECT_EQ(GrabNumber(det.Get(), 0.4, 160, 120), 10);
    EXPECT_EQ(GrabNumber(det.Get(), 0.0, 160, 120), 0);
  }
}

// Before a file is set, every call that needs one gives E_INVALIDARG.
TEST_F(MediaDetTest, ADetectorWithoutAFileAndStreamBounds) {
  ComPtr<IMediaDet> det = NewDetector();
  LONG count = 0;
  EXPECT_EQ(det->get_OutputStreams(&count), E_INVALIDARG);
  Bstr type;
  EXPECT_EQ(det->get_StreamTypeB(&type), E_INVALIDARG);
  double v = 0;
  EXPECT_EQ(det->get_StreamLength(&v), E_INVALIDARG);
  EXPECT_EQ(det->get_FrameRate(&v), E_INVALIDARG);
  EXPECT_EQ(det->put_CurrentStream(0), E_INVALIDARG);
  LONG size = 0;
  EXPECT_EQ(det->GetBitmapBits(0, &size, nullptr, 16, 16), E_INVALIDARG);

  ASSERT_EQ(det->put_Filename(Bstr(Path(Kind::AviDiv3))), S_OK);
  // The file has streams 0 and 1; -1, 2 and 1000 are refused, and the current stream stays 0.
  for (LONG bad : {-1, 2, 1000}) EXPECT_EQ(det->put_CurrentStream(bad), E_INVALIDARG);
  LONG current = -1;
  EXPECT_EQ(det->get_CurrentStream(&current), S_OK);
  EXPECT_EQ(current, 0);
  // A null out-pointer gives E_POINTER.
  EXPECT_EQ(det->get_OutputStreams(nullptr), E_POINTER);
  EXPECT_EQ(det->get_StreamMediaType(nullptr), E_POINTER);

  // A new file makes stream 0 current again.
  ASSERT_EQ(det->put_CurrentStream(1), S_OK);
  ASSERT_EQ(det->put_Filename(Bstr(Path(Kind::Mov))), S_OK);
  EXPECT_EQ(det->get_CurrentStream(&current), S_OK);
  EXPECT_EQ(current, 0);
}

// ---------------------------------------------------------------------------------------------
// Late binding

TEST_F(MediaDetTest, LateBoundCallsReachTheDetector) {
  ComPtr<IMediaDet> det = NewDetector();
  // The detector also answers IDispatch, so the same properties can be called by name.
  ComPtr<IDispatch> disp = det.As<IDispatch>();
  ASSERT_TRUE(disp);
  CallByName(disp.Get(), "Filename", DISPATCH_PROPERTYPUT, {Variant(Path(Kind::AviMjpegPcm))});
  EXPECT_EQ(CallByName(disp.Get(), "OutputStreams", DISPATCH_PROPERTYGET).i4(), 2);
  CallByName(disp.Get(), "CurrentStream", DISPATCH_PROPERTYPUT, {Variant(int32_t{1})});
  // The name is given in lower case and still reaches StreamTypeB, so names are matched without
  // regard to case.
  EXPECT_EQ(CallByName(disp.Get(), "streamtypeb", DISPATCH_PROPERTYGET).bstr().Utf8(), kAudio);
  CallByName(disp.Get(), "CurrentStream", DISPATCH_PROPERTYPUT, {Variant(int32_t{0})});
  EXPECT_DOUBLE_EQ(CallByName(disp.Get(), "FrameRate", DISPATCH_PROPERTYGET).r8(), 25.0);
  EXPECT_DOUBLE_EQ(CallByName(disp.Get(), "StreamLength", DISPATCH_PROPERTYGET).r8(), 1.0);
  const std::string file = Folder() + "/late.bmp";
  CallByName(disp.Get(), "WriteBitmapBits", DISPATCH_METHOD,
             {Variant(0.4), Variant(int32_t{64}), Variant(int32_t{48}), Variant(file)});
  // 64 x 3 = 192 bytes a row: 54 + 192 x 48 bytes.
  EXPECT_EQ(fixtures::ReadFile(file).size(), 54u + 192 * 48);

  // A failing late-bound call raises VBError carrying the HRESULT; if nothing is raised, FAIL
  // marks the test.
  try {
    CallByName(disp.Get(), "Filename", DISPATCH_PROPERTYPUT,
               {Variant(Folder() + "/missing.avi")});
    FAIL() << "no error raised";
  } catch (const VBError& e) {
    EXPECT_EQ(e.Number(), HRESULT_FILE_NOT_FOUND);
  }
}

// A tile's thumbnail of each kind of YUV movie, at its own size and scaled: the levels ffmpeg
// converts the same file to, whatever the picture's range.
TEST_F(MediaDetTest, ThumbnailsKeepEachPicturesRange) {
  // One level to compare for each band of the range fixture.
  const int bands = static_cast<int>(fixtures::kRangeBandLevels.size());
  for (const fixtures::BandSource& s : fixtures::RangeBandSources()) {
    SCOPED_TRACE(s.what);
    std::string why;
    const std::string movie = fixtures::RangeBandMovie(s, &why);
    ASSERT_FALSE(movie.empty()) << why;
    const std::vector<int> expected = fixtures::FfmpegBandLevels(movie, bands);
    ASSERT_EQ(expected.size(), static_cast<size_t>(bands));
    ComPtr<IMediaDet> det = Open(movie);
    // At the picture's own size and at twice its size, to cover the scaled grab.
    for (int scale : {1, 2}) {
      const int width = bands * fixtures::kBandWidth * scale, height = fixtures::kBandHeight * scale;
      LONG size = 0;
      ASSERT_EQ(det->GetBitmapBits(0, &size, nullptr, width, height), S_OK);
      std::vector<char> dib(static_cast<size_t>(size));
      ASSERT_EQ(det->GetBitmapBits(0, &size, dib.data(), width, height), S_OK);
      // Each row must be exactly width x 3 bytes, so the bands can be read across the rows without
      // padding getting in the way.
      ASSERT_EQ(DibStride(width, 24), width * 3);  // rows without padding: the bands read across them
      const std::vector<int> levels = fixtures::BandLevels(
          reinterpret_cast<const uint8_t*>(dib.data()) + sizeof(BITMAPINFOHEADER), width, height, 3, bands);
      ASSERT_EQ(levels.size(), expected.size());
      for (size_t band = 0; band < levels.size(); ++band)
        EXPECT_NEAR(levels[band], expected[band], 2) << "band " << band << " at " << width << "x" << height;
    }
  }
}

// The ProgID resolves to CLSID_MediaDet, and the object created through it answers IMediaDet.
TEST_F(MediaDetTest, CreatedByProgId) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("DexterLib.MediaDet", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_MediaDet);
  ComPtr<IUnknown> det;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, det.put_void()),
            S_OK);
  EXPECT_TRUE(det.As<IMediaDet>());
}

}  // namespace

// A 30000/1001 movie: frame f at f / rate, also a time less than a thousandth of a frame below it,
// forwards one step at a time and backwards.
TEST_F(MediaDetTest, FractionalRatesGiveFrameFAtFOverRate) {
  // 30000/1001 is about 29.97 frames a second; two seconds hold 60 frames.
  fixtures::Options o;
  o.seconds = 2.0;
  o.fps = 30000;
  o.fpsDen = 1001;
  for (Kind k : {Kind::AviDx50, Kind::AviMjpegPcm}) {
    SCOPED_TRACE(fixtures::Name(k));
    const std::string path = fixtures::Make(k, Folder(), o);
    ComPtr<IMediaDet> det = Open(path);
    double rate = 0, length = 0;
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    ASSERT_EQ(det->get_StreamLength(&length), S_OK);
    // The rate must be the exact fraction, to within 1e-9.
    EXPECT_NEAR(rate, 30000.0 / 1001, 1e-9);
    // length x rate, rounded, gives the 60 frames.
    EXPECT_EQ(std::lround(length * rate), 60);
    for (int f = 0; f < 60; ++f) {
      ASSERT_EQ(GrabNumber(det.Get(), f / rate, 160, 120), f) << "frame " << f;
      if (f > 0) {
        // A time 0.0009 of a frame below frame f's start still gives f, e.g. 0.9991 / 29.97 s for
        // frame 1, so times rounded just below a frame's start do not fall back to the frame
        // before.
        ASSERT_EQ(GrabNumber(det.Get(), (f - 0.0009) / rate, 160, 120), f) << "just below frame " << f;
      }
    }
    // Jumps back and forth after the forward pass must give the same frames.
    for (int f : {45, 12, 59, 0, 31})
      EXPECT_EQ(GrabNumber(det.Get(), f / rate, 160, 120), f) << "back to " << f;
  }
}

