// The sound converter's channel mixes against ffmpeg's own (the program's, writing 16-bit WAV):
// the same level, and no sample driven to full scale that was not there in the source.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dshow/avbridge.h"
#include "fixtures.h"

namespace {

constexpr int kMixRate = 44100;

struct MixCase {
  std::string name;
  std::string source;  // an ffmpeg filter graph of two seconds of sound, its output labelled [out]
  int outChannels;
  // ffmpeg's arguments that make the reference mix of the source: its -ac mix where the
  // converter mixes as ffmpeg does; one channel goes to both sides at full level (as the preview
  // plays it), which ffmpeg does with pan.
  std::vector<std::string> reference;
};

// Samples at or beyond full scale, either sign (s16: 32767 and -32768; float: |v| >= 1).
int SamplesAtFullScale(const std::vector<float>& samples) {
  int n = 0;
  for (float v : samples) n += std::fabs(v) >= 32767.0f / 32768.0f;
  return n;
}

// The source through NewSoundConverter to outFormat, as the converter's callers use it: all of
// it in, then what the converter still holds; samples interleaved and scaled to -1..1.
fixtures::DecodedSound MixThroughConverter(const fixtures::DecodedSound& source, int outChannels, AVSampleFormat outFormat) {
  AVChannelLayout in{}, out{};
  av_channel_layout_default(&in, source.channels);
  av_channel_layout_default(&out, outChannels);
  SwrContext* swr = dshow::NewSoundConverter(out, outFormat, kMixRate, in, AV_SAMPLE_FMT_S16, kMixRate);
  fixtures::DecodedSound result;
  result.channels = outChannels;
  result.rate = kMixRate;
  if (!swr) {
    ADD_FAILURE() << "no converter";
    return result;
  }
  std::vector<int16_t> input;
  for (float v : source.samples) input.push_back(static_cast<int16_t>(std::lround(v * 32768.0f)));
  const int frames = static_cast<int>(input.size() / static_cast<size_t>(source.channels));
  const int room = frames + 4096;
  const bool planar = av_sample_fmt_is_planar(outFormat) != 0;
  const int bytes = av_get_bytes_per_sample(outFormat);
  std::vector<std::vector<uint8_t>> planes(planar ? static_cast<size_t>(outChannels) : 1,
                                           std::vector<uint8_t>(static_cast<size_t>(room * bytes * (planar ? 1 : outChannels))));
  std::vector<uint8_t*> outData;
  for (auto& p : planes) outData.push_back(p.data());
  const uint8_t* inData[1] = {reinterpret_cast<const uint8_t*>(input.data())};
  int made = swr_convert(swr, outData.data(), room, inData, frames);
  if (made >= 0) {
    std::vector<uint8_t*> rest;
    for (auto& p : planes) rest.push_back(p.data() + static_cast<size_t>(made * bytes * (planar ? 1 : outChannels)));
    const int flushed = swr_convert(swr, rest.data(), room - made, nullptr, 0);
    made = flushed < 0 ? flushed : made + flushed;
  }
  swr_free(&swr);
  EXPECT_GE(made, frames);
  for (int i = 0; i < made; ++i)
    for (int c = 0; c < outChannels; ++c) {
      const size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(i * outChannels + c);
      const uint8_t* plane = planes[planar ? static_cast<size_t>(c) : 0].data();
      result.samples.push_back(outFormat == AV_SAMPLE_FMT_S16
                                   ? reinterpret_cast<const int16_t*>(plane)[at] / 32768.0f
                                   : reinterpret_cast<const float*>(plane)[at]);
    }
  return result;
}

std::string RunFfmpegWith(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  std::string output;
  const int status = fixtures::RunProgram(args, output);
  return status == 0 ? std::string() : "ffmpeg failed (" + std::to_string(status) + "): " + output;
}

// Mixed down, each output channel is as loud as ffmpeg's mix of the same file, never louder (at
// full scale) than the source, whether the converter gives 16-bit samples (sound cards, the
// joins) or float (the sound compressors, the encoder program).
TEST(SoundConverter, MixesChannelsAsFfmpegDoesWithoutGainOrClipping) {
  const std::vector<MixCase> cases = {
      {"stereo to mono, identical channels", "aevalsrc=0.9*sin(2*PI*440*t)|0.9*sin(2*PI*440*t):c=stereo:s=44100:d=2[out]",
       1, {"-ac", "1"}},
      {"stereo to mono, opposite channels", "aevalsrc=0.9*sin(2*PI*440*t)|-0.9*sin(2*PI*440*t):c=stereo:s=44100:d=2[out]",
       1, {"-ac", "1"}},
      // A tone under a little noise of each side's own: the channels correlate at about 0.95.
      {"stereo to mono, correlated channels",
       "aevalsrc=0.7*sin(2*PI*440*t)|0.7*sin(2*PI*440*t):c=stereo:s=44100:d=2[s];"
       "anoisesrc=a=0.197:seed=1:r=44100:d=2[n1];anoisesrc=a=0.197:seed=2:r=44100:d=2[n2];"
       "[s][n1][n2]amerge=inputs=3,pan=stereo|c0=c0+c2|c1=c1+c3[out]",
       1, {"-ac", "1"}},
      {"stereo to mono, independent channels",
       "anoisesrc=a=0.9:seed=3:r=44100:d=2[a];anoisesrc=a=0.9:seed=4:r=44100:d=2[b];"
       "[a][b]amerge=inputs=2[out]",
       1, {"-ac", "1"}},
      {"5.1 to stereo",
       "aevalsrc=0.6*sin(2*PI*300*t)|0.6*sin(2*PI*410*t)|0.6*sin(2*PI*520*t)|0.6*sin(2*PI*60*t)|"
       "0.6*sin(2*PI*730*t)|0.6*sin(2*PI*850*t):c=5.1:s=44100:d=2[out]",
       2, {"-ac", "2"}},
      {"mono to stereo", "aevalsrc=0.9*sin(2*PI*440*t):c=mono:s=44100:d=2[out]", 2, {"-af", "pan=stereo|c0=c0|c1=c0"}},
  };
  const std::string folder = fixtures::ScratchFolder("sound-mix");
  int index = 0;
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = folder + "/source" + std::to_string(index) + ".wav";
    const std::string reference = folder + "/reference" + std::to_string(index++) + ".wav";
    ASSERT_EQ(RunFfmpegWith({"-filter_complex", c.source, "-map", "[out]", "-c:a", "pcm_s16le", source}), "");
    std::vector<std::string> mix = {"-i", source};
    mix.insert(mix.end(), c.reference.begin(), c.reference.end());
    mix.insert(mix.end(), {"-c:a", "pcm_s16le", reference});
    ASSERT_EQ(RunFfmpegWith(mix), "");
    const fixtures::DecodedSound in = fixtures::DecodeSound(source), ffmpeg = fixtures::DecodeSound(reference);
    ASSERT_EQ(in.rate, kMixRate);
    ASSERT_EQ(ffmpeg.channels, c.outChannels);
    ASSERT_EQ(SamplesAtFullScale(in.samples), 0) << "the source is made below full scale";
    for (AVSampleFormat format : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP}) {
      SCOPED_TRACE(av_get_sample_fmt_name(format));
      const fixtures::DecodedSound out = MixThroughConverter(in, c.outChannels, format);
      for (int channel = 0; channel < c.outChannels; ++channel)
        EXPECT_NEAR(out.Level(channel, 0, 2), ffmpeg.Level(channel, 0, 2), 0.5) << "channel " << channel;
      EXPECT_EQ(SamplesAtFullScale(out.samples), 0);
    }
  }
}

}  // namespace
