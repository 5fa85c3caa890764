/*
 * Plays PCM sound through Qt's default output device. AudioFeed turns a stream's 8- or 16-bit
 * samples into signed 16-bit at the device's rate and channels, applying playback speed, volume
 * and balance. QtAudioDevice keeps what is written in a one-second Ring, which a QAudioSink on a
 * thread of its own reads from. Writers push from any thread under the ring's mutex; the sink
 * takes what is there and gets silence for the rest. A converter is rebuilt only when the playback
 * rate changes, so at a steady rate the samples it holds back carry over from call to call.
 */
#include "audio_out.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "dshow/avbridge.h"

namespace dshow {

AudioFeed::AudioFeed(int inRate, int inChannels, int inBits, int outRate, int outChannels)
    : inRate_(inRate), inChannels_(inChannels), inBits_(inBits), outRate_(outRate), outChannels_(outChannels) {}

AudioFeed::~AudioFeed() {
  if (swr_) swr_free(&swr_);
}

bool AudioFeed::Setup(double rate) {
  // The converter, with the samples it still holds, is kept while the rate is unchanged; any other
  // rate frees it and builds a new one, which drops them.
  if (swr_ && rate == rate_) return true;
  if (swr_) swr_free(&swr_);
  rate_ = rate;
  AVChannelLayout in, out;
  av_channel_layout_default(&in, inChannels_);
  av_channel_layout_default(&out, MixedChannels());
  // Played faster, the stream's samples stand for a higher rate: resampling to the device's rate
  // gives fewer samples (and a higher pitch), as a faster tape would.
  int asRate = std::max(1, static_cast<int>(std::lround(inRate_ * rate)));
  AVSampleFormat fmt = inBits_ == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  swr_ = NewSoundConverter(out, AV_SAMPLE_FMT_S16, outRate_, in, fmt, asRate);
  return swr_ != nullptr;
}

std::vector<int16_t> AudioFeed::Convert(const uint8_t* data, int bytes, double rate, int32_t volume,
                                        int32_t balance) {
  std::vector<int16_t> out;
  // A rate of zero, negative or NaN gives no samples, as does a converter that cannot be made.
  if (!(rate > 0) || !Setup(rate)) return out;
  int frameBytes = inChannels_ * (inBits_ / 8);
  // Only whole frames are taken: 16-bit stereo uses 4 bytes a frame, so 1002 bytes give 250 frames
  // and the last 2 bytes are not converted.
  int frames = frameBytes > 0 ? bytes / frameBytes : 0;
  // Room for these frames plus whatever the converter still holds from earlier calls; swr_convert
  // may return fewer.
  int room = swr_get_out_samples(swr_, frames);
  if (room <= 0) return out;
  const size_t mixed = static_cast<size_t>(MixedChannels());
  std::vector<int16_t> resampled(static_cast<size_t>(room) * mixed);
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(resampled.data())};
  const uint8_t* inPlanes[1] = {data};
  int got = swr_convert(swr_, outPlanes, room, inPlanes, frames);
  size_t count = got > 0 ? static_cast<size_t>(got) : 0;
  const size_t channels = static_cast<size_t>(outChannels_);
  out.resize(count * channels);
  // Spreads the converted channels over the device's: copied where the counts match, the single
  // channel repeated on each, else the first two averaged into one.
  for (size_t f = 0; f < count; ++f)
    for (size_t c = 0; c < channels; ++c) {
      if (mixed == channels) {
        out[f * channels + c] = resampled[f * mixed + c];
      } else if (mixed == 1) {  // one channel on every one of a device with more than two
        out[f * channels + c] = resampled[f];
      } else {  // two channels into one
        out[f * channels + c] =
            static_cast<int16_t>((resampled[f * mixed] + resampled[f * mixed + 1]) / 2);
      }
    }
  // Volume is in hundredths of a decibel: -600 gives 10^(-600/2000), about 0.50 of the amplitude,
  // 0 gives 1, and -10000 or below is silence.
  double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
  double left = gain, right = gain;
  // Balance attenuates the other side by as many hundredths of a decibel.
  if (balance > 0) left *= balance >= 10000 ? 0.0 : std::pow(10.0, -balance / 2000.0);
  if (balance < 0) right *= balance <= -10000 ? 0.0 : std::pow(10.0, balance / 2000.0);
  // Full volume with centred balance leaves the samples as they are.
  if (left == 1.0 && right == 1.0) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    // With two or more channels the first in each frame takes the left gain and each other one the
    // right; a single channel takes the plain gain, without balance.
    double g = outChannels_ >= 2 ? (i % static_cast<size_t>(outChannels_) == 0 ? left : right) : gain;
    out[i] = static_cast<int16_t>(std::clamp(std::lround(out[i] * g), -32768L, 32767L));
  }
  return out;
}

namespace {

// The ring the output device pulls from; missing sound is played as silence.
class Ring : public QIODevice {
 public:
  explicit Ring(size_t capacityBytes) : capacity_(capacityBytes) {}
  bool isSequential() const override { return true; }
  // Always reports data so the sink keeps reading; readData pads whatever is missing with silence.
  qint64 bytesAvailable() const override { return 1 << 16; }
  void Push(const char* data, size_t n) {
    std::lock_guard lock(lock_);
    bytes_.insert(bytes_.end(), data, data + n);
    // Past capacity the oldest bytes are dropped, so the ring never holds more than its size, one
    // second of the device format.
    if (bytes_.size() > capacity_) bytes_.erase(bytes_.begin(), bytes_.begin() + (bytes_.size() - capacity_));
  }
  void Clear() {
    std::lock_guard lock(lock_);
    bytes_.clear();
  }

 protected:
  qint64 readData(char* data, qint64 max) override {
    std::lock_guard lock(lock_);
    size_t n = std::min<size_t>(static_cast<size_t>(max), bytes_.size());
    // Takes a multiple of 4 bytes and leaves any remainder for the next read.
    n -= n % 4;
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(n), data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(n));
    std::memset(data + n, 0, static_cast<size_t>(max) - n);
    return max;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::mutex lock_;
  std::deque<char> bytes_;
  size_t capacity_;
};

class QtAudioDevice : public AudioDevice {
 public:
  QtAudioDevice(const QAudioDevice& device, const QAudioFormat& format)
      : format_(format), ring_(static_cast<size_t>(format.bytesForDuration(1000000))) {
    thread_.start();
    worker_.moveToThread(&thread_);
    ring_.moveToThread(&thread_);
    // The ring is opened and the sink created and started on the worker thread, and the
    // constructor waits, so the sink lives on that thread and plays once construction returns; its
    // own buffer holds 100 ms.
    QMetaObject::invokeMethod(
        &worker_,
        [this, device] {
          ring_.open(QIODevice::ReadOnly);
          sink_ = new QAudioSink(device, format_);
          sink_->setBufferSize(format_.bytesForDuration(100000));
          sink_->start(&ring_);
        },
        Qt::BlockingQueuedConnection);
  }
  ~QtAudioDevice() override {
    // The sink is stopped and deleted on its own thread, and the ring and worker are moved back to
    // this thread before it quits, so they are destroyed here.
    QThread* owner = QThread::currentThread();
    QMetaObject::invokeMethod(
        &worker_,
        [this, owner] {
          sink_->stop();
          delete sink_;
          sink_ = nullptr;
          ring_.close();
          ring_.moveToThread(owner);
          worker_.moveToThread(owner);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  int Rate() const override { return format_.sampleRate(); }
  int Channels() const override { return format_.channelCount(); }
  void Write(const int16_t* samples, size_t count) override {
    ring_.Push(reinterpret_cast<const char*>(samples), count * sizeof(int16_t));
  }
  void Clear() override { ring_.Clear(); }
  void Suspend() override {
    QMetaObject::invokeMethod(&worker_, [this] { if (sink_) sink_->suspend(); }, Qt::QueuedConnection);
  }
  void Resume() override {
    QMetaObject::invokeMethod(&worker_, [this] { if (sink_) sink_->resume(); }, Qt::QueuedConnection);
  }

 private:
  QAudioFormat format_;
  Ring ring_;
  QThread thread_;
  QObject worker_;
  QAudioSink* sink_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::OpenDefault(int rate, int channels) {
  // Without an application object there is no device.
  if (!QCoreApplication::instance()) return nullptr;
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return nullptr;
  QAudioFormat format;
  format.setSampleRate(rate);
  // Asks for 16-bit samples at the given rate with at most two channels; if the device refuses,
  // its preferred format with 16-bit samples is tried, and null is returned if that is refused
  // too.
  format.setChannelCount(std::min(channels, 2));
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) {
    format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return nullptr;
  }
  return std::make_unique<QtAudioDevice>(device, format);
}

}  // namespace dshow
