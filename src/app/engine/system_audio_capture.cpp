/*
 * Collects the output monitor's sound as mono float samples. The source delivers raw buffers to
 * processBuffer(), which converts and appends them; drainSamples() and stop() move the gathered
 * samples out. mutex_ guards samples_ and isRunning_, while streamOpen_ is used only by start()
 * and stop().
 */
#include "app/engine/system_audio_capture.h"

#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_streams.h"

namespace murvel {

namespace {

constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

// Records the monitor in its own format where the converter knows it (32-bit float or
// 16-bit integer), else as float at the monitor's rate and channel count.
class MonitorSource : public SystemAudioCapture::Source {
public:
  bool open(SystemAudioCapture::BufferFn onBuffer) override {
    close();
    auto client = pulse::PulseClient::shared();
    if (!client) return false;
    auto info = client->source(kDefaultMonitor);
    // Refuses a source that is not a monitor, such as a microphone.
    if (!info || !info->isMonitor) return false;
    pulse::SampleSpec spec = info->spec;
    if (spec.format == pulse::SampleFormat::other) spec.format = pulse::SampleFormat::float32le;
    audio::StreamFormat format;
    format.sampleRate = spec.rate;
    format.isFloat = spec.format == pulse::SampleFormat::float32le;
    format.bitsPerChannel = format.isFloat ? 32 : 16;
    format.channelsPerFrame = spec.channels;
    format.nonInterleaved = false;
    const size_t frameBytes = static_cast<size_t>(format.bitsPerChannel / 8) * spec.channels;
    // Asks for fragments of 1024 frames: stereo float has 8 bytes a frame, so 8192 bytes.
    stream_ = pulse::RecordStream::open(
        client, info->name, spec, static_cast<uint32_t>(1024 * frameBytes),
        [onBuffer, format, frameBytes](std::span<const std::byte> bytes) {
          onBuffer(format, bytes, bytes.size() / frameBytes);
        },
        nullptr);
    return stream_ != nullptr;
  }

  void close() override {
    if (stream_) stream_->close();
    stream_.reset();
  }

private:
  std::unique_ptr<pulse::RecordStream> stream_;
};

}  // namespace

SystemAudioCapture::SystemAudioCapture() : SystemAudioCapture(std::make_unique<MonitorSource>()) {}
SystemAudioCapture::SystemAudioCapture(std::unique_ptr<Source> source) : source_(std::move(source)) {}
SystemAudioCapture::~SystemAudioCapture() { source_->close(); }

bool SystemAudioCapture::start() {
  stop();
  {
    std::lock_guard g(mutex_);
    // Set before opening, as buffers may arrive before open() returns and processBuffer() would
    // drop them.
    isRunning_ = true;
    samples_ = {};
    samples_.reserve(kReservedSamples);
  }
  const bool ok = source_->open([this](const audio::StreamFormat& f, std::span<const std::byte> b, size_t n) {
    processBuffer(f, b, n);
  });
  if (!ok) {
    std::lock_guard g(mutex_);
    isRunning_ = false;
    samples_.clear();
  }
  streamOpen_ = ok;
  return ok;
}

std::vector<float> SystemAudioCapture::drainSamples() {
  std::lock_guard g(mutex_);
  std::vector<float> out = std::move(samples_);
  samples_ = {};
  // Gives the new buffer the old capacity, so that appending rarely has to reallocate.
  samples_.reserve(out.capacity());
  return out;
}

std::vector<float> SystemAudioCapture::stop() {
  if (streamOpen_) {
    streamOpen_ = false;
    // Closed without holding mutex_: a buffer being delivered may need it in processBuffer(), and
    // close() has to wait for that delivery.
    source_->close();
  }
  std::lock_guard g(mutex_);
  isRunning_ = false;
  std::vector<float> out = std::move(samples_);
  samples_ = {};
  return out;
}

void SystemAudioCapture::processBuffer(const audio::StreamFormat& format, std::span<const std::byte> bytes,
                                       size_t frames) {
  // Converted before locking, so a drain never waits for the conversion.
  std::vector<float> mono = audio::convertSystemAudio(format, bytes, frames);
  if (mono.empty()) return;
  std::lock_guard g(mutex_);
  if (isRunning_) samples_.insert(samples_.end(), mono.begin(), mono.end());
}

}  // namespace murvel
