// The render engines: one source filter per group of a timeline snapshot in a filter graph.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "com/com.h"
#include "com/object.h"
#include "dshow/avbridge.h"
#include "dshow/filters.h"
#include "dshow/interfaces.h"
#include "com/interfaces.h"
#include "dshow/baseclasses.h"
#include "dshow/uuids.h"
#include "graph_walk.h"
#include "group_renderer.h"
#include "smart_stream.h"
#include "timeline_model.h"

namespace des_detail {

namespace {

constexpr CLSID CLSID_GroupSource = MakeGuid("{7C1B3D20-5A4E-4F0B-9D8E-2E6F1A0B7C10}");

// Keeps the streaming groups of one front end within a second of one another: a group about to
// deliver further ahead waits for the others, so that a writer putting their samples in order
// holds little of the faster one. Only the group in front waits; one that stops or ends leaves.
class Pacer {
 public:
  // REFERENCE_TIME counts 100-nanosecond units, so this window is one second.
  static constexpr REFERENCE_TIME kWindow = 10000000;

  // Records the group's starting time before its first sample, so that the other groups already
  // measure their lead against it.
  void Join(const void* group, REFERENCE_TIME t) {
    {
      std::lock_guard lock(lock_);
      at_[group] = t;
    }
    changed_.notify_all();
  }
  // Once erased, the group no longer counts in any other group's check, so a group that was
  // waiting only on it goes on.
  void Leave(const void* group) {
    {
      std::lock_guard lock(lock_);
      at_.erase(group);
    }
    changed_.notify_all();
  }
  // The group is about to deliver at t: waits while another group still streaming is more than
  // the window behind it, or until stop() says so.
  void Reach(const void* group, REFERENCE_TIME t, const std::function<bool()>& stop) {
    std::unique_lock lock(lock_);
    // The group's own time is updated and announced before it checks, because a group waiting on
    // this one may now be within the window.
    at_[group] = t;
    changed_.notify_all();
    // With kWindow at 10000000, a group about to deliver at 35000000 waits while another stands at
    // 20000000 (a lead of 15000000). At 25000000 the lead is exactly the window, which does not
    // count as ahead.
    auto ahead = [&] {
      for (const auto& [other, when] : at_)
        if (other != group && t - when > kWindow) return true;
      return false;
    };
    // The stop flag is also set by the graph's own stop, which does not wake this wait: it is
    // looked at now and then.
    while (ahead() && !stop()) changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  // Lets a waiting Reach look at its stop flag at once rather than at its next 50 ms timeout.
  void Wake() { changed_.notify_all(); }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Each streaming group's latest delivery time on the timeline, keyed by its filter's address.
  std::map<const void*, REFERENCE_TIME> at_;
};

// A group's output: renders the group on its own delivery thread.
class GroupSource final : public dshow::Filter {
 public:
  // The smart path is taken only when it is requested, the group has a recompression format and
  // the group is video. Sound groups and groups without that format are always rendered
  // uncompressed.
  GroupSource(const GroupSnap& group, const TimelineSnap& timeline, bool smart, std::shared_ptr<Pacer> pacer)
      : Filter(Utf8ToUtf16(group.name), CLSID_GroupSource),
        out_(this, u"Output"),
        pacer_(std::move(pacer)),
        group_(group),
        transitions_(timeline.transitionsEnabled),
        duration_(timeline.duration),
        smart_(smart && group.recompression.has_value() && group.video) {
    // The smart engine renders a group with a recompression format in that format.
    if (smart_) plan_ = PlanSmartGroup(&group_);
    out_.SetTypes({smart_ ? plan_.output : group_.type});
    if (group.video) {
      const VIDEOINFOHEADER* vih = VideoInfo(group_.type);
      // A video buffer holds one uncompressed image plus 1024 bytes of slack. Sound buffers are
      // fixed at 256 KiB; a tenth-second block of 48 kHz stereo 16-bit sound is 19200 bytes.
      out_.SetBufferSize(static_cast<LONG>(vih->bmiHeader.biSizeImage) + 1024);
    } else {
      out_.SetBufferSize(1 << 18);
    }
  }
  ~GroupSource() override { StopThread(); }

  int PinCount() override { return 1; }
  dshow::Pin* GetPin(int i) override { return i == 0 ? &out_ : nullptr; }
  REFERENCE_TIME SourceDuration() const override { return duration_; }
  HRESULT SetSourcePosition(REFERENCE_TIME t) override {
    // The position is clamped into the timeline and is read only when the next stream starts. It
    // is atomic because the delivery thread reads it.
    position_ = std::clamp<REFERENCE_TIME>(t, 0, duration_);
    return S_OK;
  }

 protected:
  HRESULT OnPause() override {
    // A pause while the thread already runs leaves it running, and an unconnected pin gets no
    // thread at all, so such a group never delivers.
    if (thread_.joinable()) return S_OK;
    if (!out_.IsConnected()) return S_OK;
    // done_ is cleared before the thread exists, so a StopThread that follows at once still waits
    // for it.
    done_ = false;
    thread_ = std::thread([this] {
      Stream();
      done_ = true;
    });
    return S_OK;
  }
  HRESULT OnStop() override {
    StopThread();
    return S_OK;
  }

 private:
  bool ShouldStop() const { return stopRequested_ || stopping_; }

  // The order matters. The flag is raised first, then a render in progress is aborted and a Reach
  // wait is woken, so that the thread reaches its end quickly. Streaming waits are pumped every 2
  // ms until the thread marks itself done, and only then is it joined.
  void StopThread() {
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    {
      std::lock_guard lock(rendererLock_);
      if (renderer_) renderer_->Abort();
    }
    pacer_->Wake();
    while (!done_) {
      dshow::RunStreamingWaitPump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (thread_.joinable()) thread_.join();
    // Cleared so that the next pause starts a stream that is not stopped from its first step.
    stopRequested_ = false;
  }

  // A source that failed mid-stream ends the run with its reason.
  bool Failed(const GroupRenderer& renderer) {
    const HRESULT hr = renderer.Failure();
    if (SUCCEEDED(hr)) return false;
    // A failure seen while stopping ends the stream without any event.
    if (!ShouldStop()) NotifyEvent(EC_ERRORABORT, hr, 0);
    return true;
  }

  // Delivers one sample; false when the stream ends here (stop, refusal, failure reported).
  bool Send(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
            bool sync) {
    // Sample times are relative to the segment, so segment_ is added back to compare groups on the
    // timeline.
    pacer_->Reach(this, segment_ + start, [this] { return ShouldStop(); });
    if (ShouldStop()) return false;
    IMediaSample* sample = nullptr;
    HRESULT hr = out_.GetDeliveryBuffer(static_cast<LONG>(size), &sample);
    if (FAILED(hr)) {
      if (!ShouldStop()) NotifyEvent(EC_ERRORABORT, hr, 0);
      return false;
    }
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    std::memcpy(p, data, size);
    sample->SetActualDataLength(static_cast<LONG>(size));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(sync);
    hr = out_.Deliver(sample);
    sample->Release();
    // S_FALSE from downstream ends delivery quietly, without an error event.
    if (hr == S_FALSE) return false;
    if (FAILED(hr)) {
      if (!ShouldStop() && hr != VFW_E_WRONG_STATE) NotifyEvent(EC_ERRORABORT, hr, 0);
      return false;
    }
    return true;
  }

  void Stream() {
    // The renderer is published under the lock so that StopThread can abort it from the other
    // thread.
    auto renderer = std::make_shared<GroupRenderer>(group_, transitions_, duration_);
    {
      std::lock_guard lock(rendererLock_);
      renderer_ = renderer;
    }
    // The position is read once per run. Send uses segment_ to turn relative sample times back
    // into timeline times.
    const REFERENCE_TIME segment = position_;
    segment_ = segment;
    pacer_->Join(this, segment);
    out_.DeliverNewSegment(segment, duration_, 1.0);
    bool ended = false;
    // ended is set when Run reports that it did not go through to the end, which blocks the
    // end-of-stream notice below.
    if (smart_ && plan_.compressed) {
      SmartStream smart(group_, plan_, transitions_);
      ended = !smart.Run(
          *renderer, segment, [this] { return ShouldStop(); },
          [this](const uint8_t* d, size_t n, REFERENCE_TIME a, REFERENCE_TIME b, bool key) {
            return Send(d, n, a, b, key);
          },
          [this](HRESULT hr) {
            if (!ShouldStop()) NotifyEvent(EC_ERRORABORT, hr, 0);
          });
    } else if (group_.video) {
      MediaType type = out_.CurrentType();
      const VIDEOINFOHEADER* vih = VideoInfo(type);
      std::vector<uint8_t> packed(vih->bmiHeader.biSizeImage);
      const int64_t count = renderer->FrameCount();
      for (int64_t k = renderer->FirstFrameAtOrAfter(segment); k < count && !ended; ++k) {
        if (ShouldStop()) { ended = true; break; }
        const REFERENCE_TIME t = renderer->FrameTime(k);
        const std::vector<uint32_t>& picture = renderer->RenderPicture(t);
        // Checked after rendering, because an abort or a source failure can cut the picture short.
        if (ShouldStop() || Failed(*renderer)) { ended = true; break; }
        PackPicture(picture, type, packed.data());
        // Frames at 0, 40 and 80 with the next frame at 120 and a duration of 100 give the last
        // frame a stop of min(120, max(100, 81)) = 100. A frame at or past the duration stops at
        // t+1, so it still lasts one unit.
        const REFERENCE_TIME stop = std::min(renderer->FrameTime(k + 1), std::max(duration_, t + 1));
        if (!Send(packed.data(), packed.size(), t - segment, stop - segment, true)) ended = true;
      }
    } else {
      // Sound goes out in tenth-second blocks of at least one sample; at 44100 Hz that is 4410
      // samples per channel.
      const size_t block = static_cast<size_t>(std::max(1, renderer->Rate() / 10));
      const size_t ch = static_cast<size_t>(renderer->Channels());
      std::vector<int16_t> pcm(block * ch);
      const int64_t total = renderer->SampleCount();
      MediaType type = out_.CurrentType();
      const WAVEFORMATEX* wf = WaveFormat(type);
      std::vector<uint8_t> bytes;
      for (int64_t i = renderer->SampleAt(segment); i < total && !ended;) {
        if (ShouldStop()) { ended = true; break; }
        // The last block holds only what remains, so it may be shorter.
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block), total - i));
        renderer->RenderSound(i, n, pcm.data());
        if (ShouldStop() || Failed(*renderer)) { ended = true; break; }
        const uint8_t* data = reinterpret_cast<const uint8_t*>(pcm.data());
        size_t size = n * ch * sizeof(int16_t);
        if (wf && wf->wBitsPerSample == 8) {
          bytes.resize(n * ch);
          // Signed 16-bit samples become unsigned 8-bit by taking the high byte and adding 128:
          // -32768 gives 0, 0 gives 128 and 32767 gives 255.
          for (size_t j = 0; j < n * ch; ++j) bytes[j] = static_cast<uint8_t>((pcm[j] >> 8) + 128);
          data = bytes.data();
          size = bytes.size();
        }
        // No sample reaches past the duration: positions stay within it.
        const REFERENCE_TIME stop =
            std::min(renderer->SampleTime(i + static_cast<int64_t>(n)), std::max(duration_, renderer->SampleTime(i) + 1));
        if (!Send(data, size, renderer->SampleTime(i) - segment, stop - segment, true))
          ended = true;
        i += static_cast<int64_t>(n);
      }
    }
    {
      std::lock_guard lock(rendererLock_);
      // The renderer is dropped before the group leaves the pacer, so a later Abort finds nothing
      // to act on.
      renderer_.reset();
    }
    pacer_->Leave(this);
    // End of stream is sent only for a run that went through to its end and was not stopped.
    if (!ended && !ShouldStop()) out_.DeliverEndOfStream();
  }

  dshow::OutputPin out_;
  std::shared_ptr<Pacer> pacer_;
  REFERENCE_TIME segment_ = 0;  // the running stream's segment start
  GroupSnap group_;
  bool transitions_;
  REFERENCE_TIME duration_;
  bool smart_;
  SmartPlan plan_;
  std::atomic<REFERENCE_TIME> position_{0};
  std::thread thread_;
  // True whenever no delivery thread is running; StopThread polls it.
  std::atomic<bool> done_{true};
  std::atomic<bool> stopRequested_{false};
  std::mutex rendererLock_;
  std::shared_ptr<GroupRenderer> renderer_;
};

const char* KindName(bool video) { return video ? "video" : "sound"; }

// VFW_E_INVALIDMEDIATYPE means the file opened but holds no stream of the group's kind. Every
// other failure is reported as a file that cannot be opened.
std::string OpenFailureText(const std::string& path, HRESULT hr, bool video) {
  if (hr == VFW_E_INVALIDMEDIATYPE)
    return "The file \"" + path + "\" has no " + KindName(video) + " stream.";
  return "The file \"" + path + "\" cannot be opened as a media file.";
}

class RenderEngine final : public ComObject<IRenderEngine> {
 public:
  explicit RenderEngine(bool smart) : smart_(smart) {}
  // The graph outlives the engine when its user still holds it (its last release stops it).
  ~RenderEngine() override = default;

  // A timeline that cannot be snapshotted is refused. A different timeline, including null, scraps
  // the graph; setting the same one again keeps it.
  HRESULT SetTimelineObject(IAMTimeline* timeline) override {
    std::lock_guard lock(lock_);
    if (timeline) {
      TimelineSnap probe;
      if (FAILED(SnapshotTimeline(timeline, &probe))) return E_INVALIDARG;
    }
    if (timeline_.Get() != timeline) ScrapLocked();
    timeline_ = ComPtr<IAMTimeline>(timeline);
    return S_OK;
  }
  HRESULT GetTimelineObject(IAMTimeline** timeline) override {
    if (!timeline) return E_POINTER;
    std::lock_guard lock(lock_);
    *timeline = timeline_.Get();
    if (*timeline) (*timeline)->AddRef();
    return S_OK;
  }
  HRESULT GetFilterGraph(IGraphBuilder** graph) override {
    if (!graph) return E_POINTER;
    std::lock_guard lock(lock_);
    *graph = graph_.Get();
    // There is no graph until ConnectFrontEnd has built one, or after ScrapIt.
    if (!*graph) return E_UNEXPECTED;
    (*graph)->AddRef();
    return S_OK;
  }

  HRESULT ConnectFrontEnd() override {
    std::lock_guard lock(lock_);
    if (!timeline_) return E_UNEXPECTED;
    TimelineSnap snap;
    if (HRESULT hr = SnapshotTimeline(timeline_.Get(), &snap); FAILED(hr)) return hr;
    // Every file must open with a stream of its group's kind before anything is built; its size
    // now is what its readers expect to find.
    for (auto& g : snap.groups)
      for (auto& t : g.tracks)
        for (auto& s : t.sources) {
          struct stat info {};
          // When stat fails, fileSize keeps its value and StreamTypeOfFile is left to report the
          // file.
          if (::stat(s.path.c_str(), &info) == 0) s.fileSize = info.st_size;
          MediaType mt;
          if (HRESULT hr = StreamTypeOfFile(s.path, g.video, &mt); FAILED(hr)) {
            // A file that fails also removes the group filters of the previous connection, so no
            // stale front end stays in the graph.
            RemoveGroupFilters();
            return ReportError(FAILED(hr) ? hr : E_FAIL, OpenFailureText(s.path, hr, g.video),
                               "RenderEngine", IRenderEngine::iid);
          }
        }
    // Reconnecting replaces the group filters but keeps the graph and whatever else it holds.
    RemoveGroupFilters();
    if (!graph_) {
      HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IGraphBuilder::iid, graph_.put_void());
      if (FAILED(hr)) return hr;
    }
    // One pacer is shared by every group of this front end, so their streams stay within a second
    // of one another.
    auto pacer = std::make_shared<Pacer>();
    for (const auto& g : snap.groups) {
      ComPtr<GroupSource> f = MakeComObject<GroupSource>(g, snap, smart_, pacer);
      HRESULT hr = graph_->AddFilter(f.Get(), Utf8ToUtf16(g.name).c_str());
      if (FAILED(hr)) {
        RemoveGroupFilters();
        return hr;
      }
      filters_.push_back(f);
    }
    return S_OK;
  }

  HRESULT RenderOutputPins() override {
    std::lock_guard lock(lock_);
    if (!graph_) return E_UNEXPECTED;
    HRESULT result = S_OK;
    for (auto& f : filters_) {
      dshow::Pin* pin = f->GetPin(0);
      // Already connected pins are skipped, so a repeated call renders only what is left. Each
      // remaining pin is tried, and the first failure is the one returned.
      if (pin->IsConnected()) continue;
      HRESULT hr = graph_->Render(pin);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }

  HRESULT GetGroupOutputPin(LONG group, IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    std::lock_guard lock(lock_);
    // Group numbers follow the order of the snapshot's groups, which is the order the filters were
    // added in.
    if (group < 0 || group >= static_cast<LONG>(filters_.size())) return E_INVALIDARG;
    dshow::Pin* p = filters_[static_cast<size_t>(group)]->GetPin(0);
    p->AddRef();
    *pin = p;
    return S_OK;
  }

  HRESULT ScrapIt() override {
    std::lock_guard lock(lock_);
    ScrapLocked();
    return S_OK;
  }

 private:
  void RemoveGroupFilters() {
    if (graph_) {
      // A running graph is stopped first, so that a writer downstream completes its file.
      ComPtr<IMediaControl> control;
      // A graph holding no group filters is not stopped.
      if (!filters_.empty() && SUCCEEDED(graph_->QueryInterface(IMediaControl::iid, control.put_void())))
        control->Stop();
      for (auto& f : filters_) graph_->RemoveFilter(f.Get());
    }
    filters_.clear();
  }

  void ScrapLocked() {
    if (graph_) {
      ComPtr<IMediaControl> control;
      if (SUCCEEDED(graph_->QueryInterface(IMediaControl::iid, control.put_void()))) control->Stop();
      // Unlike RemoveGroupFilters, this removes every filter in the graph, including those Render
      // added downstream, and then drops the graph. The next ConnectFrontEnd creates a new one.
      for (auto& f : FiltersOf(graph_.Get())) graph_->RemoveFilter(f.Get());
    }
    filters_.clear();
    graph_ = nullptr;
  }

  bool smart_;
  std::mutex lock_;
  ComPtr<IAMTimeline> timeline_;
  ComPtr<IGraphBuilder> graph_;
  std::vector<ComPtr<GroupSource>> filters_;
};

}  // namespace

// The engine is handed out only through the interface asked for; a failed QueryInterface leaves
// the caller with no reference.
HRESULT CreateRenderEngine(bool smart, REFIID riid, void** ppv) {
  return MakeComObject<RenderEngine>(smart)->QueryInterface(riid, ppv);
}

}  // namespace des_detail
