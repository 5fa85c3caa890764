// Joins of many short clips: 50, 200 and 400 copies of a generated one-second MPEG-4 (DX50) + MP3
// AVI (320x240, 25 fps) laid out as the storyboard's transition builder lays them (a sound track
// and a video track a clip, each clip's video fading in from black over its first half second),
// rendered by the smart render engine through AVI Mux and File writer into RGB555 320x240 15 fps
// + 44.1 kHz 16-bit stereo PCM; against the ffmpeg program doing the same job in one process (the
// concat demuxer over the same list of files, each cut at one second, fps=15, scale, a black veil fading out over each
// clip's first half second, aresample; rawvideo rgb555le, pcm_s16le).
//
//   bench_join_scale [rounds]
//
// For each size the two sides take turns, rounds times (3 unless told), the side that goes first
// alternating; a line per size gives the medians of both times, the engine's time per clip, the
// peak memory of each side during that size (the engine's is this process's resident peak), the
// CPU seconds of each side and the engine's minor page faults per output picture.
// Before the last lines, for 400 clips: "cpu ratio <engine CPU seconds / ffmpeg CPU seconds>"
// (medians of the rounds; the engine runs in this process, so its CPU time is the change of this
// process's getrusage(RUSAGE_SELF) over its join, every thread included, and ffmpeg's is its
// child's wait4 usage) and "faults per picture <the engine's minor page faults over its join /
// output pictures>" (the median of the rounds).
// The last line is "ratio <engine time / ffmpeg time at 400 clips>"; the targets are a ratio of at
// most 1.0, an engine time per clip at 400 clips at most 1.2 times the one at 50, a cpu ratio of at
// most 0.9 and at most 10 faults per picture.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_filters.h"
#include "bench_render.h"
#include "bench_scratch.h"
#include "bench_timing.h"
#include "com/com.h"
#include "des/timeline.h"
#include "dshow/dshow.h"
#include "dshow/filters.h"
#include "fixtures.h"

namespace {

using bench::As;
using bench::Clock;
using bench::CreateFilter;
using bench::RenderTimelineToAvi;
using bench::Seconds;
using bench::TimeFfmpeg;

constexpr double kClipSeconds = 1.0;
constexpr double kFadeSeconds = 0.5;

// This process's resident peak in MB since the last reset (which the kernel allows through
// clear_refs).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The engine's join in this process: its wall time (-1 when it failed), and through cpuSeconds and
// minorFaults what this process (all of its threads) used meanwhile.
double TimeEngine(const std::string& movie, int clips, const std::string& target, double* cpuSeconds,
                  long* minorFaults) {
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  {
    ComPtr<IAMTimeline> tl = bench::FadedTimeline(movie, clips, kClipSeconds, kFadeSeconds);
    if (!RenderTimelineToAvi(tl.Get(), target)) return -1;
  }
  const double wall = Seconds(Clock::now() - start);
  getrusage(RUSAGE_SELF, &after);
  *cpuSeconds = bench::CpuSeconds(after) - bench::CpuSeconds(before);
  *minorFaults = after.ru_minflt - before.ru_minflt;
  return wall;
}

// ffmpeg over the concat list; its wall time (-1 when it failed), its peak memory in MB and its CPU
// seconds.
double TimeFfmpegJoin(const std::string& list, const std::string& target, double* peakMb, double* cpuSeconds) {
  const std::string fps = "15", frames = std::to_string(static_cast<int>(kClipSeconds * 15));
  const std::string graph =
      "[0:v]fps=15,scale=320:240[base];color=c=black:s=320x240:r=15:d=" + std::to_string(kClipSeconds) +
      ",format=yuva420p,fade=t=out:st=0:d=" + std::to_string(kFadeSeconds) + ":alpha=1,loop=loop=-1:size=" +
      frames + ":start=0[veil];[base][veil]overlay=shortest=1[v];[0:a]aresample=44100,aformat=channel_layouts=stereo[a]";
  const std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0",
                                         "-i", list, "-filter_complex", graph, "-map", "[v]", "-map", "[a]",
                                         "-c:v", "rawvideo", "-pix_fmt", "rgb555le", "-c:a", "pcm_s16le", target};
  return TimeFfmpeg(args, peakMb, cpuSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::CountArgument(argc, argv, 1, 3, 1, 20, "bench_join_scale [rounds 1..20]");
  if (rounds == 0) return 2;
  namespace fs = std::filesystem;
  bench::WorkFolder("bench_join_scale");  // the fixtures' scratch folder lies inside
  const std::string folder = fixtures::ScratchFolder("bench-join-scale");
  fixtures::Options o;
  o.width = 320;
  o.height = 240;
  o.fps = 25;
  o.seconds = kClipSeconds;
  std::printf("generating the clip...\n");
  const std::string movie = fixtures::Make(fixtures::Kind::AviDx50, folder, o);
  const std::string ours = folder + "/joined-engine.avi", theirs = folder + "/joined-ffmpeg.avi";
  double perClip50 = 0, ratio = 0, perClip400 = 0;
  double engineCpu400 = 0, ffmpegCpu400 = 0, faultsPerPicture400 = 0;
  for (int clips : {50, 200, 400}) {
    const std::string list = folder + "/list" + std::to_string(clips) + ".txt";
    {
      std::ofstream f(list);
      for (int j = 0; j < clips; ++j) f << "file '" << movie << "'\noutpoint " << kClipSeconds << "\n";
    }
    std::vector<double> engineTimes, ffmpegTimes, engineCpu, ffmpegCpu, faultsPerPicture;
    double enginePeak = 0, ffmpegPeak = 0;
    const double pictures = clips * kClipSeconds * 15;
    for (int r = 0; r < rounds; ++r) {
      double e = -1, f = -1, fPeak = 0, eCpu = 0, fCpu = 0;
      long eFaults = 0;
      auto engine = [&] {
        fs::remove(ours);
        ResetPeak();
        e = TimeEngine(movie, clips, ours, &eCpu, &eFaults);
        enginePeak = std::max(enginePeak, PeakMb());
        fs::remove(ours);
      };
      auto ffmpeg = [&] {
        fs::remove(theirs);
        f = TimeFfmpegJoin(list, theirs, &fPeak, &fCpu);
        ffmpegPeak = std::max(ffmpegPeak, fPeak);
        fs::remove(theirs);
      };
      if (r % 2) {
        ffmpeg();
        engine();
      } else {
        engine();
        ffmpeg();
      }
      if (e <= 0 || f <= 0) {
        std::fprintf(stderr, "a join of %d clips failed (engine %.3f s, ffmpeg %.3f s)\n", clips, e, f);
        return 1;
      }
      engineTimes.push_back(e);
      ffmpegTimes.push_back(f);
      engineCpu.push_back(eCpu);
      ffmpegCpu.push_back(fCpu);
      faultsPerPicture.push_back(static_cast<double>(eFaults) / pictures);
    }
    const double e = bench::Median(engineTimes), f = bench::Median(ffmpegTimes);
    const double eCpu = bench::Median(engineCpu), fCpu = bench::Median(ffmpegCpu);
    const double faults = bench::Median(faultsPerPicture);
    std::printf("%3d clips: engine %.3f s, ffmpeg %.3f s, engine per clip %.4f s, peak memory engine %.0f MB, ffmpeg %.0f MB, ratio %.3f; "
                "CPU engine %.3f s, ffmpeg %.3f s, engine faults per picture %.1f\n",
                clips, e, f, e / clips, enginePeak, ffmpegPeak, e / f, eCpu, fCpu, faults);
    std::fflush(stdout);
    if (clips == 50) perClip50 = e / clips;
    if (clips == 400) {
      perClip400 = e / clips;
      ratio = e / f;
      engineCpu400 = eCpu;
      ffmpegCpu400 = fCpu;
      faultsPerPicture400 = faults;
    }
  }
  std::printf("cpu ratio %.3f (CPU seconds at 400 clips: engine %.3f, ffmpeg %.3f)\n", engineCpu400 / ffmpegCpu400,
              engineCpu400, ffmpegCpu400);
  std::printf("faults per picture %.1f (the engine's minor page faults per output picture at 400 clips)\n",
              faultsPerPicture400);
  std::printf("per-clip growth %.3f (time per clip at 400 clips over that at 50)\n", perClip400 / perClip50);
  std::printf("ratio %.3f\n", ratio);
  return 0;
}
